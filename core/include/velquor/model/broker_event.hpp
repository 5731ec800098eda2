#pragma once
// What both back-ends report: one BrokerEvent per thing learnt from the
// server. The trading state merges them with apply_event.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "velquor/model/records.hpp"

namespace velquor {

using SettingsMap = std::unordered_map<std::string, std::string>;
using RouteMap = std::unordered_map<std::string, SettingsMap>;

// One exchange's share of a ladder level.
struct DepthMarketMaker {
    std::string exchange_code;
    double size = 0.0;

    bool operator==(const DepthMarketMaker&) const = default;
};

// One price level of an order-book ladder.
struct DepthLevel {
    double price = 0.0;
    double size = 0.0;
    std::vector<DepthMarketMaker> market_makers;  // server order

    bool operator==(const DepthLevel&) const = default;
};

namespace events {

// Every account the user may trade, and the one the server treats as current.
struct Accounts {
    std::vector<Account> accounts;
    std::optional<Account> current;
};

// The server now treats this account as current.
struct AccountSwitched {
    std::string account_id;
};

struct AccountMetrics {
    velquor::AccountMetrics metrics;
    std::string account_id;  // may be empty
};

// The complete order list of one account.
struct Orders {
    std::string account_id;  // may be empty
    std::vector<Order> orders;
};

// The complete position list of one account.
struct Positions {
    std::string account_id;  // may be empty
    std::vector<Position> positions;
};

// Instrument descriptions to add or replace.
struct Instruments {
    std::vector<Instrument> instruments;
};

// New quote values of one symbol.
struct PriceUpdate {
    velquor::PriceUpdate update;
};

struct ShortLocateDestinations {
    std::vector<std::string> destinations;
};

struct ShortLocateUpdate {
    ShortLocateRequest request;
};

// The server refused an order; code names the order, symbol its instrument.
struct OrderRejection {
    std::string code;    // may be empty
    std::string symbol;  // may be empty
    std::string reason;
};

struct Depth {
    std::string symbol;
    std::vector<DepthLevel> bids;
    std::vector<DepthLevel> asks;
};

struct TimeAndSale {
    std::string symbol;
    std::string exchange_code;  // empty when the server names none
    std::int64_t time = 0;
    double price = 0.0;
    double size = 0.0;
};

struct DefaultRoutes {
    RouteMap routes;
};

struct UserSettings {
    SettingsMap settings;
};

// The push channel's read time-out passed without a message.
struct Tick {};

}  // namespace events

using BrokerEvent = std::variant<events::Accounts, events::AccountSwitched, events::AccountMetrics, events::Orders,
                                 events::Positions, events::Instruments, events::PriceUpdate,
                                 events::ShortLocateDestinations, events::ShortLocateUpdate, events::OrderRejection,
                                 events::Depth, events::TimeAndSale, events::DefaultRoutes, events::UserSettings,
                                 events::Tick>;

}  // namespace velquor
