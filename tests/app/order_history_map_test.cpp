/*
 * Tests for OrderHistory, a map from order key to the latest merged version of each order. It also
 * keeps its rows sorted newest first and keeps a realized P&L figure per closing fill up to date
 * as batches are merged. The helpers build orders with only the tested fields set. plain_pnl and
 * sorted_copy recompute the P&L and the rows from scratch, so the incremental results can be
 * checked against them. Further tests cover key choice on merge, time ordering, first-in-first-out
 * lot matching, a long random run, moves, clear, and the fetch window that starts at local
 * midnight.
 */
#include "app/order_history_map.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <random>
#include <optional>
#include <string>
#include <vector>

#include <date/date.h>
#include <gtest/gtest.h>

namespace velquor {
namespace {

// Order with the fields these tests look at; everything else absent.
Order order(OptText chain, OptText id, OptText status = std::nullopt) {
    Order o;
    o.orderChainId = std::move(chain);
    o.orderId = std::move(id);
    o.status = std::move(status);
    return o;
}

// The chain id stays absent, so the order id alone becomes the key.
Order timed(std::string id, OptText transaction_time, OptText issue_time = std::nullopt) {
    Order o = order(std::nullopt, std::move(id));
    o.transactionTime = std::move(transaction_time);
    o.issueTime = std::move(issue_time);
    return o;
}

// A fill: key, time, first-leg effect, status, side, instrument, average
// price and filled quantity.
Order fill(std::string key, OptText time, std::string effect, std::string status, std::string side,
           OptText instrument, OptF64 price, OptF64 filled) {
    // The key goes into the chain id, which the merge tests show takes precedence as the key.
    Order o = order(std::move(key), std::nullopt, std::move(status));
    o.transactionTime = std::move(time);
    // One default leg holds the position effect that decides whether a fill is opening or closing.
    o.legs = std::vector<OrderLeg>{OrderLeg{}};
    o.legs->front().positionEffect = std::move(effect);
    o.side = std::move(side);
    o.instrument = std::move(instrument);
    o.averagePrice = price;
    o.filledQuantity = filled;
    return o;
}

std::vector<std::string> keys_of(const std::vector<Order>& rows) {
    std::vector<std::string> keys;
    for (const Order& o : rows) keys.emplace_back(order_key(o));
    return keys;
}

std::string fmt_time(int minute) {
    // Minutes below ten get a leading zero, so 5 gives "10:05:00Z" and the texts sort in time
    // order.
    return "2024-05-01T10:" + std::string(minute < 10 ? "0" : "") + std::to_string(minute) + ":00Z";
}

// The orders table's rows, top to bottom.
std::vector<Order> rows_of(const OrderHistory& history) {
    std::vector<Order> rows;
    // Rows are read through row(i), the order kept incrementally by the history.
    for (std::size_t i = 0; i < history.size(); ++i) rows.push_back(history.row(i));
    return rows;
}

// The rows as a plain copy and stable sort of the map produces them.
std::vector<Order> sorted_copy(const OrderHistory& history) {
    std::vector<Order> rows;
    for (const auto& entry : history) rows.push_back(entry.second);
    // stable_sort keeps iteration order among equal times, which the rows must match.
    std::stable_sort(rows.begin(), rows.end(), order_time_desc);
    return rows;
}

// The P&L pass written plainly over all orders at once, oldest first: every
// opening fill becomes a lot of its instrument, then every closing fill
// takes from the front lots of its instrument.
std::map<std::string, double> plain_pnl(std::vector<Order> rows) {
    // With no legs or no effect the result is empty, which matches neither OPENING nor CLOSING.
    auto effect = [](const Order& o) -> std::string {
        return o.legs && !o.legs->empty() ? o.legs->front().positionEffect.value_or("") : "";
    };
    auto final_status = [](const Order& o) {
        static const std::vector<std::string> finals = {"FILLED",   "COMPLETED", "CANCELLED",
                                                        "CANCELED", "REJECTED",  "EXPIRED"};
        // Only these exact statuses count as final; WORKING, PARTIALLY_FILLED and lower-case
        // spellings do not.
        return o.status && std::find(finals.begin(), finals.end(), *o.status) != finals.end();
    };
    // Sorted ascending by time key, then by order key, so equal times fall back to key order, and
    // orders without a time come first.
    std::stable_sort(rows.begin(), rows.end(), [](const Order& a, const Order& b) {
        return std::pair(order_time_key(a), order_key(a)) < std::pair(order_time_key(b), order_key(b));
    });
    // Lots per instrument, each a price and an absolute quantity; the front of a list is the
    // oldest lot.
    std::map<std::string, std::vector<std::pair<double, double>>> lots;  // price, quantity
    for (const Order& o : rows) {
        if (effect(o) != "OPENING" || !final_status(o) || !o.averagePrice || !o.filledQuantity) continue;
        if (*o.filledQuantity == 0.0 || !o.instrument || o.instrument->empty()) continue;
        // Quantity is stored as an absolute value, so a short opening fill of -10 becomes a lot of
        // 10.
        lots[*o.instrument].emplace_back(*o.averagePrice, std::fabs(*o.filledQuantity));
    }
    std::map<std::string, double> pnl;
    for (const Order& o : rows) {
        // A missing quantity counts as zero and is skipped just below.
        if (effect(o) != "CLOSING" || !final_status(o) || !o.averagePrice) continue;
        double remaining = std::fabs(o.filledQuantity.value_or(0.0));
        // Written as !(remaining > 0.0), the check also skips a NaN quantity; an empty key is
        // skipped too.
        if (!(remaining > 0.0) || order_key(o).empty()) continue;
        auto found = lots.find(o.instrument.value_or(""));
        // An instrument that was never opened gives no entry at all, unlike a closing fill whose
        // lots ran out, which records 0.
        if (found == lots.end()) continue;
        auto& list = found->second;
        double sum = 0.0;
        while (remaining > 0.0 && !list.empty()) {
            auto& [price, quantity] = list.front();
            const double take = std::min(remaining, quantity);
            // A BUY closes a short lot, so it earns the opening price minus its own; any other
            // side, even "buy", earns its own price minus the opening one. For example, selling
            // 120 at 11 against lots of 100 at 10 and 50 at 12 gives 100 + 20 × (11 − 12) = 80.
            sum += o.side == "BUY" ? (price - *o.averagePrice) * take : (*o.averagePrice - price) * take;
            quantity -= take;
            remaining -= take;
            // Leftovers below 0.0001 are dropped, so 0.00005 left is removed but exactly 0.0001
            // stays.
            if (quantity < 0.0001) list.erase(list.begin());
        }
        // Recorded even when the sum is 0, as happens when the lots are used up.
        pnl[std::string(order_key(o))] = sum;
    }
    return pnl;
}

// Every figure the orders table can show, read order by order.
std::map<std::string, double> realized_of(const OrderHistory& history) {
    std::map<std::string, double> out;
    for (const auto& entry : history)
        if (auto value = history.realized(entry)) out.emplace(entry.first, *value);
    return out;
}

std::map<std::string, double> pnl_of(const RealizedPnl& pnl) {
    std::map<std::string, double> out;
    // Each key is turned into a std::string so the result compares with plain_pnl's map.
    for (const auto& [key, value] : pnl) out.emplace(std::string(key), value);
    return out;
}

TEST(OrderHistory, MergeKeysAndKeepsLatestVersion) {
    struct Case {
        const char* name;
        std::vector<std::vector<Order>> batches;
        std::map<std::string, OptText> expected;  // key -> status of the kept version
    };
    // A present but empty chain id gives an empty key, and the order is dropped rather than
    // falling back to the order id. Orders absent from a later batch, or an empty batch, are never
    // removed.
    const std::vector<Case> cases = {
        {"only an order id is the key", {{order(std::nullopt, "7", "WORKING")}}, {{"7", "WORKING"}}},
        {"chain id wins over order id", {{order("C1", "7", "WORKING")}}, {{"C1", "WORKING"}}},
        {"empty chain id does not fall back", {{order("", "7", "WORKING")}}, {}},
        {"no key at all", {{order(std::nullopt, "", "A"), order(std::nullopt, std::nullopt, "B")}}, {}},
        {"later update of a chain replaces it",
         {{order("C1", "7", "WORKING")}, {order("C1", "8", "FILLED")}},
         {{"C1", "FILLED"}}},
        {"later order of one list wins",
         {{order("C1", "7", "WORKING"), order("C1", "8", "CANCELLED")}},
         {{"C1", "CANCELLED"}}},
        {"orders gone from the list stay",
         {{order("C1", "7", "WORKING"), order("C2", "9", "WORKING")}, {order("C2", "9", "FILLED")}, {}},
         {{"C1", "WORKING"}, {"C2", "FILLED"}}},
    };
    for (const Case& c : cases) {
        OrderHistory history;
        for (const auto& batch : c.batches) merge_order_history(history, batch);
        std::map<std::string, OptText> got;
        for (const auto& [key, o] : history) {
            // Every stored entry sits under the key order_key computes for its own value.
            EXPECT_EQ(key, order_key(o)) << c.name;
            got.emplace(key, o.status);
        }
        EXPECT_EQ(got, c.expected) << c.name;
    }
}

TEST(OrderHistory, RowsAreNewestFirstByTimeKey) {
    struct Case {
        const char* name;
        std::vector<Order> orders;
        std::vector<std::string> expected;
    };
    // A transaction time wins whenever it is present, even an empty one. No time is oldest and an
    // empty text comes next. Texts compare as unsigned bytes, so the high bytes sort after "z".
    // Equal times list keys ascending.
    const std::vector<Case> cases = {
        {"transaction time over issue time",
         {timed("a", "2024-05-01T10:00:00Z", "2024-05-01T12:00:00Z"),
          timed("b", std::nullopt, "2024-05-01T11:00:00Z")},
         {"b", "a"}},
        {"no time sorts last; empty transaction time does not fall back",
         {timed("none", std::nullopt), timed("empty", "", "2024-05-01T23:00:00Z"),
          timed("t", "2024-05-01T09:00:00Z")},
         {"t", "empty", "none"}},
        {"a prefix is older than the longer text",
         {timed("short", "2024-05-01T10:00"), timed("long", "2024-05-01T10:00:00Z")},
         {"long", "short"}},
        {"bytes compare unsigned",
         {timed("ascii", "z"), timed("high", "\xC3\xA9")},
         {"high", "ascii"}},
        {"equal times keep key order",
         {timed("b", "2024-05-01T10:00:00Z"), timed("c", "2024-05-01T10:00:00Z"),
          timed("a", "2024-05-01T10:00:00Z"), timed("n", "2024-05-02T00:00:00Z")},
         {"n", "a", "b", "c"}},
    };
    for (const Case& c : cases) {
        OrderHistory history;
        merge_order_history(history, c.orders);
        const std::vector<Order> rows = rows_of(history);
        EXPECT_EQ(keys_of(rows), c.expected) << c.name;
        for (std::size_t i = 0; i < rows.size(); ++i)
            EXPECT_EQ(history.row_of(order_key(rows[i])), i) << c.name;
        // The public orderings agree with the rows.
        for (std::size_t i = 1; i < rows.size(); ++i) {
            // Neither public comparator may put a later row before an earlier one.
            EXPECT_FALSE(order_time_desc(rows[i], rows[i - 1])) << c.name;
            EXPECT_FALSE(order_time_asc(rows[i - 1], rows[i])) << c.name;
        }
    }
}

// Each case is run newest first and compared both with plain_pnl and with figures worked by hand.
TEST(OrderHistory, RealizedPnlMatchesClosingFillsFirstInFirstOut) {
    const OptText none;
    struct Case {
        const char* name;
        std::vector<Order> rows;
        std::map<std::string, double> expected;
    };
    // For the first case, c2 sells 30 at 13 against the 30 left at 12, giving 30, and c3 finds no
    // lots, giving 0. The short lot gives (50 − 45) × 10 = 50. With shared lists, selling 15 at 15
    // against a long lot of 10 at 10 and a short lot of 10 at 20 gives 10 × 5 + 5 × (−5) = 25.
    // EXPIRED counts as final, and -10 is taken as 10.
    const std::vector<Case> cases = {
        {"partial lots, then used up",
         {fill("o1", "t1", "OPENING", "FILLED", "BUY", "AAPL", 10.0, 100),
          fill("o2", "t2", "OPENING", "FILLED", "BUY", "AAPL", 12.0, 50),
          fill("c1", "t3", "CLOSING", "FILLED", "SELL", "AAPL", 11.0, 120),
          fill("c2", "t4", "CLOSING", "FILLED", "SELL", "AAPL", 13.0, 30),
          fill("c3", "t5", "CLOSING", "FILLED", "SELL", "AAPL", 13.0, 5)},
         {{"c1", 80.0}, {"c2", 30.0}, {"c3", 0.0}}},
        {"short lot closed by a buy",
         {fill("o1", "t1", "OPENING", "FILLED", "SELL", "MSFT", 50.0, -10),
          fill("c1", "t2", "CLOSING", "COMPLETED", "BUY", "MSFT", 45.0, 10)},
         {{"c1", 50.0}}},
        {"lower-case buy counts as a sell",
         {fill("o1", "t1", "OPENING", "FILLED", "BUY", "X", 10.0, 10),
          fill("c1", "t2", "CLOSING", "FILLED", "buy", "X", 12.0, 10)},
         {{"c1", 20.0}}},
        {"instrument never opened gives no value",
         {fill("o1", "t1", "OPENING", "FILLED", "BUY", "X", 10.0, 10),
          fill("c1", "t2", "CLOSING", "FILLED", "SELL", "Y", 12.0, 10)},
         {}},
        {"working opening order adds no lot even when partly filled",
         {fill("o1", "t1", "OPENING", "PARTIALLY_FILLED", "BUY", "X", 10.0, 5),
          fill("c1", "t2", "CLOSING", "FILLED", "SELL", "X", 12.0, 5)},
         {}},
        {"opening fills that do not qualify",
         {fill("o1", "t1", "OPENING", "FILLED", "BUY", "X", std::nullopt, 5),
          fill("o2", "t1", "OPENING", "FILLED", "BUY", "X", 10.0, 0),
          fill("o3", "t1", "OPENING", "FILLED", "BUY", "", 10.0, 5),
          fill("o4", "t1", "opening", "FILLED", "BUY", "X", 10.0, 5),
          fill("c1", "t2", "CLOSING", "FILLED", "SELL", "X", 12.0, 5)},
         {}},
        {"closing fills that do not qualify leave the lots alone",
         {fill("o1", "t1", "OPENING", "FILLED", "BUY", "X", 10.0, 10),
          fill("", "t2", "CLOSING", "FILLED", "SELL", "X", 11.0, 10),
          fill("w", "t2", "CLOSING", "WORKING", "SELL", "X", 11.0, 10),
          fill("p", "t2", "CLOSING", "FILLED", "SELL", "X", std::nullopt, 10),
          fill("q", "t2", "CLOSING", "FILLED", "SELL", "X", 11.0, std::nullopt),
          fill("c1", "t3", "CLOSING", "EXPIRED", "SELL", "X", 12.0, -10)},
         {{"c1", 20.0}}},
        {"an order without time is the oldest",
         {fill("o1", "t1", "OPENING", "FILLED", "BUY", "X", 20.0, 10),
          fill("o0", none, "OPENING", "FILLED", "BUY", "X", 10.0, 10),
          fill("c1", "t2", "CLOSING", "FILLED", "SELL", "X", 15.0, 10)},
         {{"c1", 50.0}}},
        {"long and short lots share one list",
         {fill("o1", "t1", "OPENING", "FILLED", "BUY", "X", 10.0, 10),
          fill("o2", "t2", "OPENING", "FILLED", "SELL", "X", 20.0, -10),
          fill("c1", "t3", "CLOSING", "FILLED", "SELL", "X", 15.0, 15)},
         {{"c1", 25.0}}},
        {"a lot with 0.00005 left is removed",
         {fill("o1", "t1", "OPENING", "FILLED", "BUY", "X", 10.0, 1.00005),
          fill("c1", "t2", "CLOSING", "FILLED", "SELL", "X", 11.0, 1),
          fill("c2", "t3", "CLOSING", "FILLED", "SELL", "X", 20.0, 1)},
         {{"c1", 1.0}, {"c2", 0.0}}},
        {"a lot with exactly 0.0001 left stays",
         {fill("o1", "t1", "OPENING", "FILLED", "BUY", "X", 10.0, 0.0002),
          fill("c1", "t2", "CLOSING", "FILLED", "SELL", "X", 11.0, 0.0001),
          fill("c2", "t3", "CLOSING", "FILLED", "SELL", "X", 20.0, 1)},
         {{"c1", 0.0001}, {"c2", 0.001}}},
    };
    for (const Case& c : cases) {
        // Rows arrive newest first; the pass must reorder them itself.
        std::vector<Order> rows(c.rows.rbegin(), c.rows.rend());
        const RealizedPnl pnl = realized_pnl(rows);
        std::map<std::string, double> got = pnl_of(pnl);
        EXPECT_EQ(got, plain_pnl(rows)) << c.name;
        ASSERT_EQ(got.size(), c.expected.size()) << c.name;
        for (const auto& [key, value] : c.expected) {
            ASSERT_TRUE(got.count(key)) << c.name << ": " << key;
            // A tolerance is needed because figures such as 0.001 come from floating-point
            // arithmetic.
            EXPECT_NEAR(got[key], value, 1e-9) << c.name << ": " << key;
        }
    }
}

TEST(OrderHistory, RealizedPnlOverTheHistoryRows) {
    // Updates of one chain arrive over several merges; only the final
    // version of each order counts.
    OrderHistory history;
    merge_order_history(history, {fill("o1", "2024-05-01T14:00:00Z", "OPENING", "WORKING", "BUY", "X", 10.0, 40)});
    merge_order_history(history, {fill("o1", "2024-05-01T14:00:05Z", "OPENING", "FILLED", "BUY", "X", 10.0, 100),
                                  fill("c1", "2024-05-01T15:00:00Z", "CLOSING", "WORKING", "SELL", "X", 0.0, 0)});
    // Each later version replaces the earlier one, so only the filled 100 at 10 and the fill of 60
    // at 10.5 count: 60 × 0.5 = 30. The working close at price 0 leaves no trace.
    merge_order_history(history, {fill("c1", "2024-05-01T15:00:09Z", "CLOSING", "FILLED", "SELL", "X", 10.5, 60)});
    const std::vector<Order> rows = rows_of(history);
    // c1's later time puts it first.
    EXPECT_EQ(keys_of(rows), (std::vector<std::string>{"c1", "o1"}));
    const std::map<std::string, double> expected = {{"c1", 30.0}};
    EXPECT_EQ(realized_of(history), expected);
    EXPECT_EQ(pnl_of(realized_pnl(rows)), expected);
}

// Two opening fills at the same time: first in, first out follows the key
// order, as the rows show them.
TEST(OrderHistory, EqualTimesMatchInKeyOrder) {
    OrderHistory history;
    merge_order_history(history, {fill("b", "t1", "OPENING", "FILLED", "BUY", "X", 20.0, 10),
                                  fill("a", "t1", "OPENING", "FILLED", "BUY", "X", 10.0, 10),
                                  fill("c", "t2", "CLOSING", "FILLED", "SELL", "X", 15.0, 10)});
    // Key order puts a's lot of 10 at 10 first, so selling 10 at 15 gives (15 − 10) × 10 = 50, not
    // the −50 that b's lot would give.
    EXPECT_EQ(realized_of(history), (std::map<std::string, double>{{"c", 50.0}}));
    EXPECT_EQ(pnl_of(realized_pnl(rows_of(history))), (std::map<std::string, double>{{"c", 50.0}}));
}

// The rows and the P&L are kept up to date merge by merge: after every
// merge of a long random run of new orders, updates that move an order in
// time, fills, cancels and resent unchanged lists, they equal what a fresh
// copy-and-sort of the whole history gives.
TEST(OrderHistory, RowsAndPnlFollowEveryMerge) {
    // A fixed seed makes the run the same every time.
    std::mt19937 rng(20240501);
    const std::vector<std::string> statuses = {"WORKING", "FILLED", "CANCELLED", "PARTIALLY_FILLED"};
    const std::vector<std::string> effects = {"OPENING", "CLOSING"};
    const std::vector<std::string> sides = {"BUY", "SELL"};
    auto pick = [&](const auto& list) { return list[rng() % list.size()]; };
    auto random_order = [&](int key) {
        const int minute = static_cast<int>(rng() % 40);
        OptText time = fmt_time(minute);
        // About one order in ten has no time.
        if (rng() % 10 == 0) time = std::nullopt;
        // Keys drawn from 60 values recur, so later orders replace earlier ones with new times and
        // statuses. About one in eight has no instrument, and quantities from 0 to 3 include zero
        // fills.
        return fill("k" + std::to_string(key), time, pick(effects), pick(statuses), pick(sides),
                    rng() % 8 == 0 ? OptText() : OptText("S" + std::to_string(rng() % 3)),
                    10.0 + static_cast<double>(rng() % 5),
                    static_cast<double>(rng() % 4));
    };

    OrderHistory history;
    std::vector<Order> last_list;
    for (int step = 0; step < 400; ++step) {
        std::vector<Order> list;
        // Every seventh step resends the previous list unchanged.
        if (step % 7 == 6) {
            list = last_list;  // a list sent again unchanged
        } else {
            const int n = 1 + static_cast<int>(rng() % 4);
            for (int i = 0; i < n; ++i) list.push_back(random_order(static_cast<int>(rng() % 60)));
        }
        merge_order_history(history, list);
        last_list = list;

        // Figures are read only now and then, as frames would: changes pile
        // up between two reads.
        if (step % 3 != 0) continue;
        const std::vector<Order> expected = sorted_copy(history);
        ASSERT_EQ(keys_of(rows_of(history)), keys_of(expected)) << "step " << step;
        // The incremental rows and figures must equal a fresh recomputation over the whole
        // history.
        ASSERT_EQ(realized_of(history), plain_pnl(expected)) << "step " << step;
    }
    // More than 40 distinct keys show that the random keys spread widely.
    EXPECT_GT(history.size(), 40u);
    EXPECT_FALSE(realized_of(history).empty()) << "the run must reach closing fills";

    history.clear();
    EXPECT_TRUE(history.empty());
    EXPECT_FALSE(history.row_of("k1"));
    // After clear, a closing fill has no opening lot to match, so it produces no figure.
    merge_order_history(history, {fill("k1", "t1", "CLOSING", "FILLED", "SELL", "S0", 10.0, 1)});
    EXPECT_TRUE(realized_of(history).empty()) << "no lot survives a clear";
}

// A history moved into another (App is moved at start-up) keeps its rows.
TEST(OrderHistory, MovedHistoryKeepsItsRows) {
    OrderHistory history;
    merge_order_history(history, {timed("a", "2024-05-01T10:00:00Z"), timed("b", "2024-05-01T11:00:00Z")});
    // Move construction, then move assignment; the following merge checks that the moved-into
    // history still keeps its rows sorted.
    OrderHistory moved(std::move(history));
    OrderHistory assigned;
    assigned = std::move(moved);
    merge_order_history(assigned, {timed("c", "2024-05-01T12:00:00Z")});
    EXPECT_EQ(keys_of(rows_of(assigned)), (std::vector<std::string>{"c", "b", "a"}));
    // The oldest order, a, ends up at row 2.
    EXPECT_EQ(assigned.row_of("a"), 2u);
}

TEST(OrderHistory, WindowStartsAtLocalMidnight) {
    using namespace date;
    using namespace std::chrono_literals;
    using std::chrono::duration_cast;
    using std::chrono::microseconds;
    using std::chrono::milliseconds;
    using std::chrono::system_clock;
    struct Case {
        const char* name;
        const char* zone;
        sys_time<microseconds> now;
        std::optional<sys_seconds> from;  // none: 18 hours before now
    };
    // New York is UTC−5 in winter, so local midnight is 05:00 UTC, and UTC−4 in summer gives
    // 04:00. At 04:59:59 UTC it is still the previous local evening, so the window starts at the
    // previous day's 05:00.
    const std::vector<Case> cases = {
        {"winter afternoon", "America/New_York",
         sys_days{2024_y / January / 15} + 15h + 30min + 789456us, sys_days{2024_y / January / 15} + 5h},
        {"evening in New York is still the previous day", "America/New_York",
         sys_days{2024_y / January / 15} + 4h + 59min + 59s, sys_days{2024_y / January / 14} + 5h},
        {"exactly midnight", "America/New_York", sys_days{2024_y / January / 15} + 5h,
         sys_days{2024_y / January / 15} + 5h},
        {"summer", "America/New_York", sys_days{2024_y / July / 1} + 12h, sys_days{2024_y / July / 1} + 4h},
        {"spring forward, before the change", "America/New_York",
         sys_days{2024_y / March / 10} + 6h + 59min, sys_days{2024_y / March / 10} + 5h},
        {"spring forward, after the change", "America/New_York", sys_days{2024_y / March / 10} + 7h,
         sys_days{2024_y / March / 10} + 5h},
        {"fall back, after the change", "America/New_York", sys_days{2024_y / November / 3} + 12h,
         sys_days{2024_y / November / 3} + 4h},
        {"day after fall back", "America/New_York", sys_days{2024_y / November / 4} + 12h,
         sys_days{2024_y / November / 4} + 5h},
        // Havana turns its clocks back from 01:00 to 00:00: midnight happens twice.
        {"repeated midnight takes the earlier", "America/Havana", sys_days{2022_y / November / 6} + 12h,
         sys_days{2022_y / November / 6} + 4h},
        // Santiago jumps from 00:00 to 01:00: that day has no midnight.
        {"skipped midnight", "America/Santiago", sys_days{2022_y / September / 11} + 12h, std::nullopt},
        {"unknown zone", "Nowhere/Atlantis", sys_days{2024_y / January / 15} + 12h, std::nullopt},
    };
    for (const Case& c : cases) {
        // An unknown zone, or a day with no local midnight, falls back to a window of 18 hours.
        const auto [from, to] = order_history_window_at(system_clock::time_point(c.now.time_since_epoch()), c.zone);
        // to is now rounded down to milliseconds, so the 789456 microseconds in the first case
        // become 789 ms.
        EXPECT_EQ(to, date::floor<milliseconds>(c.now).time_since_epoch().count()) << c.name;
        const std::int64_t want =
            c.from ? duration_cast<milliseconds>(c.from->time_since_epoch()).count() : to - 64'800'000;
        EXPECT_EQ(from, want) << c.name;
    }
}

TEST(OrderHistory, WindowUsesTheSystemClock) {
    using namespace std::chrono;
    // Readings taken before and after the call bracket the time it used.
    const auto before = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    const auto [from, to] = order_history_window();
    const auto after = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    EXPECT_GE(to, before);
    EXPECT_LE(to, after);
    EXPECT_LE(from, to);
    // from is never more than 25 hours before to.
    EXPECT_LE(to - from, 25LL * 3600 * 1000);
}

}  // namespace
}  // namespace velquor
