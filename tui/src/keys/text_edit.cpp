#include "keys/text_edit.hpp"

#include "ui/text.hpp"
#include "ui/white_space.hpp"
#include "velquor/utf8.hpp"

namespace velquor::keys {

void append_char(std::string& text, char32_t c) { append_utf8(text, c); }

void pop_char(std::string& text) {
    if (text.empty()) return;
    std::size_t end = text.size() - 1;
    // Step back over continuation bytes to the start of the last sequence.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.erase(end);
}

std::string_view trim(std::string_view text) { return ui::trim_white_space(text); }

}  // namespace velquor::keys
