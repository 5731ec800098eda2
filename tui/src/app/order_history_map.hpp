#pragma once
// The terminal's own memory of every order seen since connecting, the row
// list every orders-table user works on, and the realised P&L per closing
// order. The back-end only ever sends the current order list; finished
// orders would vanish from the table without this history.
//
// The rows (newest first) are kept sorted as orders are merged, and the P&L
// is recomputed only after a change that can move it: a frame with nothing
// new costs the rows it shows, not the length of the history.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "velquor/model/records.hpp"

namespace velquor {

// Lets P&L lookups take a key view without a copy.
struct OrderKeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view key) const noexcept {
        return std::hash<std::string_view>{}(key);
    }
};

// Order key -> realised P&L of one closing order. The keys view the order
// keys of the orders the map was computed from.
using RealizedPnl = std::unordered_map<std::string_view, double, OrderKeyHash, std::equal_to<>>;

// Order key -> latest version of that order (keys never empty), with its
// rows sorted newest first. Rows of equal time keys come in key order, the
// same on every frame. Closing fills are matched per instrument, so a change
// costs the P&L pass of its instrument only, and only once a figure of it is
// read.
class OrderHistory {
public:
    using Map = std::map<std::string, Order, std::less<>>;

    OrderHistory();
    ~OrderHistory();
    OrderHistory(OrderHistory&&) noexcept;
    OrderHistory& operator=(OrderHistory&&) noexcept;

    // Read access by key, in key order.
    Map::const_iterator begin() const { return map_.begin(); }
    Map::const_iterator end() const { return map_.end(); }
    std::size_t size() const { return map_.size(); }
    bool empty() const { return map_.empty(); }
    std::size_t count(std::string_view key) const { return map_.count(key); }
    const Order& at(std::string_view key) const;

    // Adds or replaces the order of every keyed order of the list, in list
    // order; costs in proportion to the list, not to the history.
    void merge(const std::vector<Order>& order_list);
    // Adds `order` under `key` unless the key is there already.
    bool emplace(std::string key, Order order);
    void clear();

    // Row i of the orders table, newest first, with its key; i < size().
    const Map::value_type& row_entry(std::size_t i) const;
    const Order& row(std::size_t i) const { return row_entry(i).second; }
    // The row that shows the order under `key`, if the history has it.
    std::optional<std::size_t> row_of(std::string_view key) const;

    // The realised P&L of a closing order of the history (an entry of it),
    // if it has one; only the instrument of a change is matched again.
    std::optional<double> realized(const Map::value_type& entry) const;

private:
    // The sorted rows and the P&L books; they point into map_'s nodes.
    struct Index;
    Index& index();
    void add_entry(const Map::value_type& entry);
    void remove_entry(const Map::value_type& entry);

    Map map_;
    std::unique_ptr<Index> index_;
};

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

// First-in-first-out match of closing fills against opening fills, per
// instrument, oldest first (equal times in key order), over `rows` in any
// order. The keys of `rows` are taken to be unique.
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
