#pragma once
// Records of the TWS API client as its decoders deliver them. Only what the
// program uses is kept; the model conversions read these types.

#include <cstdint>
#include <optional>
#include <string>

namespace velquor::tws {

enum class Action { Buy, Sell, SellShort, SellLong };

// Time in force: DAY, GTC, IOC, GTD, OPG, FOK, DTC, AUC.
enum class TimeInForce { Day, GoodTillCancelled, ImmediateOrCancel, GoodTillDate, AtTheOpening, FillOrKill, DayTillCancelled, Auction };

struct Contract {
    std::int32_t con_id = 0;
    std::string symbol;
    std::string sec_type;          // "STK", ...
    std::string last_trade_date;   // lastTradeDateOrContractMonth
    double strike = 0.0;
    std::string right;
    std::string multiplier;
    std::string exchange;
    std::string primary_exchange;
    std::string currency;
    std::string local_symbol;
    std::string trading_class;
};

struct Order {
    std::int32_t order_id = 0;
    std::int32_t client_id = 0;
    std::int32_t perm_id = 0;
    Action action = Action::Buy;
    double total_quantity = 0.0;
    std::string order_type;             // "LMT", "MKT", "STP", "STP LMT", ...
    std::optional<double> limit_price;  // absent when TWS sends the unset value
    std::optional<double> aux_price;
    TimeInForce tif = TimeInForce::Day;
    std::string account;
    bool outside_rth = false;
    bool transmit = true;
};

struct OrderState {
    std::string status;  // "Submitted", "Filled", ...
};

// Open order (message 5).
struct OpenOrder {
    std::int32_t order_id = 0;
    Contract contract;
    Order order;
    OrderState state;
};

// Order status (message 3).
struct OrderStatus {
    std::int32_t order_id = 0;
    std::string status;
    double filled = 0.0;
    double remaining = 0.0;
    double average_fill_price = 0.0;
    std::int32_t perm_id = 0;
    std::int32_t parent_id = 0;
    double last_fill_price = 0.0;
    std::int32_t client_id = 0;
    std::string why_held;
    double market_cap_price = 0.0;
};

}  // namespace velquor::tws
