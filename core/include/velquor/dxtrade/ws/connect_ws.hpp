#pragma once
// Opening the DXtrade push channel and its initial sync: the handshake with
// the session's cookies, then the server's opening pushes applied to a new
// trading state until the sync's deadlines.

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "velquor/broker_error.hpp"
#include "velquor/dxtrade/ws/dx_timings.hpp"
#include "velquor/model/trading_state.hpp"
#include "velquor/net/tls_stream.hpp"
#include "velquor/net/websocket_client.hpp"

namespace velquor {

// What connect_ws hands to the connect; it takes all three apart.
struct WsSession {
    TradingState state;       // every event of the sync applied
    std::string tracking_id;  // "" when no frame carried one
    net::WsClient socket;     // open, read time-out hold_read_timeout (15 s)
    std::vector<events::Orders> orders_seen = {};  // every orders event of the sync, in order
};

// How the push connection is opened. `tls` is for tests against a stand-in
// with its own certificate authority; the settings never reach it.
struct PushConnectOptions {
    DxTimings timings;
    net::TlsOptions tls;
};

// Handshake, then the sync: phase one until sync_first_phase after the start
// or until a frame with the accounts (the last tracking id seen wins), phase
// two sync_after_accounts after that frame (a tracking id is taken only while
// none was seen). Deadlines are tested before each read. A close or a read
// error ends the sync early and still returns the session. Errors:
// WebSocket "Failed to build WS request: {}" or the client's own text.
// Writes nothing itself.
Result<WsSession> connect_ws(std::string_view base_url, std::string_view cookie_header,
                             const PushConnectOptions& options = {});

// Later reads of the socket wait at most `timeout`; a failure is ignored.
void set_ws_read_timeout(net::WsClient& socket, std::chrono::nanoseconds timeout);

}  // namespace velquor
