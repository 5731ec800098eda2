#include "message_cut.hpp"

#include <algorithm>
#include <cstring>

#include "velquor/dxtrade/push/push_frame.hpp"

namespace velquor {
namespace {

// More digits than this are no length: no frame is that long, and the value
// cannot overflow.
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

bool continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

unsigned weight(unsigned char b) {
    if (b < 0x80) return 1;
    if (continuation(b)) return 0;
    return b >= 0xF0 ? 2 : 1;
}

bool all_ascii(std::string_view text) {
    std::size_t i = 0;
    std::uint64_t high = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + i, 8);
        high |= word;
    }
    for (; i < text.size(); ++i) high |= static_cast<unsigned char>(text[i]);
    return (high & 0x8080808080808080ULL) == 0;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The text just before the '|' at `bar` is a whole part and a tracking id.
bool tracking_id_before(std::string_view frame, std::size_t bar) {
    constexpr std::size_t n = 36;
    if (bar < n || (bar > n && frame[bar - n - 1] != '|')) return false;
    return is_tracking_id(frame.substr(bar - n, n));
}

}  // namespace

bool may_end_a_message(char c) {
    return c == '|' || c == '}' || c == ']' || c == '"' || c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

namespace {

// The one rule for where a length prefix starts, and so where the message
// before it may end; the resync looks for the same places. Not at the end of
// a tracking id, and not inside a run of digits that could be a length of
// its own after text that may end a message: a length one too long ends
// there ("}5" + "8|"), and the whole "58|" is the next prefix. Digits after
// other text ("x5" + "44|") are the message's own.
std::optional<Prefix> prefix_at(std::string_view frame, std::size_t at) {
    const auto prefix = read_prefix(frame, at);
    if (!prefix || tracking_id_before(frame, prefix->start - 1)) return std::nullopt;
    const std::size_t digits = prefix->start - 1 - at;
    std::size_t before = 0;  // digits right before `at`, counted while the run could still be a length
    while (before + digits <= kMaxLengthDigits && before < at && is_digit(frame[at - before - 1])) ++before;
    if (before == 0 || before + digits > kMaxLengthDigits) return prefix;
    const std::size_t run = at - before;
    if (run == 0 || may_end_a_message(frame[run - 1])) return std::nullopt;
    return prefix;
}

}  // namespace

Utf16Units::Utf16Units(std::string_view text) : text_(text), ascii_(all_ascii(text)) {
    if (ascii_) return;
    checkpoints_.reserve(text.size() / kBlock + 1);
    std::uint64_t units = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i % kBlock == 0) checkpoints_.push_back(units);
        units += weight(static_cast<unsigned char>(text[i]));
    }
    if (text.size() % kBlock == 0) checkpoints_.push_back(units);
}

std::uint64_t Utf16Units::scan(std::size_t from, std::size_t to) const {
    std::uint64_t units = 0;
    for (std::size_t i = from; i < to; ++i) units += weight(static_cast<unsigned char>(text_[i]));
    return units;
}

std::uint64_t Utf16Units::before(std::size_t at) const {
    if (ascii_) return at;
    const std::size_t block = at / kBlock;
    return checkpoints_[block] + scan(block * kBlock, at);
}

std::optional<std::size_t> Utf16Units::end(std::size_t from, std::uint64_t units) const {
    const std::size_t n = text_.size();
    if (ascii_) {
        if (units > n - from) return std::nullopt;
        return from + units;
    }
    const std::uint64_t target = before(from) + units;
    // The first checkpoint at or past the target; the end lies in the block before it.
    const auto it = std::lower_bound(checkpoints_.begin(), checkpoints_.end(), target);
    const std::size_t block = it == checkpoints_.begin() ? 0 : static_cast<std::size_t>(it - checkpoints_.begin()) - 1;
    std::size_t e = std::max(block * kBlock, from);
    std::uint64_t count = before(e);
    while (count < target && e < n) count += weight(static_cast<unsigned char>(text_[e++]));
    if (count != target) return std::nullopt;  // short, or inside a surrogate pair
    while (e < n && continuation(static_cast<unsigned char>(text_[e]))) ++e;
    return e;
}

std::optional<CutMessage> MessageCutter::cut(std::size_t at) {
    const auto prefix = prefix_at(frame_, at);
    if (!prefix) return std::nullopt;
    if (!units_) units_.emplace(frame_);
    const auto end = units_->end(prefix->start, prefix->length);
    if (!end) return std::nullopt;
    // A length that ends mid-message, or inside the next length's digits
    // (one too long), is wrong, even when the text is long enough.
    if (*end != frame_.size() && !prefix_at(frame_, *end)) return std::nullopt;
    return CutMessage{frame_.substr(prefix->start, *end - prefix->start), *end};
}

std::size_t MessageCutter::resync(std::size_t at) {
    // A prefix ends at a '|'. The digits before each '|' after `at` are read
    // once and one cut of bounded cost is tried where they start, so a frame
    // full of bad prefixes stays linear.
    for (std::size_t bar = frame_.find('|', at + 1); bar != std::string_view::npos; bar = frame_.find('|', bar + 1)) {
        std::size_t run = 0;
        while (run < bar - at - 1 && is_digit(frame_[bar - run - 1])) ++run;
        if (run == 0 || run > kMaxLengthDigits) continue;
        const std::size_t start = bar - run;
        if (may_end_a_message(frame_[start - 1]) && cut(start)) return start;
    }
    return frame_.size();
}

}  // namespace velquor
