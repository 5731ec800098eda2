/*
 * Derives the push channel's WebSocket URL and Host from the HTTP base URL and builds the upgrade
 * request with the session's cookies and a fresh key.
 */
#include "velquor/dxtrade/ws/push_request.hpp"

#include <algorithm>

namespace velquor {
namespace {

constexpr std::string_view kConnectorQuery =
    "/client/connector?X-Atmosphere-tracking-id=0&X-Atmosphere-Framework=2.3.2-javascript"
    "&X-Atmosphere-Transport=websocket&X-Atmosphere-TrackMessageSize=true"
    "&Content-Type=text%2Fx-gwt-rpc%3B+charset%3DUTF-8&X-atmo-protocol=true&sessionState=dx-new&guest-mode=false";

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    // Searching resumes after the inserted text, so a replacement that contains the searched text
    // cannot loop.
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

}  // namespace

std::string ws_base(std::string_view base_url) {
    return replace_all(replace_all(std::string(base_url), "https://", "wss://"), "http://", "ws://");
}

std::string push_channel_url(std::string_view base_url) { return ws_base(base_url) + std::string(kConnectorQuery); }

std::string push_host(std::string_view base_url) {
    std::string_view rest = base_url;
    if (const auto scheme = rest.find("://"); scheme != std::string_view::npos) {
        rest.remove_prefix(scheme + 3);
        const auto end = std::min(rest.find('/'), rest.find("://"));
        return std::string(rest.substr(0, end));
    }
    return std::string(rest.substr(0, rest.find('/')));
}

net::NetResult<net::WsRequest> build_push_request(std::string_view base_url, std::string_view cookie_header) {
    auto key = net::ws_generate_key();
    // A failure to make the key is returned unchanged, before any URL work.
    if (!key) return unexpected(std::move(key).error());
    return net::WsRequest::build(push_channel_url(base_url), {{"Host", push_host(base_url)},
                                                              {"Cookie", std::string(cookie_header)},
                                                              {"Origin", std::string(base_url)},
                                                              {"Connection", "Upgrade"},
                                                              {"Upgrade", "websocket"},
                                                              {"Sec-WebSocket-Version", "13"},
                                                              {"Sec-WebSocket-Key", std::move(*key)}});
}

}  // namespace velquor
