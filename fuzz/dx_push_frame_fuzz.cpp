// Push frames: arbitrary frame texts, and frames built from the input's
// messages (cut at byte 0xFF) with correct length prefixes, whose envelopes
// must each come out once, in order, decoded as decode_push_message would.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dx_push_fuzz_support.hpp"
#include "velquor/utf8.hpp"

using namespace velquor;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const bool as_messages = data[0] & 1;
    std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);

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
    std::string frame;
    std::vector<std::string_view> envelopes;
    bool countable = true;
    for (std::string_view m : messages) {
        frame += push_fuzz::with_length(m);
        if (read_ws_envelope(m)) envelopes.push_back(m);
        // A message that is no envelope is taken apart at its '|' characters,
        // whose parts may be envelopes of their own.
        else if (m.find('|') != std::string_view::npos || !is_valid_utf8(m)) countable = false;
    }
    PushFrame f = parse_push_frame(frame);
    if (countable && is_valid_utf8(frame)) {
        push_fuzz::check(f.events.size() == envelopes.size());
        for (std::size_t i = 0; i < envelopes.size(); ++i) push_fuzz::check_same_event(envelopes[i], f.events[i]);
    }
    push_fuzz::apply_all(state, std::move(f.events));
    return 0;
}
