#pragma once
// The two forms the program keeps for its whole run: the order-entry form and
// the configuration form.

#include <string>

#include "velquor/settings/config.hpp"
#include "velquor/settings/credentials.hpp"

namespace velquor {

enum class OrderSide { Buy, Sell };
enum class OrderKind { Limit, Market };
enum class OrderTif { Day, Gtc };

// Focus order of the order-entry form.
enum class OrderEntryField { Symbol, Qty, Price, Side, Type, Tif };

const char* side_text(OrderSide s);  // "BUY" / "SELL"
const char* kind_text(OrderKind k);  // "LIMIT" / "MARKET"
const char* tif_text(OrderTif t);    // "DAY" / "GTC"

struct OrderEntryForm {
    std::string symbol;
    std::string quantity;  // digits and points only, as typed
    std::string price;     // digits and points only; prefilled from quotes
    bool price_edited = false;  // typed into or erased: never prefilled again
    std::string message;   // result or complaint of the last Enter
    OrderSide side = OrderSide::Buy;
    OrderKind order_type = OrderKind::Limit;
    OrderTif tif = OrderTif::Day;
    OrderEntryField focus = OrderEntryField::Symbol;

    bool operator==(const OrderEntryForm&) const = default;
};

// The order of the configuration screen.
enum class ConfigField { Broker, Url, Username, Password, Gateway, ClientId, Account, AllowLive, DebugLog };

struct ConfigForm {
    std::string url;
    std::string username;
    std::string password;
    std::string gateway;
    std::string client_id;  // digits only (and a leading "-" when filled from a negative id)
    std::string account;
    std::string debug_log;
    std::string error;
    BrokerType broker = BrokerType::dxtrade;
    bool allow_live = false;
    ConfigField focus = ConfigField::Broker;

    bool operator==(const ConfigForm&) const = default;
};

// Fills the form from the settings and the stored credentials; a store that
// fails leaves the user name and password empty, silently.
ConfigForm config_form_from_config(const Config& config, CredentialStore& store);

}  // namespace velquor
