#pragma once
// The push reader thread's body: every push frame becomes BrokerEvent
// values on the event channel, pings are answered, a keepalive "X" goes out
// and the web session is refreshed from time to time.

#include <optional>

#include "velquor/channel.hpp"
#include "velquor/dxtrade/ws/dx_timings.hpp"
#include "velquor/dxtrade/ws/session_refresh.hpp"
#include "velquor/model/broker_event.hpp"
#include "velquor/net/http_agent.hpp"
#include "velquor/net/websocket_client.hpp"

namespace velquor {

// What the push reader thread owns; moved in, released when it ends. The
// event sender is the channel's only one, so the channel closes when the
// reader ends, however it ends.
struct PushReaderContext {
    net::WsClient socket;               // read time-out reader_read_timeout (5 s)
    Sender<BrokerEvent> events;
    std::optional<PushSession> session;  // without it, no refresh
    DxTimings timings;
    net::AgentSettings refresh_agent;  // settings of each refresh's own agent
};

// Reads until the server closes ("[ws] Server sent Close frame — stream
// ending"), a read fails other than by its time-out ("[ws] Stream error
// (closing): {}"), or a send finds the receiver gone (silently). Each read
// time-out sends a Tick. A failed keepalive writes "[ws] keepalive send
// FAILED: {}" and the reader goes on; a failed pong is ignored. Closes the
// socket before it returns. Never throws.
void run_ws_reader(PushReaderContext context);

}  // namespace velquor
