#pragma once

#include "velquor/connect_result.hpp"
#include "velquor/settings/config.hpp"

namespace velquor {

// Logs in to the DXtrade server of `config` and takes its first snapshot.
// Runs on the connection thread and blocks it for the whole sequence.
ConnectResult dx_connect(const Config& config);

}  // namespace velquor
