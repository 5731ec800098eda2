// Push frames: arbitrary frame texts, and frames built from the input's
// messages (cut at byte 0xFF) with correct length prefixes, whose envelopes
// must each come out once, in order, decoded as decode_push_message would.
// With one prefix made wrong, every other envelope must still come out.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dx_push_fuzz_support.hpp"
#include "velquor/utf8.hpp"

using namespace velquor;

namespace {

// Where `units` UTF-16 units from `from` end in valid UTF-8, as the cutter
// counts them; nothing when the text is shorter or the count splits a pair.
std::optional<std::size_t> units_end(std::string_view text, std::size_t from, std::size_t units) {
    std::size_t count = 0;
    std::size_t e = from;
    while (count < units && e < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[e++]);
        if ((c & 0xC0) != 0x80) count += c >= 0xF0 ? 2 : 1;
    }
    if (count != units) return std::nullopt;
    while (e < text.size() && (static_cast<unsigned char>(text[e]) & 0xC0) == 0x80) ++e;
    return e;
}

bool digit(char c) { return c >= '0' && c <= '9'; }

bool may_end_a_message(char c) {
    return c == '|' || c == '}' || c == ']' || c == '"' || c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// One to nine digits and a '|' at `at`, or the frame's end; not inside a run
// of digits that would be a length of its own after text that may end a
// message.
bool prefix_or_end(std::string_view frame, std::size_t at) {
    if (at == frame.size()) return true;
    std::size_t i = at;
    while (i < frame.size() && i - at < 10 && digit(frame[i])) ++i;
    if (!(i > at && i - at <= 9 && i < frame.size() && frame[i] == '|')) return false;
    std::size_t before = 0;
    while (before < at && digit(frame[at - before - 1])) ++before;
    return before == 0 || before + (i - at) > 9 || (before < at && !may_end_a_message(frame[at - before - 1]));
}

// A message that ends in digits after a character that may end a message, or
// is only digits, reads with the next length glued on like a length one too
// long: the cut cannot tell which, and takes it for the latter.
bool ends_like_a_length(std::string_view m) {
    std::size_t end = m.size();
    while (end > 0 && digit(m[end - 1])) --end;
    return end < m.size() && (end == 0 || may_end_a_message(m[end - 1]));
}

bool ends_a_value(std::string_view m) {
    if (m.empty()) return true;
    const char c = m.back();
    return c == '}' || c == ']' || c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const bool as_messages = data[0] & 1;
    const bool corrupt = data[0] & 2;
    const bool longer = data[0] & 4;
    const std::uint8_t which = data[1];
    const std::uint8_t by = data[2];
    std::string_view input(reinterpret_cast<const char*>(data + 3), size - 3);

    TradingState state = trading_state_new();
    if (!as_messages) {
        PushFrame f = parse_push_frame(input);
        if (f.tracking_id) push_fuzz::check(is_tracking_id(*f.tracking_id));
        // A frame without '|' is one part: an envelope gives exactly its own event.
        if (input.find('|') == std::string_view::npos && !f.events.empty()) {
            push_fuzz::check(f.events.size() == 1);
            push_fuzz::check_same_event(input, f.events[0]);
        }
        push_fuzz::apply_all(state, std::move(f.events));
        return 0;
    }

    std::vector<std::string_view> messages;
    for (;;) {
        const auto cut = input.find('\xff');
        messages.push_back(input.substr(0, cut));
        if (cut == std::string_view::npos) break;
        input.remove_prefix(cut + 1);
    }
    // The message whose length is made wrong, and that length.
    const std::size_t bad = corrupt ? which % messages.size() : messages.size();
    std::size_t bad_text_start = 0;
    std::size_t bad_length = 0;

    std::string frame;
    std::vector<std::string_view> envelopes;  // every envelope but the bad one's
    std::size_t envelopes_before_bad = 0;
    bool bad_is_envelope = false;
    bool countable = true;
    for (std::size_t i = 0; i < messages.size(); ++i) {
        const std::string_view m = messages[i];
        if (i == bad) {
            const std::size_t right = push_fuzz::utf16_length(m);
            bad_length = longer ? right + 1 + by : (right > by ? right - 1 - by : right + 2 + by);
            frame += std::to_string(bad_length) + "|";
            bad_text_start = frame.size();
            frame += m;
            bad_is_envelope = read_ws_envelope(m).has_value();
            envelopes_before_bad = envelopes.size();
        } else {
            frame += push_fuzz::with_length(m);
            if (read_ws_envelope(m)) envelopes.push_back(m);
        }
        // A message that is no envelope is taken apart at its '|' characters,
        // whose parts may be envelopes of their own.
        if (!read_ws_envelope(m) && (m.find('|') != std::string_view::npos || !is_valid_utf8(m))) countable = false;
        if (i == bad && m.find('|') != std::string_view::npos) countable = false;
        if (ends_like_a_length(m)) countable = false;
    }
    PushFrame f = parse_push_frame(frame);
    if (countable && is_valid_utf8(frame)) {
        if (!corrupt) {
            push_fuzz::check(f.events.size() == envelopes.size());
            for (std::size_t i = 0; i < envelopes.size(); ++i) push_fuzz::check_same_event(envelopes[i], f.events[i]);
        } else {
            // Only when the wrong length agrees with nothing, and the next
            // prefix follows the end of a value, can cutting start again there.
            const auto end = units_end(frame, bad_text_start, bad_length);
            if ((!end || !prefix_or_end(frame, *end)) && ends_a_value(messages[bad])) {
                // The bad message's own envelope is still read from the text between.
                const std::size_t own = bad_is_envelope ? 1 : 0;
                push_fuzz::check(f.events.size() == envelopes.size() + own);
                for (std::size_t i = 0, j = 0; i < f.events.size(); ++i) {
                    if (own && i == envelopes_before_bad) {
                        push_fuzz::check_same_event(messages[bad], f.events[i]);
                        continue;
                    }
                    push_fuzz::check_same_event(envelopes[j++], f.events[i]);
                }
            }
        }
    }
    push_fuzz::apply_all(state, std::move(f.events));
    return 0;
}
