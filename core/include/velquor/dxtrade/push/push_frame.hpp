#pragma once
// From one WebSocket text frame of the DXtrade push channel to push events,
// and from a push event to the trading state.
//
// The server writes each message as its length (in UTF-16 code units, as a
// Java string counts), '|' and the message; one frame may hold several. The
// opening message holds the Atmosphere tracking id, the heartbeat interval
// and a padding "X" between '|' characters. Frames are cut by their length
// prefixes wherever these agree with the frame. Where one does not, cutting
// starts again at the next prefix that does (after a '|', a '}', a ']' or
// white space), and the text in between is split at every '|' and each part
// taken on its own: empty and all-digit parts are skipped, the first
// 36-character part of hexadecimal digits and '-' is the tracking id, and
// every other part is read as one envelope. A frame without prefixes is
// split that way as a whole.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velquor/dxtrade/push/push_event.hpp"
#include "velquor/model/trading_state.hpp"

namespace velquor {

struct PushFrame {
    std::optional<std::string> tracking_id;  // present only when the frame holds one
    std::vector<PushEvent> events;           // one per envelope, in frame order
};

// Never fails and keeps nothing between calls; texts that are no envelope
// are dropped without a word. The only output is the rejection line of a
// "MESSAGE" push.
PushFrame parse_push_frame(std::string_view frame);

// to_broker_events, then apply_event for each, in order. With `orders_seen`,
// a copy of each orders event is appended to it first.
void apply_push_event(TradingState& state, PushEvent event);
void apply_push_event(TradingState& state, PushEvent event, std::vector<events::Orders>* orders_seen);

// A 36-character text of '-', '0'-'9', 'A'-'F' and 'a'-'f'.
bool is_tracking_id(std::string_view text);

}  // namespace velquor
