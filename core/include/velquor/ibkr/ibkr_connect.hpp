#pragma once

#include "velquor/connect_result.hpp"
#include "velquor/settings/config.hpp"

namespace velquor {

// Connects to TWS / IB Gateway and takes the first snapshot. Runs on the
// connection thread and blocks it for the whole sequence.
ConnectResult ibkr_connect(const Config& config);

}  // namespace velquor
