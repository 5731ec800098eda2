#pragma once
// What a connection thread hands to the UI thread.

#include <memory>
#include <thread>
#include <vector>

#include "velquor/broker.hpp"
#include "velquor/channel.hpp"
#include "velquor/model/broker_event.hpp"
#include "velquor/model/trading_state.hpp"

namespace velquor {

struct StartedStream {
    Receiver<BrokerEvent> events;
    std::thread thread;  // the caller detaches it
};

// One-shot action of a successful connect: creates the event channel and
// starts the back-end's event threads. Released without being run, it starts
// nothing and closes the connections it holds.
class StartStream {
public:
    virtual ~StartStream() = default;
    virtual StartedStream run() = 0;
};

struct Connection {
    TradingState state;  // first snapshot, built on the connection thread
    std::shared_ptr<Broker> broker;
    std::unique_ptr<StartStream> start_stream;
    // Every orders event applied while connecting, in arrival order. The
    // snapshot keeps only the last list of each account; the UI journals
    // each one and takes it into its order history, as it does with the
    // events of the stream.
    std::vector<events::Orders> orders_seen = {};
};

using ConnectResult = Result<Connection>;

}  // namespace velquor
