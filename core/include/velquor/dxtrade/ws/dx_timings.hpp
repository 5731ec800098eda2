#pragma once
// Every wait of a DXtrade session: the connect's fixed pauses and deadlines,
// and the push reader's clocks. One record, so tests run the real code with
// short times; the defaults are the production values.

#include <chrono>

#include "velquor/net/websocket_client.hpp"

namespace velquor {

struct DxTimings {
    // The WebSocket opening (TCP, TLS, upgrade, redirects) as a whole, and a
    // send's longest wait.
    net::WsTimings ws;

    // Initial sync of a push connection: the first phase ends this long after
    // the start, or the moment a frame brings the accounts; the second lasts
    // this long after that frame.
    std::chrono::milliseconds sync_first_phase{12000};
    std::chrono::milliseconds sync_after_accounts{3000};
    // Read time-out of the push socket while the connect holds it.
    std::chrono::nanoseconds hold_read_timeout{std::chrono::seconds(15)};

    // Account switch: pause after the request, then a drain of the pushes it
    // caused, read in short steps.
    std::chrono::milliseconds after_switch{2000};
    std::chrono::milliseconds drain{2000};
    std::chrono::nanoseconds drain_read_timeout{std::chrono::milliseconds(500)};

    // Pause after the default-route settings message went out.
    std::chrono::milliseconds after_settings_message{500};

    // Push reader: a read's longest wait (a Tick after each), the keepalive
    // "X", and the session refresh with its request time-out. The first
    // refresh comes first_refresh after the start, later ones refresh_every
    // after the end of the previous one.
    std::chrono::nanoseconds reader_read_timeout{std::chrono::seconds(5)};
    std::chrono::milliseconds keepalive_every{15000};
    std::chrono::milliseconds refresh_every{120000};
    std::chrono::milliseconds first_refresh{105000};
    std::chrono::milliseconds refresh_request_timeout{10000};
};

}  // namespace velquor
