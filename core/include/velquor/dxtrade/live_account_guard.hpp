#pragma once
// The DXtrade connect's refusal to trade on a live account unless the
// settings allow it.

#include <optional>
#include <string>

#include "velquor/broker_error.hpp"
#include "velquor/model/trading_state.hpp"

namespace velquor {

// Skipped when `allow_live`. Otherwise the state's current account must be a
// paper account (none fails for "unknown" with no paper flag). The
// configured account, when given and other than the current one, is the
// one every order names, so it must be listed as a paper account too; it
// fails with its listed paper flag, absent when it is not listed.
Result<void> dx_live_account_guard(const TradingState& state, const std::optional<std::string>& configured_account,
                                   bool allow_live);

}  // namespace velquor
