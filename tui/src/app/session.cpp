#include "app/session.hpp"

#include <utility>
#include <vector>

#include <fmt/format.h>

#include "app/debug_log.hpp"

namespace velquor {

void poll_connect(App& app) {
    if (!app.connect_rx) return;
    auto got = app.connect_rx->try_recv();
    switch (got.status) {
        case RecvStatus::Empty:
            return;
        case RecvStatus::Disconnected:
            app.status = "Connection thread died";
            break;
        case RecvStatus::Value:
            if (!got.value->has_value()) {
                std::string text = got.value->error().display();
                app.status = "Connection failed: " + text;
                debug_log_line("connection failed: {}", text);
                break;
            }
            app.connecting = false;
            app.connect_rx.reset();
            install_connection(app, std::move(**got.value));
            return;
    }
    app.connecting = false;
    app.connect_rx.reset();
}

namespace {

void start_order_journal(App& app) {
    if (!app.start_journal) return;
    auto logger = app.start_journal();
    if (!logger) {
        debug_log_line("order logger failed: {}", logger.error());
        return;
    }
    app.journal.emplace(std::move(logger->journal));
    app.journal_exit.emplace(std::move(logger->exit));
}

// Whether apply_event would put these orders into the state's order list:
// without a current account only orders of no account get there.
bool reaches_order_list(const TradingState& state, std::string_view account_id) {
    return state.current_account ? event_account_matches(state, account_id) : account_id.empty();
}

// The orders events the connect applied before the snapshot was taken: each
// is journalled and merged into the history in arrival order, as the stream's
// events are, so that an order the snapshot's last list no longer holds is
// not lost.
void take_connect_orders(App& app, std::vector<events::Orders> seen) {
    for (events::Orders& e : seen) {
        if (reaches_order_list(app.state, e.account_id)) merge_order_history(app.order_history, e.orders);
        if (app.journal) journal_orders(*app.journal, e.account_id, std::move(e.orders));
    }
}

}  // namespace

void install_connection(App& app, Connection connection) {
    app.broker_name = connection.broker->broker_name();
    app.state = std::move(connection.state);
    StartedStream stream = connection.start_stream->run();
    connection.start_stream.reset();
    // A back-end whose thread could not start hands back no thread, only a
    // closed channel, which the drain then reports as a lost connection.
    if (stream.thread.joinable()) stream.thread.detach();
    app.broker = std::move(connection.broker);
    app.events.emplace(std::move(stream.events));
    app.connection_lost = false;
    app.status = "Connected to " + app.broker_name;
    debug_log_line("connected to {}", app.broker_name);

    start_order_journal(app);
    take_connect_orders(app, std::move(connection.orders_seen));
}

void drain_events(App& app) {
    if (!app.events) return;
    std::vector<BrokerEvent> batch;
    bool closed = false;
    for (;;) {
        auto got = app.events->try_recv();
        if (got.status != RecvStatus::Value) {
            closed = got.status == RecvStatus::Disconnected;
            break;
        }
        batch.push_back(std::move(*got.value));
    }
    for (auto& event : batch) {
        const auto* orders = std::get_if<events::Orders>(&event);
        const bool has_orders = orders != nullptr;
        if (orders && app.journal) journal_orders(*app.journal, orders->account_id, orders->orders);
        apply_event(app.state, std::move(event));
        // Each update reaches the history before the next one replaces the
        // order list, so a fill is never lost behind a later order's event.
        if (has_orders) merge_order_history(app.order_history, app.state.order_list);
    }
    // Every sender gone while connected: the back-end's threads have ended
    // and nothing on screen will change any more. Say so once; the receiver
    // and the handle stay, so "d" and "c" work as before.
    if (closed && app.broker && !app.connection_lost) {
        app.connection_lost = true;
        app.status = "Connection lost — press d, then c to reconnect";
        debug_log_line("connection lost");
    }
}

namespace {

void clamp_table(ui::TableState& table, std::size_t rows) {
    auto selected = table.selected();
    if (!selected || *selected < rows) return;
    if (rows == 0)
        table.select(std::nullopt);
    else
        table.select(rows - 1);
}

}  // namespace

void clamp_selections(App& app) {
    clamp_table(app.positions_table, app.state.position_list.size());
    clamp_table(app.orders_table, app.order_history.size());
    const auto accounts = app.state.account_list.size();
    if (accounts > 0 && app.popup_index >= accounts) app.popup_index = accounts - 1;
}

void follow_active_symbol(App& app) {
    std::optional<std::string> candidate;
    if (app.focus_orders) {
        if (auto sel = app.orders_table.selected()) {
            const auto rows = sorted_order_refs(app.order_history);
            if (*sel < rows.size()) candidate = rows[*sel]->instrument;
        }
    } else if (auto sel = app.positions_table.selected()) {
        if (*sel < app.state.position_list.size()) candidate = app.state.position_list[*sel].symbol;
    }
    if (!candidate || candidate == app.active_symbol) return;
    debug_log_line("active symbol → {}", *candidate);
    if (app.broker) (void)app.broker->subscribe_quotes({*candidate});
    app.active_symbol = std::move(candidate);
}

void update_turn(App& app) {
    poll_connect(app);
    drain_events(app);
    merge_order_history(app.order_history, app.state.order_list);
    clamp_selections(app);
    follow_active_symbol(app);
}

void disconnect_session(App& app) {
    debug_log_line("disconnecting");
    if (auto broker = std::exchange(app.broker, nullptr)) broker->disconnect();
    if (app.journal) {
        // The wait for what was queued before the Stop comes after, with the
        // screen saying so.
        app.journal_stopping = stop_order_logger(std::move(*app.journal), std::exchange(app.journal_exit, std::nullopt));
        app.journal.reset();
    }
    app.events.reset();
    app.connect_rx.reset();
    app.connecting = false;
    app.connection_lost = false;
    app.broker_name.clear();
    app.state = trading_state_new();
    app.order_history.clear();
    app.positions_table = {};
    app.orders_table = {};
    app.order_form = OrderEntryForm{};
    app.active_symbol.reset();
    app.mode = UiMode::Main;
    app.status = "Disconnected";
}

std::size_t wait_for_journal(App& app) {
    auto stopping = std::exchange(app.journal_stopping, std::nullopt);
    return stopping ? stopping->wait(app.timings.journal_save) : 0;
}

std::string journal_unsaved_line(std::size_t batches, std::chrono::milliseconds waited) {
    return fmt::format("[journal] Order journal not saved after {} s: {} {} not written", waited.count() / 1000.0,
                       batches, batches == 1 ? "batch" : "batches");
}

}  // namespace velquor
