#include "velquor/dxtrade/ws/ws_reader.hpp"

#include <chrono>
#include <utility>

#include "velquor/dxtrade/push/push_decode.hpp"
#include "velquor/dxtrade/push/push_frame.hpp"
#include "velquor/log.hpp"

namespace velquor {
namespace {

using Clock = std::chrono::steady_clock;

// The broker reads the table after a switch; it must be there before the
// screen can show the event that brought it.
void keep_routes(const PushReaderContext& c, const BrokerEvent& event) {
    if (!c.session || !c.session->routes) return;
    if (const auto* routes = std::get_if<events::DefaultRoutes>(&event)) c.session->routes->replace(routes->routes);
}

// False once a send found the receiver gone.
bool forward_frame(const PushReaderContext& c, std::string_view text) {
    PushFrame frame = parse_push_frame(text);
    for (PushEvent& push : frame.events)
        for (BrokerEvent& event : to_broker_events(std::move(push))) {
            keep_routes(c, event);
            if (!c.events.send(std::move(event))) return false;
        }
    return true;
}

// One message or time-out; false when the reader is to end.
bool handle_read(PushReaderContext& c) {
    auto message = c.socket.read();
    if (!message) {
        if (message.error().timed_out()) return c.events.send(events::Tick{});
        plain_line("[ws] Stream error (closing): " + message.error().text);
        return false;
    }
    switch (message->kind) {
        case net::WsMessageKind::Text:
            return forward_frame(c, message->payload);
        case net::WsMessageKind::Ping:
            (void)c.socket.send_pong(message->payload);
            return true;
        case net::WsMessageKind::Close:
            plain_line("[ws] Server sent Close frame — stream ending");
            return false;
        case net::WsMessageKind::Binary:
        case net::WsMessageKind::Pong:
            return true;
    }
    return true;
}

void read_until_end(PushReaderContext& c) {
    Clock::time_point keepalive = Clock::now();
    Clock::time_point refresh = keepalive - (c.timings.refresh_every - c.timings.first_refresh);
    while (handle_read(c)) {
        if (Clock::now() - keepalive >= c.timings.keepalive_every) {
            if (auto sent = c.socket.send_text("X"); !sent) plain_line("[ws] keepalive send FAILED: " + sent.error().text);
            keepalive = Clock::now();
        }
        if (c.session && Clock::now() - refresh >= c.timings.refresh_every) {
            refresh_session(*c.session, c.refresh_agent);
            refresh = Clock::now();
        }
    }
}

}  // namespace

void run_ws_reader(PushReaderContext context) {
    try {
        read_until_end(context);
    } catch (...) {
        // Out of memory, say: the thread ends like at a stream error, and
        // the channel closes with it.
    }
    (void)context.socket.close();
}

}  // namespace velquor
