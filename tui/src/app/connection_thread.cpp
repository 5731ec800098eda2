#include "app/connection_thread.hpp"

#include <thread>

#include "velquor/dxtrade/dx_connect.hpp"
#include "velquor/ibkr/ibkr_connect.hpp"

namespace velquor {

ConnectResult connect_by_broker_type(const Config& config) {
    if (config.broker.broker_type == BrokerType::ibkr) return ibkr_connect(config);
    return dx_connect(config);
}

void run_connect(Sender<ConnectResult> results, Config config, const Connector& connect) {
    // A failed send drops the result inside send().
    results.send(connect(config));
}

ConnectStarter thread_connect_starter(Connector connect) {
    return [connect = std::move(connect)](Sender<ConnectResult> results, Config config) {
        std::thread([connect, results = std::move(results), config = std::move(config)]() mutable {
            run_connect(std::move(results), std::move(config), connect);
        }).detach();
    };
}

}  // namespace velquor
