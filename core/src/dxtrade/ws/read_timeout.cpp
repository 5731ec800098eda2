#include "velquor/dxtrade/ws/connect_ws.hpp"

namespace velquor {

void set_ws_read_timeout(net::WsClient& socket, std::chrono::nanoseconds timeout) {
    // Refused only for a time-out of zero or less: the socket keeps the one it had.
    (void)socket.set_read_timeout(timeout);
}

}  // namespace velquor
