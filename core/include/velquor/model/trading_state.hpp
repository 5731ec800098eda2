#pragma once
// The one store of what the screen shows, and the merge of broker events
// into it. A state is owned by one thread at a time and holds no lock.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "velquor/model/broker_event.hpp"
#include "velquor/model/records.hpp"

namespace velquor {

namespace detail {

// Symbol -> position in instrument_list, so a large Instruments event merges
// in linear time. It remembers which list it describes and re-indexes when
// the list was replaced or resized behind its back (e.g. in a copied state).
class InstrumentIndex {
public:
    // Replaces the entry with the same symbol (absent == absent) in place,
    // else appends.
    void merge(std::vector<Instrument>& list, Instrument&& instrument);

private:
    bool describes(const std::vector<Instrument>& list) const;
    void rebuild(const std::vector<Instrument>& list);
    std::optional<std::size_t> find(const std::vector<Instrument>& list, const OptText& symbol);
    void add(const std::vector<Instrument>& list, std::size_t at);

    std::unordered_map<std::string, std::size_t> by_symbol_;
    std::optional<std::size_t> no_symbol_;
    std::size_t indexed_size_ = 0;
    std::uintptr_t indexed_data_ = 0;
};

}  // namespace detail

struct TradingState {
    std::optional<AccountMetrics> current_metrics;
    std::vector<Account> account_list;
    std::vector<Position> position_list;  // of the current account
    std::vector<Order> order_list;        // of the current account
    // At most one per symbol, in the order first seen. Change it only through
    // apply_event so that the symbol index stays right.
    std::vector<Instrument> instrument_list;
    std::vector<std::string> short_locate_destinations;
    std::vector<ShortLocateRequest> short_locates;  // at most one per id, order first seen
    std::optional<Account> current_account;
    std::unordered_map<std::string, PriceUpdate> quotes_by_symbol;
    std::unordered_map<std::string, AccountMetrics> metrics_cache;  // by account id
    RouteMap default_routes;
    SettingsMap user_settings;
    // Lists that arrived while no account was current, by account id.
    std::unordered_map<std::string, std::vector<Position>> pending_positions;
    std::unordered_map<std::string, std::vector<Order>> pending_orders;

private:
    friend void apply_event(TradingState& state, BrokerEvent&& event);
    detail::InstrumentIndex instrument_index_;
};

TradingState trading_state_new();

// Merges one event into the state; writes the [state] lines when the debug
// switch is on. Never fails.
void apply_event(TradingState& state, BrokerEvent&& event);

// A current account exists and user_settings holds
// "DEFAULT_ORDER_ROUTE_<id> STOCK" (the value is not looked at).
bool has_stock_route(const TradingState& state);

std::optional<std::string> current_account_id(const TradingState& state);

// True with no current account (any id); else only for a non-empty id equal
// to the current account's id.
bool event_account_matches(const TradingState& state, std::string_view account_id);

// Whether an orders event of `account_id` replaces the state's order list:
// without a current account only one of no account does (the others are
// buffered).
bool orders_reach_order_list(const TradingState& state, std::string_view account_id);

}  // namespace velquor
