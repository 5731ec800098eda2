#pragma once
// The server's answer to the opening handshake: reading its head and
// checking that it switched to the WebSocket protocol for our key.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velquor/net/net_error.hpp"
#include "velquor/net/websocket_request.hpp"

namespace velquor::net {

// The longest answer head the client reads before it gives up.
inline constexpr std::size_t kWsMaxAnswerHead = 64 * 1024;

struct WsAnswer {
    int status = 0;
    std::string reason;  // printable ASCII only: it may reach the screen
    std::vector<WsHeader> headers;

    const std::string* header(std::string_view name) const;
};

// Where the head ends: the offset just past its blank line, or nothing yet.
std::optional<std::size_t> find_answer_end(std::string_view bytes);

// Reads the status line and the header lines of a complete head.
NetResult<WsAnswer> parse_ws_answer(std::string_view head);

// base64(SHA-1(key + the protocol's GUID)), what the server must send back.
std::string ws_accept_for(std::string_view key);

// A 101 with "Upgrade: websocket", "Connection: Upgrade", the right
// Sec-WebSocket-Accept, and no extension or subprotocol (none was asked for).
NetResult<void> check_ws_answer(const WsAnswer& answer, std::string_view key);

bool is_redirect(const WsAnswer& answer);

}  // namespace velquor::net
