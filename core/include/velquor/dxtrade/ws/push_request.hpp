#pragma once
// The push channel's address and opening handshake: the WebSocket
// "/client/connector" on the DXtrade host, with the browser client's
// Atmosphere query and exactly seven headers.

#include <string>
#include <string_view>

#include "velquor/net/net_error.hpp"
#include "velquor/net/websocket_request.hpp"

namespace velquor {

// The base URL with every "https://" turned into "wss://", then every
// "http://" into "ws://".
std::string ws_base(std::string_view base_url);

// The WebSocket base, "/client/connector" and the fixed Atmosphere query
// (tracking id always "0").
std::string push_channel_url(std::string_view base_url);

// The base URL's text after the first "://" up to the next '/' or "://",
// whichever comes first; without "://", its text up to the first '/'.
std::string push_host(std::string_view base_url);

// Host, Cookie (sent also when empty), Origin (the base URL as given),
// Connection, Upgrade, Sec-WebSocket-Version 13 and a fresh
// Sec-WebSocket-Key, in this order. Fails with the request builder's error
// when the URL is no valid URI or a value holds characters a header may not.
net::NetResult<net::WsRequest> build_push_request(std::string_view base_url, std::string_view cookie_header);

}  // namespace velquor
