#include "app/pending_row_actions.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "velquor/model/json_read.hpp"
#include "velquor/model/order_status.hpp"

namespace velquor {
namespace {

using Clock = std::chrono::steady_clock;

const PendingClose* pending_close_of(const App& app, const Position& position) {
    for (const PendingClose& close : app.pending_rows.closes)
        if (close.anchor.matches(position)) return &close;
    return nullptr;
}

// Sent, or perhaps sent: only a plain refusal says the server did nothing.
bool may_have_gone_through(const Result<std::string>& answer) {
    return answer.has_value() || answer.error().outcome_unknown();
}

const Position* position_at(const std::vector<Position>& list, const PositionAnchor& anchor) {
    for (const Position& p : list)
        if (anchor.matches(p)) return &p;
    return nullptr;
}

// The rows an orders event of the state's account merges into: while a
// switch away is pending, those held back for a switch back.
const OrderHistory& followed_rows(const App& app) {
    return app.switched_away_from ? app.held_history : app.order_history;
}

// An order of `symbol` that the history does not hold yet.
bool brings_new_order_of(const OrderHistory& rows, const events::Orders& orders, const std::string& symbol) {
    return std::any_of(orders.orders.begin(), orders.orders.end(), [&](const Order& o) {
        const std::string_view key = order_key(o);
        return o.instrument == symbol && !key.empty() && rows.count(key) == 0;
    });
}

// Final, and not by a fill: rejected, cancelled or expired with nothing filled.
bool ended_unfilled(const Order& o) {
    return is_final_status(o.status) && o.status != "FILLED" && o.status != "COMPLETED" &&
           o.filledQuantity.value_or(0.0) == 0.0;
}

// An order a whole close of `close.sent_on` would make: the symbol, the other
// side, the position's whole quantity.
bool fits_close(const PendingClose& close, const Order& o) {
    const double held = close.sent_on.quantity.value_or(0.0);
    const std::string_view closing_side = held < 0 ? "BUY" : "SELL";
    return o.instrument == close.symbol && o.side == closing_side && o.quantity &&
           std::abs(*o.quantity) == std::abs(held);
}

bool is_own_order(const PendingClose& close, const Order& o) {
    if (close.own_order.empty()) return false;
    if (close.own_order_named) return o.orderId == close.own_order || o.orderChainId == close.own_order;
    return order_key(o) == close.own_order;
}

// Whether the orders of one event show the close's own order ended with
// nothing filled: the server's answer to the close, which leaves the
// position as it was. Learns which order is its own on the way; `rows` is
// the history as it was before this event.
bool came_to_nothing(PendingClose& close, const OrderHistory& rows, const std::vector<Order>& orders) {
    for (const Order& o : orders) {
        if (close.own_order.empty() && fits_close(close, o)) {
            const std::string_view key = order_key(o);
            if (!key.empty() && rows.count(key) == 0) close.own_order = key;
        }
        if (is_own_order(close, o) && ended_unfilled(o)) return true;
    }
    return false;
}

bool is_working_status(const OptText& status) { return status == "WORKING" || status == "PENDING"; }

// Whether an update of the cancel's order ends its wait. An answered cancel:
// any. One without a readable answer: only one that tells how the cancel
// ended, the order final, or working again after it showed the cancel under
// way (refused). A working update before that may be older than the cancel,
// and a "pending cancel" one, early or late, tells nothing of the end.
bool ends_cancel(PendingCancel& cancel, const Order& o) {
    if (cancel.answered || is_final_status(o.status)) return true;
    if (!o.status) return false;
    if (is_working_status(o.status)) return cancel.under_way;
    cancel.under_way = true;
    return false;
}

// The order an accepted request's answer names, e.g. {"orderId":"50010"};
// empty when it names none.
std::string order_named_by(const Result<std::string>& answer) {
    if (!answer) return {};
    const auto body = nlohmann::json::parse(*answer, nullptr, false);
    if (!body.is_object()) return {};
    for (const char* field : {"orderChainId", "orderId"}) {
        const auto it = body.find(field);
        if (it == body.end() || !(it->is_string() || it->is_number_integer() || it->is_number_unsigned())) continue;
        if (auto id = string_or_number(*it); id && !id->empty()) return std::move(*id);
    }
    return {};
}

}  // namespace

void drop_overdue_row_marks(App& app) {
    const auto oldest = Clock::now() - app.timings.row_update_wait;
    auto& pending = app.pending_rows;
    std::erase_if(pending.closes, [&](const PendingClose& close) { return close.since <= oldest; });
    std::erase_if(pending.cancels, [&](const PendingCancel& cancel) { return cancel.since <= oldest; });
}

bool refuse_close_while_pending(App& app, const Position& position) {
    drop_overdue_row_marks(app);
    const PendingClose* pending = pending_close_of(app, position);
    if (!pending) return false;
    app.status = fmt::format("{} of {} sent — waiting for the server",
                             pending->kind == CloseKind::Half ? "Close ½" : "Close", pending->symbol);
    return true;
}

bool refuse_cancel_while_pending(App& app, std::string_view order_key) {
    drop_overdue_row_marks(app);
    const auto& cancels = app.pending_rows.cancels;
    if (std::none_of(cancels.begin(), cancels.end(), [&](const PendingCancel& c) { return c.order_key == order_key; }))
        return false;
    app.status = fmt::format("Cancel of {} sent — waiting for the server", order_key);
    return true;
}

void note_close_sent(App& app, const Position& position, std::string symbol, CloseKind kind,
                     const Result<std::string>& answer) {
    if (!may_have_gone_through(answer) || pending_close_of(app, position)) return;
    auto anchor = position_anchor(position);
    if (!anchor) return;  // nothing would find the row again
    PendingClose close{std::move(*anchor), position, std::move(symbol), kind, Clock::now(), {}, false};
    if (kind == CloseKind::Whole) {
        close.own_order = order_named_by(answer);
        close.own_order_named = !close.own_order.empty();
    }
    app.pending_rows.closes.push_back(std::move(close));
}

void note_cancel_sent(App& app, std::string order_key, const Result<std::string>& answer) {
    auto& pending = app.pending_rows;
    if (!may_have_gone_through(answer) ||
        std::any_of(pending.cancels.begin(), pending.cancels.end(),
                    [&](const PendingCancel& c) { return c.order_key == order_key; }))
        return;
    pending.cancels.push_back(PendingCancel{std::move(order_key), Clock::now(), answer.has_value(), false});
}

void settle_pending_by_event(App& app, const BrokerEvent& event) {
    auto& pending = app.pending_rows;
    const auto* orders = std::get_if<events::Orders>(&event);
    if (!orders || (pending.cancels.empty() && pending.closes.empty())) return;
    std::erase_if(pending.cancels, [&](PendingCancel& cancel) {
        for (const Order& o : orders->orders)
            if (order_key(o) == cancel.order_key && ends_cancel(cancel, o)) return true;
        return false;
    });
    // Only the account's own list says what became of its closes.
    if (!orders_reach_order_list(app.state, orders->account_id)) return;
    const OrderHistory& rows = followed_rows(app);
    std::erase_if(pending.closes, [&](PendingClose& close) {
        if (close.kind == CloseKind::Half) return brings_new_order_of(rows, *orders, close.symbol);
        return came_to_nothing(close, rows, orders->orders);
    });
}

void settle_pending_rows(App& app) {
    auto& pending = app.pending_rows;
    std::erase_if(pending.closes, [&](const PendingClose& close) {
        const Position* now = position_at(app.state.position_list, close.anchor);
        return !now || *now != close.sent_on;
    });
    std::erase_if(pending.cancels,
                  [&](const PendingCancel& cancel) { return app.order_history.count(cancel.order_key) == 0; });
}

void clear_pending_row_actions(App& app) { app.pending_rows = PendingRowActions{}; }

}  // namespace velquor
