#pragma once
// The terminal's own memory of every order seen since connecting, the row
// list every orders-table user works on, and the realised P&L per closing
// order. The back-end only ever sends the current order list; finished
// orders would vanish from the table without this history.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "velquor/model/records.hpp"

namespace velquor {

// Order key -> latest version of that order. Keys are never empty. Kept
// ordered so that rows with equal time keys come out in the same order on
// every frame.
using OrderHistory = std::map<std::string, Order, std::less<>>;

// Lets the orders table look a row up by its key view without a copy.
struct OrderKeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view key) const noexcept {
        return std::hash<std::string_view>{}(key);
    }
};

// Order key -> realised P&L of one closing order.
using RealizedPnl = std::unordered_map<std::string, double, OrderKeyHash, std::equal_to<>>;

// `orderChainId` when present (even empty), else `orderId`. Empty view when
// the order has no key (absent or empty).
std::string_view order_key(const Order& order);

// `transactionTime` when present (even empty), else `issueTime`, else "".
std::string_view order_time_key(const Order& order);

// Orderings by time key, compared as unsigned bytes.
bool order_time_desc(const Order& a, const Order& b);
bool order_time_asc(const Order& a, const Order& b);

// Merges the state's order list into the history; orders without a key are
// skipped, later orders with the same key win.
void merge_order_history(OrderHistory& history, const std::vector<Order>& order_list);

// Copies of every order of the history, newest first.
std::vector<Order> sorted_order_rows(const OrderHistory& history);
// The same rows without copies; valid until the history changes.
std::vector<const Order*> sorted_order_refs(const OrderHistory& history);

// First-in-first-out match of closing fills against earlier opening fills,
// per instrument, over the rows of sorted_order_rows.
RealizedPnl realized_pnl(const std::vector<Order>& rows);

// (from, to) in Unix epoch milliseconds: from today's midnight in New York to
// now.
std::pair<std::int64_t, std::int64_t> order_history_window();

// The same window for a given instant and zone; falls back to the last
// 18 hours when the zone is unknown or its midnight does not exist that day.
std::pair<std::int64_t, std::int64_t> order_history_window_at(
    std::chrono::system_clock::time_point now,
    std::string_view zone_name = "America/New_York");

}  // namespace velquor
