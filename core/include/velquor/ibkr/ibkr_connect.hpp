#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "velquor/connect_result.hpp"
#include "velquor/ibkr/ibkr_timings.hpp"
#include "velquor/settings/config.hpp"

namespace velquor {

// Connects to TWS / IB Gateway, chooses the account, takes the first
// snapshot and opens the two subscriptions of the event threads. Runs on the
// connection thread and blocks it for the whole sequence. Every call takes
// the next number of the process-wide client-id counter, whatever its outcome.
ConnectResult ibkr_connect(const Config& config);
ConnectResult ibkr_connect(const Config& config, const IbkrTimings& timings);
// The same with a counter of the caller's.
ConnectResult ibkr_connect(const Config& config, const IbkrTimings& timings, std::atomic<std::uint32_t>& counter);

// The advice appended to a failed connect's message, by the client's error text.
std::string_view connect_hint(std::string_view error_text);

// base + n as a 32-bit signed addition that wraps around.
std::int32_t client_id_for_attempt(std::int32_t base, std::uint32_t n);

}  // namespace velquor
