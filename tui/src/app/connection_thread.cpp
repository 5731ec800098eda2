#include "app/connection_thread.hpp"

#include <system_error>
#include <thread>

#include "velquor/background_thread.hpp"
#include "velquor/dxtrade/dx_connect.hpp"
#include "velquor/ibkr/ibkr_connect.hpp"

namespace velquor {

ConnectResult connect_by_broker_type(const Config& config) {
    if (config.broker.broker_type == BrokerType::ibkr) return ibkr_connect(config);
    return dx_connect(config);
}

void run_connect(Sender<ConnectResult> results, Config config, const Connector& connect) {
    // An exception must not leave the thread (it would end the whole
    // program): the attempt ends without a result instead, and the sender
    // going away tells the UI thread that the connection thread died.
    try {
        // A failed send drops the result inside send().
        results.send(connect(config));
    } catch (...) {
    }
}

ConnectStarter thread_connect_starter(Connector connect) {
    return [connect = std::move(connect)](Sender<ConnectResult> results, Config config) {
        // A thread the system refuses to start destroys the closure, and with
        // it the sender: the UI sees the attempt as dead, not a crash.
        try {
            start_background_thread([connect, results = std::move(results), config = std::move(config)]() mutable {
                run_connect(std::move(results), std::move(config), connect);
            }).detach();
        } catch (const std::system_error&) {
        } catch (const std::bad_alloc&) {
        }
    };
}

}  // namespace velquor
