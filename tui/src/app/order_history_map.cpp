#include "app/order_history_map.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>

#include <date/date.h>
#include <date/tz.h>
#include <ext/pb_ds/assoc_container.hpp>
#include <ext/pb_ds/tree_policy.hpp>

#include "velquor/model/order_status.hpp"

namespace velquor {
namespace {

constexpr std::int64_t kFallbackWindowMs = 18LL * 60 * 60 * 1000;
// A lot with less than this left is spent; float residue must not linger as
// a phantom lot that later closing fills would match against.
constexpr double kLotDust = 0.0001;

bool first_leg_effect_is(const Order& order, std::string_view effect) {
    if (!order.legs || order.legs->empty()) return false;
    const OptText& pe = order.legs->front().positionEffect;
    return pe && *pe == effect;
}

// What the P&L pass takes from one order: an opening lot or a closing fill.
// The views point into the order and its key, which outlive the input.
struct PnlInput {
    std::string_view time;
    std::string_view key;
    bool opening;
    bool buy;
    double price;
    double quantity;  // positive
    std::optional<double> realized = std::nullopt;  // a closing fill's, once matched
};

// Oldest first; equal times in key order, as the rows show them.
struct OldestFirst {
    bool operator()(const PnlInput& a, const PnlInput& b) const {
        if (a.time != b.time) return a.time < b.time;
        return a.key < b.key;
    }
};

// The order's part in the P&L pass, filed under `key`; none when the pass
// would skip it both as an opening and as a closing.
std::optional<PnlInput> pnl_input(const Order& o, std::string_view key) {
    if (!o.averagePrice || !is_final_status(o.status)) return std::nullopt;
    if (first_leg_effect_is(o, "OPENING")) {
        if (!o.filledQuantity || *o.filledQuantity == 0.0) return std::nullopt;
        if (!o.instrument || o.instrument->empty()) return std::nullopt;
        return PnlInput{order_time_key(o), key, true, false, *o.averagePrice, std::fabs(*o.filledQuantity)};
    }
    if (first_leg_effect_is(o, "CLOSING")) {
        const double remaining = std::fabs(o.filledQuantity.value_or(0.0));
        if (!(remaining > 0.0) || order_key(o).empty()) return std::nullopt;
        const bool buy = o.side && *o.side == "BUY";
        return PnlInput{order_time_key(o), key, false, buy, *o.averagePrice, remaining};
    }
    return std::nullopt;
}

std::string_view instrument_of(const Order& o) { return o.instrument ? std::string_view(*o.instrument) : ""; }

struct Lot {
    double price;
    double quantity;
};

// Lots only meet closing fills of their own instrument, so each instrument
// is matched on its own, and only when a figure of an instrument that
// changed is read. Each instrument keeps its inputs oldest first in one
// array: matching walks memory in order.
class PnlBooks {
public:
    void add(std::string_view instrument, const PnlInput& in) {
        auto it = books_.find(instrument);
        if (it == books_.end()) it = books_.emplace(std::string(instrument), Book{}).first;
        auto& inputs = it->second.inputs;
        inputs.insert(std::upper_bound(inputs.begin(), inputs.end(), in, OldestFirst{}), in);
        it->second.stale = true;
    }

    void remove(std::string_view instrument, const PnlInput& in) {
        auto it = books_.find(instrument);
        if (it == books_.end()) return;
        if (auto at = find(it->second, in); at != it->second.inputs.end()) it->second.inputs.erase(at);
        it->second.stale = true;
    }

    // The realised P&L of the closing fill `in` (as pnl_input gives it).
    std::optional<double> realized(std::string_view instrument, const PnlInput& in) {
        auto it = books_.find(instrument);
        if (it == books_.end()) return std::nullopt;
        Book& book = it->second;
        if (book.stale) match(book);
        auto at = find(book, in);
        return at == book.inputs.end() ? std::nullopt : at->realized;
    }

    // Every closing fill with a figure, as `f(key, value)`.
    template <class F>
    void for_each_realized(F&& f) {
        for (auto& [instrument, book] : books_) {
            if (book.stale) match(book);
            for (const PnlInput& in : book.inputs)
                if (in.realized) f(in.key, *in.realized);
        }
    }

private:
    struct Book {
        std::vector<PnlInput> inputs;  // oldest first
        bool stale = false;
    };

    // The input of the same order: equal in order and filed under the same
    // key text (not only an equal one).
    static std::vector<PnlInput>::iterator find(Book& book, const PnlInput& in) {
        auto [at, end] = std::equal_range(book.inputs.begin(), book.inputs.end(), in, OldestFirst{});
        for (; at != end; ++at)
            if (at->key.data() == in.key.data()) return at;
        return book.inputs.end();
    }

