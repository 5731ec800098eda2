#include "ui/diff_writer.hpp"

#include <fmt/format.h>

#include <iterator>
#include <optional>

namespace velquor::ui {
namespace {

// SGR colour number of the normal foreground form; background adds 10.
int sgr_fg(Color c) {
    switch (c) {
        case Color::Reset: return 39;
        case Color::Black: return 30;
        case Color::Red: return 31;
        case Color::Green: return 32;
        case Color::Yellow: return 33;
        case Color::Blue: return 34;
        case Color::Magenta: return 35;
        case Color::Cyan: return 36;
        case Color::Gray: return 37;
        case Color::DarkGray: return 90;
        case Color::LightRed: return 91;
        case Color::LightGreen: return 92;
        case Color::LightYellow: return 93;
        case Color::LightBlue: return 94;
        case Color::LightMagenta: return 95;
        case Color::LightCyan: return 96;
        case Color::White: return 97;
    }
    return 39;
}

struct Pen {
    Color fg = Color::Reset;
    Color bg = Color::Reset;
    bool bold = false;
    friend bool operator==(const Pen&, const Pen&) = default;
};

void append_pen(std::string& out, const std::optional<Pen>& from, const Pen& to) {
    out += "\x1b[";
    bool first = true;
    const auto param = [&](int v) {
        if (!first) out.push_back(';');
        first = false;
        fmt::format_to(std::back_inserter(out), "{}", v);
    };
    if (!from) {
        param(0);
        if (to.fg != Color::Reset) param(sgr_fg(to.fg));
        if (to.bg != Color::Reset) param(sgr_fg(to.bg) + 10);
        if (to.bold) param(1);
    } else {
        if (from->bold != to.bold) param(to.bold ? 1 : 22);
        if (from->fg != to.fg) param(sgr_fg(to.fg));
        if (from->bg != to.bg) param(sgr_fg(to.bg) + 10);
    }
    out.push_back('m');
}

// A cursor jump takes at least six bytes.
constexpr std::uint16_t kMaxRewrite = 5;

// One ASCII character in one cell: a console agrees on where it ends.
bool is_plain_ascii(const Cell& c) { return c.symbol < 0x80 && c.width == 1 && c.marks[0] == 0; }

bool same_pen_ascii(const std::vector<Cell>& cells, std::size_t from, std::size_t to, const Pen& pen) {
    for (std::size_t j = from; j < to; ++j) {
        const Cell& c = cells[j];
        if (!is_plain_ascii(c) || Pen{c.fg, c.bg, c.bold} != pen) return false;
    }
    return true;
}

}  // namespace

void append_diff(const Buffer& previous, const Buffer& next, std::string& out) {
    const Rect a = next.area();
    const auto& before = previous.cells();
    const auto& after = next.cells();
    std::optional<Pen> pen;  // unknown until the first change
    bool cursor_known = false;
    std::uint16_t cx = 0, cy = 0;
    std::size_t i = 0;
    for (std::uint16_t y = a.y; y < a.bottom(); ++y) {
        for (std::uint16_t x = a.x; x < a.right(); ++x, ++i) {
            const Cell& c = after[i];
            // The wide character to the left draws this cell.
            if (c.is_continuation()) continue;
            if (i < before.size() && before[i] == c) continue;
            if (!cursor_known || cy != y || cx != x) {
                if (cursor_known && cy == y && cx < x && x - cx <= kMaxRewrite &&
                    same_pen_ascii(after, i - (x - cx), i, *pen)) {
                    // Rewriting a few unchanged cells is shorter than a jump.
                    for (std::size_t j = i - (x - cx); j < i; ++j) out.push_back(static_cast<char>(after[j].symbol));
                } else {
                    fmt::format_to(std::back_inserter(out), "\x1b[{};{}H", y + 1, x + 1);
                }
            }
            const Pen want{c.fg, c.bg, c.bold};
            if (!pen || *pen != want) {
                append_pen(out, pen, want);
                pen = want;
            }
            c.append_text(out);
            // A console may draw a non-ASCII character wider or narrower
            // than we count; place the next one explicitly.
            cursor_known = is_plain_ascii(c);
            cx = static_cast<std::uint16_t>(x + 1);
            cy = y;
        }
    }
    if (pen && *pen != Pen{}) out += "\x1b[0m";
}

}  // namespace velquor::ui
