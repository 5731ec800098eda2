#pragma once
// From one push message to what the rest of the program applies:
// decode_push_message turns an envelope into a PushEvent, to_broker_events
// turns a PushEvent into broker-neutral events. Neither fails: a message
// that cannot be decoded becomes PushEvent Unhandled, which yields nothing.

#include <vector>

#include "velquor/dxtrade/push/push_event.hpp"
#include "velquor/dxtrade/push/ws_envelope.hpp"
#include "velquor/model/broker_event.hpp"

namespace velquor {

// Dispatches on the exact `type` text. The only output it makes is the
// "[ws] ORDER REJECTED" line of a "MESSAGE" push.
PushEvent decode_push_message(WsEnvelope envelope);

// The broker events of one push event, in the order they are to be applied;
// writes nothing.
std::vector<BrokerEvent> to_broker_events(PushEvent event);

}  // namespace velquor
