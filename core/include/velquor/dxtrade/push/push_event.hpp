#pragma once
// PushEvent: one DXtrade push message, decoded. One variant per family of
// message kinds; each owns its payload. Unhandled stands for a kind that
// matches no name and for a body that does not fit its kind.

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "velquor/dxtrade/push/account_messages.hpp"
#include "velquor/dxtrade/push/depth_messages.hpp"
#include "velquor/dxtrade/push/order_messages.hpp"
#include "velquor/model/broker_event.hpp"
#include "velquor/model/records.hpp"

namespace velquor {

namespace push_events {

// "ACCOUNTS"
struct Accounts {
    std::vector<DxTradeAccount> available;  // message order
    std::optional<DxTradeAccount> current;
    bool operator==(const Accounts&) const = default;
};

// "ACCOUNT_SWITCHED"
struct AccountSwitched {
    std::string account_id;
    bool operator==(const AccountSwitched&) const = default;
};

// "ACCOUNT_METRICS"
struct AccountMetrics {
    velquor::AccountMetrics metrics;
    std::string account_id;  // the envelope's account text
    bool operator==(const AccountMetrics&) const = default;
};

// "ORDERS"
struct Orders {
    std::string account_id;  // the envelope's account text
    std::vector<Order> orders;
    bool operator==(const Orders&) const = default;
};

// "POSITIONS"
struct Positions {
    std::string account_id;  // the envelope's account text
    std::vector<Position> positions;
    bool operator==(const Positions&) const = default;
};

// "INSTRUMENTS"
struct Instruments {
    std::vector<Instrument> instruments;
    bool operator==(const Instruments&) const = default;
};

// "QUOTE"
struct Quotes {
    std::vector<PriceUpdate> updates;
    bool operator==(const Quotes&) const = default;
};

// "TRADE"
struct Trades {
    std::vector<PriceUpdate> updates;
    bool operator==(const Trades&) const = default;
};

// "SUMMARY": read for validity, never carries updates.
struct Summaries {
    std::vector<PriceUpdate> updates;
    bool operator==(const Summaries&) const = default;
};

// "SHORT_LOCATE_DESTINATIONS"
struct ShortLocateDestinations {
    std::vector<std::string> destinations;
    bool operator==(const ShortLocateDestinations&) const = default;
};

// "SHORT_LOCATE_UPDATE", "SHORT_LOCATE_QUOTE", "SHORT_LOCATE_STATUS", "SHORT_LOCATE_REQUEST"
struct ShortLocateUpdate {
    ShortLocateRequest request;
    bool operator==(const ShortLocateUpdate&) const = default;
};

// "SHORT_LOCATE_ORDER"
struct ShortLocateOrders {
    std::vector<ShortLocateRequest> requests;
    bool operator==(const ShortLocateOrders&) const = default;
};

// "VEVE_DEFAULT_BROKERAGE_ROUTING"
struct DefaultRoutes {
    RouteMap routes;
    bool operator==(const DefaultRoutes&) const = default;
};

// "USER_SETTINGS"
struct UserSettings {
    SettingsMap settings;
    bool operator==(const UserSettings&) const = default;
};

// "LADDER": every book, whatever its model filter.
struct Ladder {
    std::vector<LadderBookWire> books;
    bool operator==(const Ladder&) const = default;
};

// "TIME_AND_SALE"
struct TimeAndSales {
    std::vector<TimeAndSaleSymbolWire> groups;
    bool operator==(const TimeAndSales&) const = default;
};

// "MESSAGE": never empty.
struct OrderRejections {
    std::vector<OrderRejectionWire> rejections;
    bool operator==(const OrderRejections&) const = default;
};

// The envelope's kind and body, unchanged.
struct Unhandled {
    std::string type;
    nlohmann::json body;
    bool operator==(const Unhandled&) const = default;
};

}  // namespace push_events

using PushEvent =
    std::variant<push_events::Accounts, push_events::AccountSwitched, push_events::AccountMetrics,
                 push_events::Orders, push_events::Positions, push_events::Instruments, push_events::Quotes,
                 push_events::Trades, push_events::Summaries, push_events::ShortLocateDestinations,
                 push_events::ShortLocateUpdate, push_events::ShortLocateOrders, push_events::DefaultRoutes,
                 push_events::UserSettings, push_events::Ladder, push_events::TimeAndSales,
                 push_events::OrderRejections, push_events::Unhandled>;

}  // namespace velquor