    // Every opening lot first, oldest first; then every closing fill, oldest
    // first, takes from the front lots.
    void match(Book& book) {
        book.stale = false;
        lots_.clear();
        for (const PnlInput& in : book.inputs)
            if (in.opening) lots_.push_back(Lot{in.price, in.quantity});
        // An instrument that never opened a lot gives its closing fills no
        // value at all; one whose lots are used up gives them 0.
        const bool any_lot = !lots_.empty();
        std::size_t head = 0;
        for (PnlInput& in : book.inputs) {
            if (in.opening) continue;
            if (!any_lot) {
                in.realized.reset();
                continue;
            }
            double remaining = in.quantity;
            double sum = 0.0;
            // Every turn either spends the front lot or the remaining
            // quantity, so the loop ends even with infinities or NaN.
            while (remaining > 0.0 && head < lots_.size()) {
                Lot& lot = lots_[head];
                const double take = std::min(remaining, lot.quantity);
                sum += in.buy ? (lot.price - in.price) * take : (in.price - lot.price) * take;
                lot.quantity -= take;
                remaining -= take;
                if (lot.quantity < kLotDust) ++head;
            }
            in.realized = sum;
        }
    }

    std::map<std::string, Book, std::less<>> books_;
    std::vector<Lot> lots_;  // scratch, kept to spare allocations
};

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

struct OrderHistory::Index {
    // A balanced tree that also counts its nodes, so that row i and the row
    // of an order are found in logarithmic time.
    __gnu_pbds::tree<const Map::value_type*, __gnu_pbds::null_type, NewestFirst, __gnu_pbds::rb_tree_tag,
                     __gnu_pbds::tree_order_statistics_node_update>
        rows;
    PnlBooks books;
};

OrderHistory::OrderHistory() = default;
OrderHistory::~OrderHistory() = default;
// The index points into the map's nodes, which move along with the map.
OrderHistory::OrderHistory(OrderHistory&& other) noexcept
    : map_(std::move(other.map_)), index_(std::move(other.index_)) {
    other.map_.clear();
}
OrderHistory& OrderHistory::operator=(OrderHistory&& other) noexcept {
    if (this == &other) return *this;
    map_ = std::move(other.map_);
    index_ = std::move(other.index_);
    other.map_.clear();
    return *this;
}

OrderHistory::Index& OrderHistory::index() {
    if (!index_) index_ = std::make_unique<Index>();
    return *index_;
}

const Order& OrderHistory::at(std::string_view key) const {
    auto it = map_.find(key);
    if (it == map_.end()) throw std::out_of_range("no order under this key");
    return it->second;
}

void OrderHistory::add_entry(const Map::value_type& entry) {
    Index& ix = index();
    ix.rows.insert(&entry);
    if (auto in = pnl_input(entry.second, entry.first)) ix.books.add(instrument_of(entry.second), *in);
}

// Before the entry's order changes: both indexes compare by its old values.
void OrderHistory::remove_entry(const Map::value_type& entry) {
    Index& ix = index();
    ix.rows.erase(&entry);
    if (auto in = pnl_input(entry.second, entry.first)) ix.books.remove(instrument_of(entry.second), *in);
}

void OrderHistory::merge(const std::vector<Order>& order_list) {
    for (const Order& order : order_list) {
        std::string_view key = order_key(order);
        if (key.empty()) continue;
        auto it = map_.find(key);
        if (it == map_.end()) {
            add_entry(*map_.emplace(std::string(key), order).first);
            continue;
        }
        // Back-ends resend whole lists: most of their orders are unchanged.
        if (it->second == order) continue;
        Order update = order;  // copied first: a failed copy leaves the indexes whole
        remove_entry(*it);
        it->second = std::move(update);
        add_entry(*it);
    }
}

bool OrderHistory::emplace(std::string key, Order order) {
    auto [it, added] = map_.emplace(std::move(key), std::move(order));
    if (added) add_entry(*it);
    return added;
}

void OrderHistory::clear() {
    index_.reset();
    map_.clear();
}

const OrderHistory::Map::value_type& OrderHistory::row_entry(std::size_t i) const {
    return **index_->rows.find_by_order(i);
}

std::optional<std::size_t> OrderHistory::row_of(std::string_view key) const {
    auto it = map_.find(key);
    if (it == map_.end()) return std::nullopt;
    return index_->rows.order_of_key(&*it);
}

std::optional<double> OrderHistory::realized(const Map::value_type& entry) const {
    const auto in = pnl_input(entry.second, entry.first);
    if (!index_ || !in || in->opening) return std::nullopt;
    return index_->books.realized(instrument_of(entry.second), *in);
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
    PnlBooks books;
    for (const Order& order : rows)
        if (auto in = pnl_input(order, order_key(order))) books.add(instrument_of(order), *in);
    RealizedPnl pnl;
    books.for_each_realized([&](std::string_view key, double value) { pnl.insert_or_assign(key, value); });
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
