#include "velquor/dxtrade/push/push_frame.hpp"

#include <utility>

#include "envelope_text.hpp"
#include "message_cut.hpp"
#include "velquor/dxtrade/push/push_decode.hpp"

namespace velquor {
namespace {

bool all_digits(std::string_view text) {
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

struct FrameParser {
    PushFrame out;

    // One text between '|' characters.
    void part(std::string_view p) {
        if (p.empty() || all_digits(p)) return;  // lengths and padding between separators
        if (!out.tracking_id && is_tracking_id(p)) {
            out.tracking_id.emplace(p);
            return;
        }
        envelope(p);
    }

    bool envelope(std::string_view text) {
        auto e = read_envelope_text(text);
        if (!e) return false;
        out.events.push_back(decode_envelope_text(std::move(*e)));
        return true;
    }

    // One message cut by its length. A message that is no envelope, such as
    // the opening "<tracking id>|<heartbeat>|X|", is taken part by part; so
    // is one whose length ran over whole messages after it, prefixes and all.
    void message(std::string_view m) {
        if (m.find('|') == std::string_view::npos) {
            part(m);
            return;
        }
        if (envelope(m)) return;  // a '|' inside one of its strings
        split(m);
    }

    // Text whose lengths did not agree, part by part.
    void split(std::string_view text) {
        for (;;) {
            const auto bar = text.find('|');
            if (bar == std::string_view::npos) {
                unframed(text);
                return;
            }
            unframed(text.substr(0, bar));
            text.remove_prefix(bar + 1);
        }
    }

    // Digits right after the end of a JSON value are the next message's
    // length, not part of the value.
    void unframed(std::string_view p) {
        std::size_t end = p.size();
        while (end > 0 && p[end - 1] >= '0' && p[end - 1] <= '9') --end;
        if (end > 0 && end < p.size() && may_end_a_message(p[end - 1])) p = p.substr(0, end);
        part(p);
    }
};

}  // namespace

bool is_tracking_id(std::string_view text) {
    if (text.size() != 36) return false;
    for (char c : text) {
        const bool ok = c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!ok) return false;
    }
    return true;
}

PushFrame parse_push_frame(std::string_view frame) {
    FrameParser p;
    MessageCutter cutter(frame);
    std::size_t pos = 0;
    while (pos < frame.size()) {
        if (auto cut = cutter.cut(pos)) {
            p.message(cut->text);
            pos = cut->next;
            continue;
        }
        // No length that agrees with the frame here: the text up to the next
        // place where one does is taken part by part, as in a frame without
        // lengths. A wrong length thus costs at most its own message.
        const std::size_t next = cutter.resync(pos);
        p.split(frame.substr(pos, next - pos));
        pos = next;
    }
    return std::move(p.out);
}

void apply_push_event(TradingState& state, PushEvent event) { apply_push_event(state, std::move(event), nullptr); }

void apply_push_event(TradingState& state, PushEvent event, std::vector<events::Orders>* orders_seen) {
    for (BrokerEvent& e : to_broker_events(std::move(event))) {
        if (const auto* orders = std::get_if<events::Orders>(&e); orders && orders_seen)
            orders_seen->push_back(*orders);
        apply_event(state, std::move(e));
    }
}

}  // namespace velquor
