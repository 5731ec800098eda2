#pragma once
// The opening handshake request, built from the caller's URI and header
// list. The list goes on the wire exactly as given, in its order, with
// nothing added: the caller writes Host, Cookie, Origin, Connection,
// Upgrade, Sec-WebSocket-Version and Sec-WebSocket-Key itself.

#include <string>
#include <string_view>
#include <vector>

#include "velquor/net/net_error.hpp"
#include "velquor/net/websocket_uri.hpp"

namespace velquor::net {

struct WsHeader {
    std::string name;
    std::string value;
};

class WsRequest {
public:
    // Checks the URI, every header name (an HTTP token) and value (no
    // control characters, so no value can add a line of its own), and that
    // a Sec-WebSocket-Key is there to check the server's answer against.
    // Error texts name the header, never its value.
    static NetResult<WsRequest> build(std::string_view uri, std::vector<WsHeader> headers);

    const WsUri& uri() const { return uri_; }
    const std::vector<WsHeader>& headers() const { return headers_; }
    // The value of the first header of that name (any case), or nothing.
    const std::string* header(std::string_view name) const;

    // The request as it goes on the wire, for `uri` (the first one, or where a redirect led).
    std::string wire_text() const;

    // A handshake redirect: the new URI and, for another host, no Cookie;
    // a Host header follows the new authority.
    void redirect(WsUri to);

private:
    WsRequest(WsUri uri, std::vector<WsHeader> headers) : uri_(std::move(uri)), headers_(std::move(headers)) {}
    WsUri uri_;
    std::vector<WsHeader> headers_;
};

// A fresh Sec-WebSocket-Key: 16 bytes from the system's CSPRNG in base64.
NetResult<std::string> ws_generate_key();

// ASCII case-insensitive comparison, for header names and tokens.
bool iequals(std::string_view a, std::string_view b);

}  // namespace velquor::net
