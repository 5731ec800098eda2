#include "velquor/dxtrade/live_account_guard.hpp"

#include <algorithm>

namespace velquor {

Result<void> dx_live_account_guard(const TradingState& state, const std::optional<std::string>& configured_account,
                                   bool allow_live) {
    if (allow_live) return {};
    const auto& current = state.current_account;
    if (!current) return unexpected(BrokerError::live_account_guard("unknown", std::nullopt));
    if (current->paper_money != true) return unexpected(BrokerError::live_account_guard(current->id, current->paper_money));
    if (!configured_account || *configured_account == current->id) return {};

    // The switch was refused or the sync still shows another account: the
    // orders would go to an account that nothing above has looked at.
    const auto& accounts = state.account_list;
    const auto listed = std::find_if(accounts.begin(), accounts.end(),
                                     [&](const Account& a) { return a.id == *configured_account; });
    const std::optional<bool> paper = listed == accounts.end() ? std::nullopt : listed->paper_money;
    if (paper == true) return {};
    return unexpected(BrokerError::live_account_guard(*configured_account, paper));
}

}  // namespace velquor
