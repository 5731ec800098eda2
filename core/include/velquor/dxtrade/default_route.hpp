#pragma once
// The default stock route of a DXtrade session: what the server's routing
// table says for the current account, and the user-settings entry the
// connect stores when the server has none.

#include <optional>
#include <string>
#include <string_view>

#include "velquor/model/trading_state.hpp"

namespace velquor {

// default_routes[current account id]["STOCK"]; absent without a current
// account, an entry or a "STOCK" key.
std::optional<std::string> stock_route_of_current(const TradingState& state);

// default_routes[account_id]["STOCK"], else "SMART".
std::string stock_route_for(const TradingState& state, std::string_view account_id);

// "DEFAULT_ORDER_ROUTE_{account_id} STOCK".
std::string default_route_key(std::string_view account_id);

// The push-channel message that stores one user setting:
// {"body":{"settings":{"<key>":"<value>"}},"type":"SAVE_USER_SETTINGS"}.
std::string save_user_settings_message(std::string_view key, std::string_view value);

}  // namespace velquor
