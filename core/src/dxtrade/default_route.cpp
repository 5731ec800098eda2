/*
 * Looks up the default stock route for an account in the synced trading state, and builds the
 * settings key and push message used to store one when the server has none.
 */
#include "velquor/dxtrade/default_route.hpp"

#include <fmt/format.h>

#include "velquor/dxtrade/auth/user_settings.hpp"
#include "velquor/dxtrade/known_routes.hpp"

namespace velquor {

std::optional<std::string> stock_route_of_current(const TradingState& state) {
    if (!state.current_account) return std::nullopt;
    return stock_route_in(state.default_routes, state.current_account->id);
}

std::string stock_route_for(const TradingState& state, std::string_view account_id) {
    // An account with no known route falls back to "SMART".
    return stock_route_in(state.default_routes, account_id).value_or("SMART");
}

std::string default_route_key(std::string_view account_id) {
    // For account 123 the key is "DEFAULT_ORDER_ROUTE_123 STOCK", with the space kept.
    return fmt::format("DEFAULT_ORDER_ROUTE_{} STOCK", account_id);
}

std::string save_user_settings_message(std::string_view key, std::string_view value) {
    // Keys sorted: the settings body, then its type.
    return "{\"body\":" + user_settings_body(key, value) + ",\"type\":\"SAVE_USER_SETTINGS\"}";
}

}  // namespace velquor
