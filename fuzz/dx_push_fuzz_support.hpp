#pragma once
// Shared by the push-channel fuzz targets: frames with length prefixes, and
// the check that the frame parser (which reads common kinds straight from
// the text) decodes every envelope exactly as decode_push_message does.

#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "velquor/dxtrade/push/push_decode.hpp"
#include "velquor/dxtrade/push/push_frame.hpp"

namespace velquor::push_fuzz {

inline std::size_t utf16_length(std::string_view utf8) {
    std::size_t units = 0;
    for (unsigned char c : utf8)
        if ((c & 0xC0) != 0x80) units += c >= 0xF0 ? 2 : 1;
    return units;
}

inline std::string with_length(std::string_view message) {
    return std::to_string(utf16_length(message)) + "|" + std::string(message);
}

// Short-locate requests without a date take the clock's time: the two roads may differ in it.
inline void clear_arrival_times(PushEvent& e) {
    if (auto* u = std::get_if<push_events::ShortLocateUpdate>(&e)) u->request.created_at.clear();
    if (auto* o = std::get_if<push_events::ShortLocateOrders>(&e))
        for (auto& r : o->requests) r.created_at.clear();
}

inline void check(bool ok) {
    if (!ok) std::abort();
}

// The frame's event for `message`, when it is an envelope, must be the one
// decode_push_message gives.
inline void check_same_event(std::string_view message, PushEvent frame_event) {
    auto envelope = read_ws_envelope(message);
    check(envelope.has_value());
    PushEvent by_value = decode_push_message(std::move(*envelope));
    clear_arrival_times(by_value);
    clear_arrival_times(frame_event);
    check(by_value == frame_event);
}

// The kinds the message harness picks from (dx_push_family.cpp).
std::vector<std::string_view> family_kinds();

inline void apply_all(TradingState& state, std::vector<PushEvent>&& events) {
    for (PushEvent& e : events) apply_push_event(state, std::move(e));
}

}  // namespace velquor::push_fuzz
