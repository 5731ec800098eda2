/*
 * Implements the cell grid. Text is decoded into glyphs by next_glyph and written one cell at a
 * time through set_glyph, which keeps each wide character as a left cell of width 2 followed by a
 * continuation of width 0. release runs before a cell is overwritten, turning the orphaned half of
 * a wide character into a blank. put_text, set_stringn, set_line and set_line_ellipsis add
 * clipping, skipping and cutting on top of that. line_text and lines read the grid back as text.
 */
#include "ui/buffer.hpp"

#include <algorithm>

namespace velquor::ui {
namespace {

// A blank that keeps the cell's colours.
void blank(Cell& c) {
    c.symbol = U' ';
    c.marks = {};
    c.width = 1;
}

}  // namespace

// Cells are stored row by row, one for each cell of the area, all at their defaults.
Buffer::Buffer(Rect area) : area_(area), cells_(area.area()) {}

void Buffer::reset() {
    for (auto& c : cells_) c.reset();
}

void Buffer::resize(Rect area) {
    area_ = area;
    // assign replaces every cell, so nothing drawn before survives a size change.
    cells_.assign(area.area(), Cell{});
}

void Buffer::release(std::uint16_t x, std::uint16_t y) {
    const Cell& c = at(x, y);
    // A continuation's owner lies to its left and a wide cell's continuation to its right; that
    // half is blanked with its colours kept, and the bounds checks skip a half outside the area.
    if (c.width == 0 && x > area_.x)
        blank(at(static_cast<std::uint16_t>(x - 1), y));
    else if (c.width == 2 && x + 1 < area_.right())
        blank(at(static_cast<std::uint16_t>(x + 1), y));
}

std::uint16_t Buffer::set_glyph(std::uint16_t x, std::uint16_t y, const Glyph& g, const Style& style) {
    // A wide glyph in the last column is refused and 0 is returned, so the caller's x does not
    // move.
    if (!contains(x, y) || x + g.width > area_.right()) return 0;
    release(x, y);
    Cell& c = at(x, y);
    c.symbol = g.symbol;
    c.marks = g.marks;
    c.width = g.width;
    c.set_style(style);
    // Releasing x + 1 first blanks the continuation of any wide character that started there, and
    // then that cell becomes this glyph's styled continuation.
    if (g.width == 2) {
        const auto x1 = static_cast<std::uint16_t>(x + 1);
        release(x1, y);
        Cell& right = at(x1, y);
        blank(right);
        right.width = 0;
        right.set_style(style);
    }
    return g.width;
}

void Buffer::clear(Rect rect) {
    const Rect r = rect.intersection(area_);
    if (r.is_empty()) return;
    for (std::uint16_t y = r.y; y < r.bottom(); ++y) {
        // Only the edge columns can hold a half whose partner lies outside rect; halves inside are
        // reset with the rest of the row.
        release(r.x, y);
        release(static_cast<std::uint16_t>(r.right() - 1), y);
        Cell* cell = &at(r.x, y);
        for (std::uint16_t i = 0; i < r.width; ++i) cell[i].reset();
    }
}

bool Buffer::put_text(std::uint16_t& x, std::uint16_t y, std::string_view text, std::size_t limit,
                      const Style& style) {
    std::size_t pos = 0;
    while (pos < text.size() && limit > 0) {
        const Glyph g = next_glyph(text, pos);
        // A wide glyph with only one cell of room ends the text here rather than being split, and
        // false reports the cut.
        if (g.width > limit) return false;
        x = static_cast<std::uint16_t>(x + set_glyph(x, y, g, style));
        limit -= g.width;
    }
    // Running out of limit with text left also returns false.
    return pos >= text.size();
}

std::uint16_t Buffer::set_stringn(std::uint16_t x, std::uint16_t y, std::string_view text,
                                  std::size_t max_width, const Style& style) {
    // A row outside the buffer, or a start left of it, writes nothing and returns x unchanged.
    if (y < area_.y || y >= area_.bottom() || x < area_.x) return x;
    // E.g. an area ending at column 80 with x at 75 gives room 5, so at most 5 cells are written
    // whatever max_width says.
    const std::size_t room = area_.right() > x ? std::size_t{area_.right()} - x : 0;
    put_text(x, y, text, std::min(max_width, room), style);
    return x;
}

std::uint16_t Buffer::set_string(std::uint16_t x, std::uint16_t y, std::string_view text, const Style& style) {
    // The largest size_t as max_width leaves the buffer's edge as the only limit.
    return set_stringn(x, y, text, static_cast<std::size_t>(-1), style);
}

std::uint16_t Buffer::set_line(std::uint16_t x, std::uint16_t y, const Line& line, std::size_t max_width,
                               std::size_t skip) {
    if (y < area_.y || y >= area_.bottom() || x < area_.x) return x;
    const std::size_t room = area_.right() > x ? std::size_t{area_.right()} - x : 0;
    std::size_t left = std::min(max_width, room);
    for (const auto& span : line.spans) {
        if (left == 0) break;
        std::string_view text = span.content;
        // Skipping whole glyphs keeps the cut on a character boundary; a
        // wide one cut in two shows its right half as a blank.
        std::size_t pos = 0;
        while (skip > 0 && pos < text.size()) {
            const Glyph g = next_glyph(text, pos);
            // E.g. skip 1 landing on a width-2 glyph: the glyph is dropped and one blank cell is
            // written in its place, using one cell of the budget.
            if (g.width > skip) {
                skip = 0;
                x = static_cast<std::uint16_t>(x + set_glyph(x, y, Glyph{}, span.style));
                --left;
                break;
            }
            skip -= g.width;
        }
        text.remove_prefix(pos);
        // A span used up entirely by skip writes nothing, and the skip left over carries on into
        // the next span.
        if (text.empty()) continue;
        const std::uint16_t start = x;
        const bool whole = put_text(x, y, text, left, span.style);
        left -= x - start;
        // When the budget runs out or a wide character has no room, no later spans are drawn.
        if (!whole) break;
    }
    return x;
}

std::uint16_t Buffer::set_line_ellipsis(std::uint16_t x, std::uint16_t y, const Line& line,
                                        std::size_t max_width) {
    if (y < area_.y || y >= area_.bottom() || x < area_.x) return x;
    const std::size_t room = area_.right() > x ? std::size_t{area_.right()} - x : 0;
    const std::size_t width = std::min(max_width, room);
    // No character takes more cells than it has bytes, so most cells need
    // no measuring.
    std::size_t bytes = 0;
    for (const auto& span : line.spans) bytes += span.content.size();
    // E.g. 6 bytes of text in 10 cells is written without measuring; only a line with more bytes
    // than cells has its width counted.
    if (bytes <= width || line.ink_width() <= width) return set_line(x, y, line, width);
    if (width == 0) return x;
    // One cell is kept for the ellipsis; the loop stops at the span that crosses keep, so the
    // ellipsis takes that span's style.
    const std::size_t keep = width - 1;
    Style style;
    std::size_t used = 0;
    for (const auto& span : line.spans) {
        style = span.style;
        const std::size_t w = span.width();
        if (used + w > keep) break;
        used += w;
    }
    // set_line leaves out a wide character that would straddle keep, so the ellipsis can land one
    // cell earlier.
    x = set_line(x, y, line, keep);
    return static_cast<std::uint16_t>(x + set_glyph(x, y, Glyph::of(kEllipsis), style));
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
    // Continuations add nothing, so each wide character appears once in the row's text.
    for (std::uint16_t x = area_.x; x < area_.right(); ++x) at(x, y).append_text(out);
    return out;
}

std::vector<std::string> Buffer::lines() const {
    std::vector<std::string> out;
    for (std::uint16_t y = area_.y; y < area_.bottom(); ++y) out.push_back(line_text(y));
    return out;
}

}  // namespace velquor::ui
