#include "velquor/dxtrade/default_route.hpp"

#include <fmt/format.h>

#include "velquor/dxtrade/auth/user_settings.hpp"

namespace velquor {
namespace {

std::optional<std::string> stock_route(const TradingState& state, std::string_view account_id) {
    const auto routes = state.default_routes.find(std::string(account_id));
    if (routes == state.default_routes.end()) return std::nullopt;
    const auto stock = routes->second.find("STOCK");
    if (stock == routes->second.end()) return std::nullopt;
    return stock->second;
}

}  // namespace

std::optional<std::string> stock_route_of_current(const TradingState& state) {
    if (!state.current_account) return std::nullopt;
    return stock_route(state, state.current_account->id);
}

std::string stock_route_for(const TradingState& state, std::string_view account_id) {
    return stock_route(state, account_id).value_or("SMART");
}

std::string default_route_key(std::string_view account_id) {
    return fmt::format("DEFAULT_ORDER_ROUTE_{} STOCK", account_id);
}

std::string save_user_settings_message(std::string_view key, std::string_view value) {
    // Keys sorted: the settings body, then its type.
    return "{\"body\":" + user_settings_body(key, value) + ",\"type\":\"SAVE_USER_SETTINGS\"}";
}

}  // namespace velquor
