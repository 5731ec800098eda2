#pragma once
// One thread per connection attempt: runs the connect of the configured
// back-end and sends exactly one result to the UI thread.

#include <functional>

#include "app/app.hpp"

namespace velquor {

using Connector = std::function<ConnectResult(const Config&)>;

// dx_connect, or ibkr_connect when broker_type is ibkr.
ConnectResult connect_by_broker_type(const Config& config);

// The thread body. A result nobody receives any more is released here, so a
// never-run stream start closes its connections and starts nothing.
void run_connect(Sender<ConnectResult> results, Config config, const Connector& connect);

// Starts each attempt on a detached, unnamed thread.
ConnectStarter thread_connect_starter(Connector connect = connect_by_broker_type);

}  // namespace velquor
