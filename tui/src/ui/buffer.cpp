#include "ui/buffer.hpp"

namespace velquor::ui {

Buffer::Buffer(Rect area) : area_(area), cells_(area.area()) {}

void Buffer::reset() {
    for (auto& c : cells_) c.reset();
}

void Buffer::resize(Rect area) {
    area_ = area;
    cells_.assign(area.area(), Cell{});
}

std::uint16_t Buffer::set_stringn(std::uint16_t x, std::uint16_t y, std::string_view text,
                                  std::size_t max_width, const Style& style) {
    if (y < area_.y || y >= area_.bottom() || x < area_.x) return x;
    const std::size_t room = area_.right() > x ? std::size_t{area_.right()} - x : 0;
    const std::size_t limit = std::min(max_width, room);
    std::size_t pos = 0, written = 0;
    Cell* cell = limit > 0 ? &at(x, y) : nullptr;
    while (pos < text.size() && written < limit) {
        cell->symbol = printable(next_code_point(text, pos));
        cell->set_style(style);
        ++cell;
        ++written;
    }
    return static_cast<std::uint16_t>(x + written);
}

std::uint16_t Buffer::set_string(std::uint16_t x, std::uint16_t y, std::string_view text, const Style& style) {
    return set_stringn(x, y, text, static_cast<std::size_t>(-1), style);
}

std::uint16_t Buffer::set_line(std::uint16_t x, std::uint16_t y, const Line& line, std::size_t max_width,
                               std::size_t skip) {
    std::size_t left = max_width;
    for (const auto& span : line.spans) {
        if (left == 0) break;
        std::string_view text = span.content;
        // Dropping whole code points from the front keeps the cut on a
        // character boundary.
        std::size_t pos = 0;
        while (skip > 0 && pos < text.size()) {
            next_code_point(text, pos);
            --skip;
        }
        text.remove_prefix(pos);
        if (text.empty()) continue;
        const std::uint16_t end = set_stringn(x, y, text, left, span.style);
        left -= end - x;
        x = end;
    }
    return x;
}

void Buffer::set_style(Rect rect, const Style& style) {
    const Rect r = rect.intersection(area_);
    for (std::uint16_t y = r.y; y < r.bottom(); ++y) {
        Cell* cell = &at(r.x, y);
        for (std::uint16_t i = 0; i < r.width; ++i) cell[i].set_style(style);
    }
}

std::string Buffer::line_text(std::uint16_t y) const {
    std::string out;
    if (y < area_.y || y >= area_.bottom()) return out;
    for (std::uint16_t x = area_.x; x < area_.right(); ++x) append_utf8(out, at(x, y).symbol);
    return out;
}

std::vector<std::string> Buffer::lines() const {
    std::vector<std::string> out;
    for (std::uint16_t y = area_.y; y < area_.bottom(); ++y) out.push_back(line_text(y));
    return out;
}

}  // namespace velquor::ui
