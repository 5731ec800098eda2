#include "app/pending_row_actions.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "app/app.hpp"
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

// Marks whose row has waited its longest go: the next key sends again.
void drop_overdue_marks(App& app) {
    const auto oldest = Clock::now() - app.timings.row_update_wait;
    auto& pending = app.pending_rows;
    std::erase_if(pending.closes, [&](const PendingClose& close) { return close.since <= oldest; });
    std::erase_if(pending.cancels, [&](const PendingCancel& cancel) { return cancel.since <= oldest; });
}

const Position* position_at(const std::vector<Position>& list, const PositionAnchor& anchor) {
    for (const Position& p : list)
        if (anchor.matches(p)) return &p;
    return nullptr;
}

// An order of `symbol` that the history does not hold yet.
bool brings_new_order_of(const App& app, const events::Orders& orders, const std::string& symbol) {
    return std::any_of(orders.orders.begin(), orders.orders.end(), [&](const Order& o) {
        const std::string_view key = order_key(o);
        return o.instrument == symbol && !key.empty() && app.order_history.count(key) == 0;
    });
}

// Final, and not by a fill: rejected, cancelled or expired with nothing filled.
bool ended_unfilled(const Order& o) {
    return is_final_status(o.status) && o.status != "FILLED" && o.status != "COMPLETED" &&
           o.filledQuantity.value_or(0.0) == 0.0;
}

// The close's own order as the orders table shows it, ended with nothing
// filled: the server's answer to the close, which leaves the position as it
// was.
bool close_came_to_nothing(const App& app, const PendingClose& close) {
    if (close.kind != CloseKind::Whole) return false;
    const double held = close.sent_on.quantity.value_or(0.0);
    const std::string_view closing_side = held < 0 ? "BUY" : "SELL";
    const auto& before = close.orders_before;
    return std::any_of(app.order_history.begin(), app.order_history.end(), [&](const auto& row) {
        const auto& [key, shown] = row;
        return std::find(before.begin(), before.end(), key) == before.end() && shown.instrument == close.symbol &&
               shown.side == closing_side && shown.quantity && std::abs(*shown.quantity) == std::abs(held) &&
               ended_unfilled(shown);
    });
}

std::vector<std::string> orders_of_symbol(const App& app, const std::string& symbol) {
    std::vector<std::string> keys;
    for (const auto& [key, o] : app.order_history)
        if (o.instrument == symbol) keys.push_back(key);
    return keys;
}

}  // namespace

bool refuse_close_while_pending(App& app, const Position& position) {
    drop_overdue_marks(app);
    const PendingClose* pending = pending_close_of(app, position);
    if (!pending) return false;
    app.status = fmt::format("{} of {} sent — waiting for the server",
                             pending->kind == CloseKind::Half ? "Close ½" : "Close", pending->symbol);
    return true;
}

bool refuse_cancel_while_pending(App& app, std::string_view order_key) {
    drop_overdue_marks(app);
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
    auto before = orders_of_symbol(app, symbol);
    app.pending_rows.closes.push_back(
        PendingClose{std::move(*anchor), position, std::move(symbol), kind, Clock::now(), std::move(before)});
}

void note_cancel_sent(App& app, std::string order_key, const Result<std::string>& answer) {
    auto& cancels = app.pending_rows.cancels;
    if (!may_have_gone_through(answer) ||
        std::any_of(cancels.begin(), cancels.end(), [&](const PendingCancel& c) { return c.order_key == order_key; }))
        return;
    cancels.push_back(PendingCancel{std::move(order_key), Clock::now()});
}

void settle_pending_by_event(App& app, const BrokerEvent& event) {
    const auto* orders = std::get_if<events::Orders>(&event);
    if (!orders) return;
    auto& pending = app.pending_rows;
    std::erase_if(pending.cancels, [&](const PendingCancel& cancel) {
        return std::any_of(orders->orders.begin(), orders->orders.end(),
                           [&](const Order& o) { return order_key(o) == cancel.order_key; });
    });
    std::erase_if(pending.closes, [&](const PendingClose& close) {
        return close.kind == CloseKind::Half && brings_new_order_of(app, *orders, close.symbol);
    });
}

void settle_pending_rows(App& app) {
    auto& pending = app.pending_rows;
    std::erase_if(pending.closes, [&](const PendingClose& close) {
        const Position* now = position_at(app.state.position_list, close.anchor);
        return !now || *now != close.sent_on || close_came_to_nothing(app, close);
    });
    std::erase_if(pending.cancels,
                  [&](const PendingCancel& cancel) { return app.order_history.count(cancel.order_key) == 0; });
}

void clear_pending_row_actions(App& app) { app.pending_rows = {}; }

}  // namespace velquor
