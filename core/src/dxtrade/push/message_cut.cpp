#include "message_cut.hpp"

#include <cstdint>
#include <cstring>

namespace velquor {
namespace {

// Longer lengths than this are no prefix: no frame is that long, and the
// value cannot overflow.
constexpr std::size_t kMaxLengthDigits = 9;

struct Prefix {
    std::size_t length;  // in UTF-16 code units
    std::size_t start;   // of the message
};

std::optional<Prefix> read_prefix(std::string_view frame, std::size_t at) {
    std::size_t i = at;
    std::size_t value = 0;
    while (i < frame.size() && frame[i] >= '0' && frame[i] <= '9') {
        if (i - at == kMaxLengthDigits) return std::nullopt;
        value = value * 10 + static_cast<std::size_t>(frame[i] - '0');
        ++i;
    }
    if (i == at || i >= frame.size() || frame[i] != '|') return std::nullopt;
    return Prefix{value, i + 1};
}

}  // namespace

std::optional<std::size_t> utf16_end(std::string_view text, std::size_t from, std::size_t units) {
    const std::size_t n = text.size();
    std::size_t i = from;
    std::size_t count = 0;
    while (count < units) {
        // Runs of ASCII, the bulk of every message, eight bytes at a time.
        if (n - i >= 8 && units - count >= 8) {
            std::uint64_t word;
            std::memcpy(&word, text.data() + i, 8);
            if ((word & 0x8080808080808080ULL) == 0) {
                i += 8;
                count += 8;
                continue;
            }
        }
        if (i >= n) return std::nullopt;
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t bytes = 1, width = 1;
        if (lead >= 0xF0) {
            bytes = 4;
            width = 2;  // outside the basic plane: a surrogate pair in UTF-16
        } else if (lead >= 0xE0) {
            bytes = 3;
        } else if (lead >= 0xC0) {
            bytes = 2;
        }  // a stray continuation byte counts as one unit, as its replacement character would
        if (n - i < bytes) return std::nullopt;
        i += bytes;
        count += width;
    }
    if (count != units) return std::nullopt;  // the count ends inside a surrogate pair
    return i;
}

std::optional<CutMessage> cut_message(std::string_view frame, std::size_t at) {
    const auto prefix = read_prefix(frame, at);
    if (!prefix) return std::nullopt;
    const auto end = utf16_end(frame, prefix->start, prefix->length);
    if (!end) return std::nullopt;
    // A length that ends mid-message is wrong, even when the text is long enough.
    if (*end != frame.size() && !read_prefix(frame, *end)) return std::nullopt;
    return CutMessage{frame.substr(prefix->start, *end - prefix->start), *end};
}

}  // namespace velquor
