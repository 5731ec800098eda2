/*
 * Solves one axis of a layout and cuts a rectangle along it. solve_segments gives each constraint
 * the size it asks for. When those sizes overflow the room left after spacing, it shrinks them in
 * the order Min, Length, Percentage; otherwise it hands the spare room to Min items. It then turns
 * the sizes into cells by rounding running positions. Layout::split runs it over the height (rows)
 * or the width (columns) and places the segments inside the area.
 */
#include "ui/layout.hpp"

#include <algorithm>
#include <cmath>

namespace velquor::ui {

std::vector<Segment> solve_segments(const std::vector<Constraint>& constraints, std::uint16_t total,
                                    std::uint16_t spacing) {
    const std::size_t n = constraints.size();
    std::vector<Segment> out;
    if (n == 0) return out;
    // The n-1 gaps come off first; when they alone reach total, room is 0 and every item gets size
    // 0.
    const double gaps = static_cast<double>(spacing) * static_cast<double>(n - 1);
    const double room = std::max(0.0, total - gaps);

    std::vector<double> size(n, 0.0);
    double wanted = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const auto& c = constraints[i];
        // Percentages are taken of total, not of room, so spacing alone can push them into the
        // overflow branch.
        size[i] = c.kind == Constraint::Kind::Percentage ? total * (c.value / 100.0) : c.value;
        wanted += size[i];
    }

    // Example, total 10, no spacing, Min 4, Length 5, Percentage 50: wanted 14 > 10; Min keeps 4
    // (left 6), Length keeps 5 (left 1), and the percentage's 5 is scaled by 1/5 to 1.
    if (wanted > room) {
        double left = room;
        for (std::size_t i = 0; i < n; ++i)
            if (constraints[i].kind == Constraint::Kind::Min) {
                size[i] = std::min(size[i], left);
                left -= size[i];
            }
        for (std::size_t i = 0; i < n; ++i)
            if (constraints[i].kind == Constraint::Kind::Length) {
                size[i] = std::min(size[i], left);
                left -= size[i];
            }
        double percent = 0;
        for (std::size_t i = 0; i < n; ++i)
            if (constraints[i].kind == Constraint::Kind::Percentage) percent += size[i];
        // When the percentages fit in what is left, scale stays 1 and the rest of the room stays
        // empty.
        const double scale = percent > left && percent > 0 ? left / percent : 1.0;
        for (std::size_t i = 0; i < n; ++i)
            if (constraints[i].kind == Constraint::Kind::Percentage) size[i] *= scale;
    } else {
        const auto mins = std::count_if(constraints.begin(), constraints.end(),
                                        [](const Constraint& c) { return c.kind == Constraint::Kind::Min; });
        if (mins > 0) {
            // Example: total 20, Length 4, Min 2: wanted 6, share 14, so the Min item grows to 16
            // and the segments are (0,4) and (4,16).
            const double share = (room - wanted) / static_cast<double>(mins);
            for (std::size_t i = 0; i < n; ++i)
                if (constraints[i].kind == Constraint::Kind::Min) size[i] += share;
        }
    }

    out.reserve(n);
    double pos = 0;
    // Fractions are settled only here, at edges of the running position, so with no spacing each
    // item ends exactly where the next begins.
    const auto edge = [&](double v) {
        return static_cast<std::uint16_t>(std::clamp(std::round(v), 0.0, static_cast<double>(total)));
    };
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint16_t start = edge(pos);
        // The max keeps the unsigned end - start from going below zero.
        const std::uint16_t end = std::max(start, edge(pos + size[i]));
        out.push_back({start, static_cast<std::uint16_t>(end - start)});
        pos += size[i] + spacing;
    }
    return out;
}

std::vector<Rect> Layout::split(Rect area) const {
    const bool vertical = direction_ == Direction::Vertical;
    const auto segments = solve_segments(constraints_, vertical ? area.height : area.width, spacing_);
    std::vector<Rect> out;
    out.reserve(segments.size());
    for (const auto& s : segments) {
        if (vertical)
            out.emplace_back(area.x, static_cast<std::uint16_t>(area.y + s.offset), area.width, s.size);
        else
            out.emplace_back(static_cast<std::uint16_t>(area.x + s.offset), area.y, s.size, area.height);
    }
    return out;
}

}  // namespace velquor::ui
