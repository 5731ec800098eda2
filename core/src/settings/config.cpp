/*
 * Names each broker type and lists the default hotkeys: two limit buys, two limit sells offset by
 * 0.05, and two position closes.
 */
#include "velquor/settings/config.hpp"

namespace velquor {

std::string_view broker_type_name(BrokerType t) {
    // Any value other than ibkr is named dxtrade.
    return t == BrokerType::ibkr ? "ibkr" : "dxtrade";
}

std::vector<HotkeyBinding> default_hotkeys() {
    return {
        {"Shift+!", "limit_buy", 1.0, std::nullopt},
        {"Shift+@", "limit_buy", 2.0, std::nullopt},
        {"Alt+1", "limit_sell", 1.0, 0.05},
        {"Alt+2", "limit_sell", 2.0, 0.05},
        {"Shift+C", "close_half", std::nullopt, std::nullopt},
        {"Shift+X", "close_position", std::nullopt, std::nullopt},
    };
}

}  // namespace velquor
