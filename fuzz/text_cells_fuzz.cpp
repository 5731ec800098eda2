// Text as servers and traders send it, through the cell buffer to console
// bytes: cells counted as text_width says, no half of a wide character left
// behind, and nothing that a console acts on in the output but our own
// cursor moves and pens.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ui/buffer.hpp"
#include "ui/diff_writer.hpp"
#include "ui/paragraph.hpp"
#include "ui/white_space.hpp"

namespace {

using namespace velquor::ui;

void check(bool ok) {
    if (!ok) std::abort();
}

void check_wide_characters_whole(const Buffer& buf) {
    const Rect a = buf.area();
    for (std::uint16_t y = a.y; y < a.bottom(); ++y) {
        for (std::uint16_t x = a.x; x < a.right(); ++x) {
            const Cell& c = buf.at(x, y);
            const bool next_continues = x + 1 < a.right() && buf.at(x + 1, y).is_continuation();
            check((c.width == 2) == next_continues);
            check(!c.is_continuation() || (x > a.x && buf.at(x - 1, y).width == 2));
        }
    }
}

// The output without our own "ESC [ n ; n H" and "ESC [ n ; ... m".
void check_no_control_bytes(const std::string& out) {
    for (std::size_t i = 0; i < out.size(); ++i) {
        const auto b = static_cast<unsigned char>(out[i]);
        if (b == 0x1b) {
            check(i + 1 < out.size() && out[i + 1] == '[');
            std::size_t j = i + 2;
            while (j < out.size() && ((out[j] >= '0' && out[j] <= '9') || out[j] == ';')) ++j;
            check(j < out.size() && (out[j] == 'H' || out[j] == 'm'));
            i = j;
            continue;
        }
        check(b >= 0x20 && b != 0x7f);
        if (b == 0xc2 && i + 1 < out.size()) {
            const auto next = static_cast<unsigned char>(out[i + 1]);
            check(!(next >= 0x80 && next <= 0x9f));
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const auto x = static_cast<std::uint16_t>(data[0] % 24);
    const std::size_t max_width = data[1] % 24;
    const bool right = data[2] & 1;
    const std::string_view text(reinterpret_cast<const char*>(data + 3), size - 3);

    // A row wide enough takes the whole text: exactly text_width cells
    // (at most two per byte).
    if (text.size() <= 1024) {
        Buffer wide(Rect(0, 0, static_cast<std::uint16_t>(2 * text.size() + 1), 1));
        check(wide.set_string(0, 0, text, {}) == text_width(text));
        check_wide_characters_whole(wide);
    }

    // Over a frame full of wide characters and marks: written, aligned, cut
    // and cleared at the text's own places.
    Buffer before(Rect(0, 0, 20, 3));
    for (std::uint16_t y = 0; y < 3; ++y) before.set_string(0, y, "株式会社AB😀e\u0301x\U0001F1EF\U0001F1F5", {});
    Buffer after = before;
    after.set_stringn(x, 0, text, max_width, Style().bold());
    Paragraph(Line{Span(std::string(text)), Span("株")})
        .alignment(right ? Alignment::Right : Alignment::Left)
        .render(Rect(x, 1, static_cast<std::uint16_t>(max_width), 1), after);
    after.clear(Rect(static_cast<std::uint16_t>(data[1] % 20), 2, static_cast<std::uint16_t>(data[0] % 7), 1));
    check_wide_characters_whole(after);

    std::string out;
    append_diff(before, after, out);
    check_no_control_bytes(out);

    const std::string_view trimmed = trim_white_space(text);
    check(trimmed.size() <= text.size());
    check(trim_white_space(trimmed) == trimmed);
    return 0;
}
