#pragma once
// The connect's drain after its account switch: the pushes the switch
// caused are read in short steps and applied to the connect's state.

#include <vector>

#include "velquor/dxtrade/ws/dx_timings.hpp"
#include "velquor/model/trading_state.hpp"
#include "velquor/net/websocket_client.hpp"

namespace velquor {

enum class DrainEnd {
    Deadline,   // the socket is still usable
    Closed,     // the server sent a close
    ReadError,  // any read failure but the time-out
};

// Sets the read time-out to drain_read_timeout and reads until `drain` has
// passed since then (a read begun just before may end one read time-out
// late). Text frames are parsed and their events applied in order, their
// tracking ids dropped; other messages are skipped. Leaves the read time-out
// at drain_read_timeout. Each orders event applied is also appended to
// `orders_seen` when given.
DrainEnd drain_push_channel(net::WsClient& socket, TradingState& state, const DxTimings& timings,
                            std::vector<events::Orders>* orders_seen = nullptr);

}  // namespace velquor
