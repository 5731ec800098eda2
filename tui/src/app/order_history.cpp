#include "app/order_history.hpp"

#include <algorithm>
#include <cmath>
#include <exception>

#include <date/date.h>
#include <date/tz.h>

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

// Time key and the order it belongs to; sorting these instead of whole
// orders keeps a frame's sorts down to moving two words per element.
using TimedOrder = std::pair<std::string_view, const Order*>;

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

}  // namespace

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
    for (const Order& order : order_list) {
        std::string_view key = order_key(order);
        if (key.empty()) continue;
        auto it = history.find(key);
        if (it != history.end()) {
            it->second = order;
        } else {
            history.emplace(std::string(key), order);
        }
    }
}

std::vector<const Order*> sorted_order_refs(const OrderHistory& history) {
    std::vector<TimedOrder> timed;
    timed.reserve(history.size());
    for (const auto& entry : history) timed.emplace_back(order_time_key(entry.second), &entry.second);
    std::stable_sort(timed.begin(), timed.end(),
                     [](const TimedOrder& a, const TimedOrder& b) { return b.first < a.first; });

    std::vector<const Order*> refs;
    refs.reserve(timed.size());
    for (const TimedOrder& t : timed) refs.push_back(t.second);
    return refs;
}

std::vector<Order> sorted_order_rows(const OrderHistory& history) {
    std::vector<Order> rows;
    rows.reserve(history.size());
    for (const Order* order : sorted_order_refs(history)) rows.push_back(*order);
    return rows;
}

RealizedPnl realized_pnl(const std::vector<Order>& rows) {
    std::vector<TimedOrder> oldest_first;
    oldest_first.reserve(rows.size());
    for (const Order& order : rows) oldest_first.emplace_back(order_time_key(order), &order);
    std::stable_sort(oldest_first.begin(), oldest_first.end(),
                     [](const TimedOrder& a, const TimedOrder& b) { return a.first < b.first; });

    // Keys view the instrument texts of `rows`, which outlive this pass.
    std::unordered_map<std::string_view, LotQueue> lots_by_instrument;
    for (const TimedOrder& t : oldest_first) {
        const Order& o = *t.second;
        if (!first_leg_effect_is(o, "OPENING") || !is_final_status(o.status)) continue;
        if (!o.averagePrice || !o.filledQuantity || *o.filledQuantity == 0.0) continue;
        if (!o.instrument || o.instrument->empty()) continue;
        lots_by_instrument[*o.instrument].lots.push_back(
            Lot{*o.averagePrice, std::fabs(*o.filledQuantity)});
    }

    RealizedPnl pnl;
    for (const TimedOrder& t : oldest_first) {
        const Order& o = *t.second;
        if (!first_leg_effect_is(o, "CLOSING") || !is_final_status(o.status) || !o.averagePrice) {
            continue;
        }
        double remaining = std::fabs(o.filledQuantity.value_or(0.0));
        if (!(remaining > 0.0)) continue;
        const double close = *o.averagePrice;

        std::string_view key = order_key(o);
        if (key.empty()) continue;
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
        pnl.insert_or_assign(std::string(key), sum);
    }
    return pnl;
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
