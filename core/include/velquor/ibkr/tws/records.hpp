#pragma once
// Records of the TWS API client as its decoders deliver them. Only what the
// program uses is kept; the model conversions read these types.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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
    std::string description;  // symbol search hits of newer servers
    std::string issuer_id;
};

struct Order {
    std::int32_t order_id = 0;
    std::int32_t client_id = 0;
    std::int64_t perm_id = 0;  // can outgrow 32 bits on current servers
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
    std::int64_t perm_id = 0;
    std::int32_t parent_id = 0;
    double last_fill_price = 0.0;
    std::int32_t client_id = 0;
    std::string why_held;
    double market_cap_price = 0.0;
};

// Contract details (message 10).
struct ContractDetails {
    Contract contract;
    std::string market_name;
    double min_tick = 0.0;
    std::string long_name;
    std::string time_zone_id;
    std::vector<std::string> trading_hours;  // the ';'-separated entries, empty ones dropped
    std::string stock_type;
};

// One hit of a symbol search (message 79).
struct ContractDescription {
    Contract contract;  // con_id, symbol, sec_type, primary_exchange, currency, description, issuer_id
    std::vector<std::string> derivative_sec_types;
};

// Position (message 61).
struct Position {
    std::string account;
    Contract contract;
    double position = 0.0;
    double average_cost = 0.0;
};

// Account summary row (message 63).
struct AccountSummaryRow {
    std::string account;
    std::string tag;
    std::string value;
    std::string currency;
};

// Daily P&L of an account (message 94); absent when the server's version
// does not carry the figure or TWS has not computed it yet.
struct Pnl {
    std::optional<double> daily;
    std::optional<double> unrealized;
    std::optional<double> realized;
};

// Execution report (message 11).
struct ExecutionReport {
    std::int32_t req_id = -1;
    std::int32_t order_id = 0;
    Contract contract;
    std::string exec_id;
    std::string time;
    std::string account;
    std::string exchange;
    std::string side;  // "BOT" or "SLD"
    double shares = 0.0;
    double price = 0.0;
    std::int64_t perm_id = 0;
    std::int32_t client_id = 0;
    double cum_qty = 0.0;
    double avg_price = 0.0;
};

// Commission report (message 59).
struct CommissionReport {
    std::string exec_id;
    std::optional<double> commission;
    std::string currency;
    std::optional<double> realized_pnl;
};

}  // namespace velquor::tws
