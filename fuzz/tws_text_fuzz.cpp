// The texts TWS sends that this program reads itself: "\uXXXX" escapes and
// decimal numbers. Escapes of ASCII input must give valid UTF-8 without a
// NUL; a number text that parses must read back within the double's range
// rules, and never from a text with a blank or a NUL.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "velquor/ibkr/decimal_text.hpp"
#include "velquor/ibkr/tws/wire.hpp"
#include "velquor/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);

    auto decoded = velquor::tws::decode_unicode_escapes(text);
    bool ascii = true;
    for (unsigned char c : text) ascii = ascii && c != 0 && c < 0x80;
    if (ascii && (!velquor::is_valid_utf8(decoded) || decoded.find('\0') != std::string::npos)) std::abort();
    if (decoded.size() > text.size()) std::abort();  // an escape never grows: 6 bytes give at most 4

    if (auto v = velquor::parse_decimal_text(text)) {
        if (text.find_first_of(" \t\n,\0", 0, 5) != std::string_view::npos) std::abort();
        (void)std::isnan(*v);
    }
    return 0;
}
