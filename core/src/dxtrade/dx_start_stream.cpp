/*
 * Holds the push socket and session from the connect until run hands them to a background reader
 * thread. That thread sends broker events over the channel whose receiving end run returns. run
 * works once: the socket moves into the reader's context, and any later call gets a channel whose
 * sender is already gone.
 */
#include "velquor/dxtrade/dx_start_stream.hpp"

#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "velquor/background_thread.hpp"
#include "velquor/dxtrade/ws/connect_ws.hpp"
#include "velquor/log.hpp"

namespace velquor {

DxStartStream::DxStartStream(net::WsClient socket, PushSession session, DxTimings timings,
                             net::AgentSettings refresh_agent)
    : socket_(std::move(socket)),
      session_(std::move(session)),
      timings_(timings),
      refresh_agent_(std::move(refresh_agent)) {}

StartedStream DxStartStream::run() {
    auto [tx, rx] = make_channel<BrokerEvent>();
    StartedStream out{std::move(rx), {}};
    if (!socket_) return out;  // one-shot
    // The reader's own read timeout replaces whatever read timeout the connect left on the socket.
    set_ws_read_timeout(*socket_, timings_.reader_read_timeout);
    PushReaderContext context{std::move(*socket_), std::move(tx), std::move(session_), timings_,
                              std::move(refresh_agent_)};
    // The optional is emptied explicitly, since moving out of it leaves it engaged. This reset is
    // what makes a second run return at once.
    socket_.reset();
    try {
        out.thread = start_background_thread(run_ws_reader, std::move(context));
    } catch (const std::system_error& e) {
        // The context died with the refused thread, its sender among them:
        // the screen finds the channel closed.
        plain_line(fmt::format("[ws] could not start the push reader thread: {}", e.what()));
    }
    return out;
}

}  // namespace velquor
