#pragma once
// The DXtrade stream start: the one-shot action a successful connect hands
// to the UI thread. Running it gives the push socket to a new reader thread.

#include <optional>

#include "velquor/connect_result.hpp"
#include "velquor/dxtrade/ws/ws_reader.hpp"

namespace velquor {

class DxStartStream final : public StartStream {
public:
    DxStartStream(net::WsClient socket, PushSession session, DxTimings timings, net::AgentSettings refresh_agent);

    // dx_start_stream: read time-out reader_read_timeout (5 s), a new event
    // channel, one unnamed thread running run_ws_reader with its only
    // sender. When the system refuses the thread, the channel comes back
    // already closed and the thread handle empty. A second run starts nothing.
    StartedStream run() override;

private:
    std::optional<net::WsClient> socket_;
    PushSession session_;
    DxTimings timings_;
    net::AgentSettings refresh_agent_;
};

}  // namespace velquor
