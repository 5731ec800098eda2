/*
 * Opens the push WebSocket and reads its first frames into a new WsSession before handing it back.
 * After connecting, initial_sync applies text frames to the session's trading state for at most
 * sync_first_phase. The first frame that brings the accounts restarts the clock with
 * sync_after_accounts. A read error, a Close frame or the deadline ends the sync quietly, and the
 * session is returned all the same.
 */
#include "velquor/dxtrade/ws/connect_ws.hpp"

#include <optional>
#include <variant>

#include "velquor/dxtrade/push/push_frame.hpp"
#include "velquor/dxtrade/ws/push_request.hpp"

namespace velquor {
namespace {

using Clock = std::chrono::steady_clock;

enum class Phase { First, AfterAccounts };

// Applies one frame; true when it brought the accounts.
bool apply_frame(WsSession& session, Phase phase, std::string_view text) {
    PushFrame frame = parse_push_frame(text);
    // Before the accounts arrive, each frame's tracking id replaces the last one. Afterwards a
    // tracking id is taken only if none has been seen.
    if (frame.tracking_id && (phase == Phase::First || session.tracking_id.empty()))
        session.tracking_id = std::move(*frame.tracking_id);
    bool accounts = false;
    for (PushEvent& event : frame.events) {
        accounts = accounts || std::holds_alternative<push_events::Accounts>(event);
        apply_push_event(session.state, std::move(event), &session.orders_seen);
    }
    return accounts;
}

void initial_sync(WsSession& session, const DxTimings& timings) {
    Phase phase = Phase::First;
    Clock::time_point deadline = Clock::now() + timings.sync_first_phase;
    for (;;) {
        // The deadline is checked only between reads, so the sync can run past it by one read's
        // wait, the hold read timeout.
        if (Clock::now() > deadline) return;
        auto message = session.socket.read();
        if (!message) {
            if (message.error().timed_out()) continue;
            return;
        }
        switch (message->kind) {
            case net::WsMessageKind::Text:
                // The frame that brought the accounts was applied in the first phase, and the
                // deadline is reset only once.
                if (apply_frame(session, phase, message->payload) && phase == Phase::First) {
                    phase = Phase::AfterAccounts;
                    deadline = Clock::now() + timings.sync_after_accounts;
                }
                break;
            case net::WsMessageKind::Close:
                return;
            case net::WsMessageKind::Binary:
            case net::WsMessageKind::Ping:
            case net::WsMessageKind::Pong:
                break;
        }
    }
}

}  // namespace

Result<WsSession> connect_ws(std::string_view base_url, std::string_view cookie_header,
                             const PushConnectOptions& options) {
    auto request = build_push_request(base_url, cookie_header);
    if (!request) return unexpected(BrokerError::websocket("Failed to build WS request: " + request.error().text));
    net::WsConnectOptions connect_options{options.timings.ws, options.tls};
    auto socket = net::WsClient::connect(*request, connect_options);
    if (!socket) return unexpected(net::to_broker_error(socket.error()));

    WsSession session{trading_state_new(), std::string(), std::move(*socket)};
    // Set before the sync, so the sync's reads wait this long.
    set_ws_read_timeout(session.socket, options.timings.hold_read_timeout);
    initial_sync(session, options.timings);
    return session;
}

}  // namespace velquor
