#include "app/pending_row_actions.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "app/app.hpp"

namespace velquor {
namespace {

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

// An order of `symbol` that the history does not hold yet.
bool brings_new_order_of(const App& app, const events::Orders& orders, const std::string& symbol) {
    return std::any_of(orders.orders.begin(), orders.orders.end(), [&](const Order& o) {
        const std::string_view key = order_key(o);
        return o.instrument == symbol && !key.empty() && app.order_history.count(key) == 0;
    });
}

}  // namespace

bool refuse_close_while_pending(App& app, const Position& position) {
    const PendingClose* pending = pending_close_of(app, position);
    if (!pending) return false;
    app.status = fmt::format("{} of {} sent — waiting for the server",
                             pending->kind == CloseKind::Half ? "Close ½" : "Close", pending->symbol);
    return true;
}

bool refuse_cancel_while_pending(App& app, std::string_view order_key) {
    const auto& cancels = app.pending_rows.cancels;
    if (std::find(cancels.begin(), cancels.end(), order_key) == cancels.end()) return false;
    app.status = fmt::format("Cancel of {} sent — waiting for the server", order_key);
    return true;
}

void note_close_sent(App& app, const Position& position, std::string symbol, CloseKind kind,
                     const Result<std::string>& answer) {
    if (!may_have_gone_through(answer) || pending_close_of(app, position)) return;
    auto anchor = position_anchor(position);
    if (!anchor) return;  // nothing would find the row again
    app.pending_rows.closes.push_back(PendingClose{std::move(*anchor), position, std::move(symbol), kind});
}

void note_cancel_sent(App& app, std::string order_key, const Result<std::string>& answer) {
    auto& cancels = app.pending_rows.cancels;
    if (!may_have_gone_through(answer) || std::find(cancels.begin(), cancels.end(), order_key) != cancels.end())
        return;
    cancels.push_back(std::move(order_key));
}

void settle_pending_by_event(App& app, const BrokerEvent& event) {
    const auto* orders = std::get_if<events::Orders>(&event);
    if (!orders) return;
    auto& pending = app.pending_rows;
    std::erase_if(pending.cancels, [&](const std::string& key) {
        return std::any_of(orders->orders.begin(), orders->orders.end(),
                           [&](const Order& o) { return order_key(o) == key; });
    });
    std::erase_if(pending.closes, [&](const PendingClose& close) {
        return close.kind == CloseKind::Half && brings_new_order_of(app, *orders, close.symbol);
    });
}

void settle_pending_rows(App& app) {
    auto& pending = app.pending_rows;
    std::erase_if(pending.closes, [&](const PendingClose& close) {
        const Position* now = position_at(app.state.position_list, close.anchor);
        return !now || *now != close.sent_on;
    });
    std::erase_if(pending.cancels, [&](const std::string& key) { return app.order_history.count(key) == 0; });
}

void clear_pending_row_actions(App& app) { app.pending_rows = {}; }

}  // namespace velquor
