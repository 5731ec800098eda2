#include "app/order_history_map.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>

#include <date/date.h>
#include <date/tz.h>
#include <ext/pb_ds/assoc_container.hpp>
#include <ext/pb_ds/tree_policy.hpp>

namespace velquor {
namespace {

constexpr std::int64_t kFallbackWindowMs = 18LL * 60 * 60 * 1000;
// A lot with less than this left is spent; float residue must not linger as
// a phantom lot that later closing fills would match against.
constexpr double kLotDust = 0.0001;

bool is_final_status(const OptText& status) {
    if (!status) return false;
    const std::string& s = *status;
    return s == "FILLED" || s == "COMPLETED" || s == "CANCELLED" || s == "CANCELED" ||
           s == "REJECTED" || s == "EXPIRED";
}

bool first_leg_effect_is(const Order& order, std::string_view effect) {
    if (!order.legs || order.legs->empty()) return false;
    const OptText& pe = order.legs->front().positionEffect;
    return pe && *pe == effect;
}

// Whether the P&L pass could take the order as an opening lot or a closing
// fill. A change between two versions that both fail this leaves every
// realised figure as it was.
bool may_count_for_pnl(const Order& o) {
    return o.averagePrice && is_final_status(o.status) &&
           (first_leg_effect_is(o, "OPENING") || first_leg_effect_is(o, "CLOSING"));
}

// An order with the key its P&L is filed under.
using KeyedOrder = std::pair<std::string_view, const Order*>;

struct Lot {
    double price;
    double quantity;
};

// First-in-first-out lots of one instrument; `head` skips spent lots so that
// taking from the front never shifts the vector.
struct LotQueue {
    std::vector<Lot> lots;
    std::size_t head = 0;
    bool empty() const { return head == lots.size(); }
};

RealizedPnl pnl_pass(const std::vector<KeyedOrder>& oldest_first) {
    // Keys view the instrument texts of the orders, which outlive this pass.
    std::unordered_map<std::string_view, LotQueue> lots_by_instrument;
    for (const KeyedOrder& k : oldest_first) {
        const Order& o = *k.second;
        if (!first_leg_effect_is(o, "OPENING") || !is_final_status(o.status)) continue;
        if (!o.averagePrice || !o.filledQuantity || *o.filledQuantity == 0.0) continue;
        if (!o.instrument || o.instrument->empty()) continue;
        lots_by_instrument[*o.instrument].lots.push_back(
            Lot{*o.averagePrice, std::fabs(*o.filledQuantity)});
    }

    RealizedPnl pnl;
    for (const KeyedOrder& k : oldest_first) {
        const Order& o = *k.second;
        if (!first_leg_effect_is(o, "CLOSING") || !is_final_status(o.status) || !o.averagePrice) {
            continue;
        }
        double remaining = std::fabs(o.filledQuantity.value_or(0.0));
        if (!(remaining > 0.0)) continue;
        const double close = *o.averagePrice;

        if (order_key(o).empty()) continue;
        auto found = lots_by_instrument.find(std::string_view(o.instrument ? *o.instrument : ""));
        if (found == lots_by_instrument.end()) continue;
        LotQueue& queue = found->second;

        const bool buy = o.side && *o.side == "BUY";
        double sum = 0.0;
        // Every turn either spends the front lot or the remaining quantity,
        // so the loop ends even with infinities or NaN in the data.
        while (remaining > 0.0 && !queue.empty()) {
            Lot& lot = queue.lots[queue.head];
            double take = std::min(remaining, lot.quantity);
            sum += buy ? (lot.price - close) * take : (close - lot.price) * take;
            lot.quantity -= take;
            remaining -= take;
            if (lot.quantity < kLotDust) ++queue.head;
        }
        pnl.insert_or_assign(k.first, sum);
    }
    return pnl;
}

// Newest first; equal times in key order, so that every frame shows them
// the same way.
struct NewestFirst {
    bool operator()(const OrderHistory::Map::value_type* a, const OrderHistory::Map::value_type* b) const {
        const std::string_view ta = order_time_key(a->second);
        const std::string_view tb = order_time_key(b->second);
        if (ta != tb) return tb < ta;
        return a->first < b->first;
    }
};

}  // namespace

// A balanced tree that also counts its nodes, so that row i and the row of
// an order are found in logarithmic time.
struct OrderHistory::Rows {
    __gnu_pbds::tree<const Map::value_type*, __gnu_pbds::null_type, NewestFirst, __gnu_pbds::rb_tree_tag,
                     __gnu_pbds::tree_order_statistics_node_update>
        tree;
};

OrderHistory::OrderHistory() : rows_(std::make_unique<Rows>()) {}
OrderHistory::~OrderHistory() = default;
OrderHistory::OrderHistory(OrderHistory&& other) noexcept
    : map_(std::move(other.map_)),
      rows_(std::exchange(other.rows_, std::make_unique<Rows>())),
      pnl_(std::move(other.pnl_)),
      pnl_stale_(std::exchange(other.pnl_stale_, false)) {
    other.map_.clear();
    other.pnl_.clear();
}
OrderHistory& OrderHistory::operator=(OrderHistory&& other) noexcept {
    if (this == &other) return *this;
    // The tree points into the map's nodes, which move along with it.
    map_ = std::move(other.map_);
    rows_ = std::exchange(other.rows_, std::make_unique<Rows>());
    pnl_ = std::move(other.pnl_);
    pnl_stale_ = std::exchange(other.pnl_stale_, false);
    other.map_.clear();
    other.pnl_.clear();
    return *this;
}

const Order& OrderHistory::at(std::string_view key) const {
    auto it = map_.find(key);
    if (it == map_.end()) throw std::out_of_range("no order under this key");
    return it->second;
}

void OrderHistory::insert_row(const Map::value_type& entry) { rows_->tree.insert(&entry); }
void OrderHistory::erase_row(const Map::value_type& entry) { rows_->tree.erase(&entry); }

void OrderHistory::merge(const std::vector<Order>& order_list) {
    for (const Order& order : order_list) {
        std::string_view key = order_key(order);
        if (key.empty()) continue;
        auto it = map_.find(key);
        if (it == map_.end()) {
            it = map_.emplace(std::string(key), order).first;
            insert_row(*it);
            if (may_count_for_pnl(order)) pnl_stale_ = true;
            continue;
        }
        Order& kept = it->second;
        // Back-ends resend whole lists: most of their orders are unchanged.
        if (kept == order) continue;
        if (may_count_for_pnl(kept) || may_count_for_pnl(order)) pnl_stale_ = true;
        // The row moves only when its time does; the tree must not see the
        // new time before the old position is gone.
        if (order_time_key(kept) == order_time_key(order)) {
            kept = order;
        } else {
            erase_row(*it);
            kept = order;
            insert_row(*it);
        }
    }
}

bool OrderHistory::emplace(std::string key, Order order) {
    auto [it, added] = map_.emplace(std::move(key), std::move(order));
    if (!added) return false;
    insert_row(*it);
    if (may_count_for_pnl(it->second)) pnl_stale_ = true;
    return true;
}

void OrderHistory::clear() {
    rows_->tree.clear();
    map_.clear();
    pnl_.clear();
    pnl_stale_ = false;
}

const OrderHistory::Map::value_type& OrderHistory::row_entry(std::size_t i) const {
    return **rows_->tree.find_by_order(i);
}

std::optional<std::size_t> OrderHistory::row_of(std::string_view key) const {
    auto it = map_.find(key);
    if (it == map_.end()) return std::nullopt;
    return rows_->tree.order_of_key(&*it);
}

const RealizedPnl& OrderHistory::realized_pnl() const {
    if (!pnl_stale_) return pnl_;
    // Oldest first: the rows backwards, with each run of equal times turned
    // back into key order.
    std::vector<KeyedOrder> oldest_first;
    oldest_first.reserve(map_.size());
    for (auto it = rows_->tree.end(); it != rows_->tree.begin();) {
        --it;
        oldest_first.emplace_back((*it)->first, &(*it)->second);
    }
    for (auto run = oldest_first.begin(); run != oldest_first.end();) {
        const std::string_view time = order_time_key(*run->second);
        auto next = std::find_if(run, oldest_first.end(),
                                 [&](const KeyedOrder& k) { return order_time_key(*k.second) != time; });
        std::reverse(run, next);
        run = next;
    }
    pnl_ = pnl_pass(oldest_first);
    pnl_stale_ = false;
    return pnl_;
}

std::string_view order_key(const Order& order) {
    if (order.orderChainId) return *order.orderChainId;
    if (order.orderId) return *order.orderId;
    return {};
}

std::string_view order_time_key(const Order& order) {
    if (order.transactionTime) return *order.transactionTime;
    if (order.issueTime) return *order.issueTime;
    return {};
}

// std::string_view compares through char_traits<char>, which orders bytes as
// unsigned char with a prefix first.
bool order_time_desc(const Order& a, const Order& b) {
    return order_time_key(b) < order_time_key(a);
}

bool order_time_asc(const Order& a, const Order& b) {
    return order_time_key(a) < order_time_key(b);
}

void merge_order_history(OrderHistory& history, const std::vector<Order>& order_list) {
    history.merge(order_list);
}

RealizedPnl realized_pnl(const std::vector<Order>& rows) {
    std::vector<KeyedOrder> oldest_first;
    oldest_first.reserve(rows.size());
    for (const Order& order : rows) oldest_first.emplace_back(order_key(order), &order);
    std::stable_sort(oldest_first.begin(), oldest_first.end(), [](const KeyedOrder& a, const KeyedOrder& b) {
        const std::string_view ta = order_time_key(*a.second);
        const std::string_view tb = order_time_key(*b.second);
        if (ta != tb) return ta < tb;
        return a.first < b.first;
    });
    return pnl_pass(oldest_first);
}

std::pair<std::int64_t, std::int64_t> order_history_window_at(
    std::chrono::system_clock::time_point now, std::string_view zone_name) {
    using namespace std::chrono;
    const std::int64_t to = floor<milliseconds>(now).time_since_epoch().count();
    const std::int64_t fallback = to - kFallbackWindowMs;

    const date::time_zone* zone = nullptr;
    try {
        zone = date::locate_zone(zone_name);
    } catch (const std::exception&) {
        // No time-zone data for the zone: the window still covers a session.
        return {fallback, to};
    }

    const date::sys_seconds now_s = floor<seconds>(now);
    const date::local_days day = date::floor<date::days>(zone->to_local(now_s));
    const date::local_info info = zone->get_info(day);
    auto midnight = [&](const date::sys_info& si) {
        return date::sys_seconds{day.time_since_epoch() - si.offset};
    };

    date::sys_seconds from;
    switch (info.result) {
        case date::local_info::unique:
            from = midnight(info.first);
            break;
        case date::local_info::ambiguous:
            from = std::min(midnight(info.first), midnight(info.second));
            break;
        default:  // nonexistent: the clocks skipped this midnight
            return {fallback, to};
    }
    return {duration_cast<milliseconds>(from.time_since_epoch()).count(), to};
}

std::pair<std::int64_t, std::int64_t> order_history_window() {
    return order_history_window_at(std::chrono::system_clock::now());
}

}  // namespace velquor
