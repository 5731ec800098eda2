#include "app/session.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "app/debug_log.hpp"
#include "app/pending_row_actions.hpp"
#include "app/position_anchor.hpp"
#include "app/switch_window.hpp"
#include "velquor/log.hpp"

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
    if (logger->failures) app.journal_failures.push_back(std::move(*logger->failures));
}

// The orders events the connect applied before the snapshot was taken: each
// is journalled and merged into the history in arrival order, as the stream's
// events are, so that an order the snapshot's last list no longer holds is
// not lost.
void take_connect_orders(App& app, std::vector<events::Orders> seen) {
    for (events::Orders& e : seen) {
        if (orders_reach_order_list(app.state, e.account_id)) merge_order_history(app.order_history, e.orders);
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
    app.order_list_changed = true;
    app.switched_away_from.reset();
    app.held_history.clear();
    app.pending_switch.reset();
    app.withdrawn_switch.reset();
    clear_pending_row_actions(app);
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
    for (auto& event : batch) apply_app_event(app, std::move(event));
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

// A highlighted row that is no longer in the table is gone: nothing stays
// highlighted, so no key acts on a row the trader did not choose.
void clamp_table(ui::TableState& table, std::size_t rows) {
    auto selected = table.selected();
    if (selected && *selected >= rows) table.select(std::nullopt);
}

std::optional<PositionAnchor> selected_position(const App& app) {
    const auto sel = app.positions_table.selected();
    const auto& list = app.state.position_list;
    if (!sel || *sel >= list.size()) return std::nullopt;
    return position_anchor(list[*sel]);
}

// The selection goes where its position went. A position that is gone, or
// one that cannot be told apart from the others, takes the highlight with
// it: a second close must not land on the row that slid into its place.
void keep_position_selection(App& app, bool had_selection, const std::optional<PositionAnchor>& anchor) {
    if (!had_selection) return;
    const auto& list = app.state.position_list;
    if (anchor) {
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (anchor->matches(list[i])) {
                app.positions_table.select(i);
                return;
            }
        }
    }
    app.positions_table.select(std::nullopt);
}

bool position_selected(const App& app) {
    const auto sel = app.positions_table.selected();
    return sel && *sel < app.state.position_list.size();
}

bool changes_order_list(const BrokerEvent& event) {
    return std::holds_alternative<events::Orders>(event) || std::holds_alternative<events::Accounts>(event) ||
           std::holds_alternative<events::AccountSwitched>(event) ||
           std::holds_alternative<events::OrderRejection>(event);
}

bool changes_position_list(const BrokerEvent& event) {
    return std::holds_alternative<events::Positions>(event) || std::holds_alternative<events::Accounts>(event) ||
           std::holds_alternative<events::AccountSwitched>(event);
}

// Orders of one account never stay listed under another: whatever event
// moved the state to another account empties the history.
void follow_account(App& app) {
    const auto& current = app.state.current_account;
    if (!current || app.history_account == current->id) return;
    if (app.history_account) {
        app.order_history.clear();
        clamp_selections(app);
        clear_pending_row_actions(app);
    }
    app.switched_away_from.reset();
    app.held_history.clear();
    app.history_account = current->id;
}

}  // namespace

void apply_app_event(App& app, BrokerEvent event) {
    settle_pending_by_event(app, event);
    if (reports_withdrawn_switch(app, event)) return;
    if (const auto* orders = std::get_if<events::Orders>(&event); orders && app.journal)
        journal_orders(*app.journal, orders->account_id, orders->orders);
    const bool orders_may_change = changes_order_list(event);
    const bool positions_may_change = changes_position_list(event);
    const bool had_position = positions_may_change && position_selected(app);
    const auto anchor = had_position ? selected_position(app) : std::nullopt;
    apply_event(app.state, std::move(event));
    close_switch_window_if_shown(app);
    if (positions_may_change) keep_position_selection(app, had_position, anchor);
    if (orders_may_change) app.order_list_changed = true;
    // Each update reaches the history before the next one replaces the
    // order list, so a fill is never lost behind a later order's event.
    sync_order_history(app);
    settle_pending_rows(app);
}

void apply_fetched_orders(App& app, const std::string& account, std::vector<Order> orders) {
    // The shown account's orders make one event, which replaces its whole
    // list, even an empty one.
    std::vector<events::Orders> by_account{events::Orders{account, {}}};
    for (Order& order : orders) {
        const std::string owner = order.account && !order.account->empty() ? *order.account : account;
        auto group = std::find_if(by_account.begin(), by_account.end(),
                                  [&](const events::Orders& e) { return e.account_id == owner; });
        if (group == by_account.end()) group = by_account.insert(by_account.end(), events::Orders{owner, {}});
        group->orders.push_back(std::move(order));
    }
    for (events::Orders& e : by_account) apply_app_event(app, std::move(e));
}

void sync_order_history(App& app) {
    follow_account(app);
    if (!app.order_list_changed) return;
    app.order_list_changed = false;
    // Still the old account's list: the history waits for the new account,
    // and the rows held back for a switch back take the update.
    if (app.switched_away_from) {
        merge_order_history(app.held_history, app.state.order_list);
        return;
    }
    // Rows are newest first: a new or updated order moves the others, and
    // the highlight must stay on the order the trader chose.
    std::optional<std::string> anchor;
    if (auto sel = app.orders_table.selected(); sel && *sel < app.order_history.size())
        anchor = app.order_history.row_entry(*sel).first;
    merge_order_history(app.order_history, app.state.order_list);
    if (anchor) app.orders_table.select(app.order_history.row_of(*anchor));
}

void start_account_switch(App& app, const std::string& account_id) {
    open_switch_window(app, account_id);
    auto current = current_account_id(app.state);
    if (current == account_id) {
        // The account on screen: its rows stay. The state's list holds only
        // what was sent last (one order on IBKR), so the rows a switch away
        // held back come back whole, with the updates that came meanwhile.
        if (app.switched_away_from) {
            app.order_history = std::move(app.held_history);
            app.held_history.clear();
            app.switched_away_from.reset();
        }
        app.order_list_changed = true;
        return;
    }
    if (current) {
        // A switch on from one still pending leaves the held rows as they are.
        if (!app.switched_away_from) app.held_history = std::move(app.order_history);
        app.switched_away_from = std::move(current);
    } else {
        // No account shown: the state's list is all there is to follow.
        app.switched_away_from.reset();
        app.held_history.clear();
        app.order_list_changed = true;
    }
    app.order_history.clear();
    clamp_selections(app);
    settle_pending_rows(app);
}

void clamp_selections(App& app) {
    clamp_table(app.positions_table, app.state.position_list.size());
    clamp_table(app.orders_table, app.order_history.size());
    const auto accounts = app.state.account_list.size();
    if (accounts > 0 && app.popup_index >= accounts) app.popup_index = accounts - 1;
}

void follow_active_symbol(App& app) {
    std::optional<std::string> candidate;
    if (app.focus_orders) {
        if (auto sel = app.orders_table.selected(); sel && *sel < app.order_history.size())
            candidate = app.order_history.row(*sel).instrument;
    } else if (auto sel = app.positions_table.selected()) {
        if (*sel < app.state.position_list.size()) candidate = app.state.position_list[*sel].symbol;
    }
    if (!candidate || candidate == app.active_symbol) return;
    debug_log_line("active symbol → {}", *candidate);
    if (app.broker) (void)app.broker->subscribe_quotes({*candidate});
    app.active_symbol = std::move(candidate);
}

void show_journal_failures(App& app) {
    auto& writers = app.journal_failures;
    for (auto it = writers.begin(); it != writers.end();) {
        TryRecv<JournalFailure> got = it->try_recv();
        if (got.status == RecvStatus::Value) {
            app.status = add_journal_failure(app.journal_unsaved, *got.value);
            plain_line("[journal] " + app.status);
        } else if (got.status == RecvStatus::Disconnected) {
            it = writers.erase(it);  // that writer has ended and told all
        } else {
            ++it;
        }
    }
}

void update_turn(App& app) {
    poll_connect(app);
    drain_events(app);
    watch_switch_window(app);
    drop_overdue_row_marks(app);
    show_journal_failures(app);
    sync_order_history(app);
    clamp_selections(app);
    follow_active_symbol(app);
}

namespace {

// Every order update the back-end handed over before it stopped is journalled
// like a turn's, though the session's state is reset right after: what
// arrived since the last turn is the trader's record too.
void journal_events_left(App& app) {
    if (!app.events || !app.journal) return;
    for (;;) {
        auto got = app.events->try_recv();
        if (got.status != RecvStatus::Value) return;
        if (auto* orders = std::get_if<events::Orders>(&*got.value))
            journal_orders(*app.journal, orders->account_id, std::move(orders->orders));
    }
}

}  // namespace

void disconnect_session(App& app) {
    // A connect that finished before the key but was not taken in yet (the
    // screen takes it in at its next turn) has read orders the trader must
    // not lose: it is installed first, so they reach the journal below. One
    // still under way is given up; its thread closes what it opened.
    poll_connect(app);
    debug_log_line("disconnecting");
    if (auto broker = std::exchange(app.broker, nullptr)) broker->disconnect();
    journal_events_left(app);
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
    app.order_list_changed = false;
    app.history_account.reset();
    app.switched_away_from.reset();
    app.held_history.clear();
    app.pending_switch.reset();
    app.withdrawn_switch.reset();
    clear_pending_row_actions(app);
    app.positions_table = {};
    app.orders_table = {};
    app.order_form = OrderEntryForm{};
    app.active_symbol.reset();
    app.mode = UiMode::Main;
    app.status = "Disconnected";
}

std::size_t wait_for_journal(App& app, const std::function<void(const JournalSaveProgress&)>& show) {
    auto stopping = std::exchange(app.journal_stopping, std::nullopt);
    return stopping ? stopping->wait(app.timings.journal_save, app.timings.journal_progress, show) : 0;
}

std::string journal_saving_text(const JournalSaveProgress& progress) {
    std::string disk;
    const auto& call = progress.disk_call;
    if (call && call->running >= kDiskCallShownAfter) {
        // Nothing moves while one sync writes out the page cache: its time
        // says the disk is at work, not hung.
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(call->running).count();
        disk = fmt::format("disk {} for {} s", call->kind == DiskCall::Sync ? "syncing" : "writing",
                           grouped_count(static_cast<std::uint64_t>(seconds)));
    } else {
        // Hundredths of a megabyte, rounded: on a slow disk these still move
        // while a commit rewrites only the small headers of its log.
        const std::uint64_t hundredths = (progress.bytes_written + 5'000) / 10'000;
        disk = fmt::format("{}.{:02} MB written", grouped_count(hundredths / 100), hundredths % 100);
    }
    if (progress.updates == 0) return "Saving the order journal… " + disk;
    return fmt::format("Saving the order journal… {} of {}, {}", grouped_count(progress.updates_done),
                       journal_updates_text(progress.updates), disk);
}

std::optional<std::string> journal_closing_text(const App& app, std::size_t updates_left) {
    const std::size_t lost = app.journal_unsaved.updates;
    if (updates_left == 0) {
        if (lost == 0) return std::nullopt;
        // A full disk that has room again is no longer the news.
        if (app.journal_unsaved.saving_again) return journal_saving_again_text(lost);
        return journal_unsaved_text(lost, app.journal_unsaved.code);
    }
    // The wait gave up on a writer that had written nothing for this long.
    const double stuck_for = app.timings.journal_save.count() / 1000.0;
    return fmt::format("Order journal: nothing written in {} s, {} not saved", stuck_for,
                       journal_updates_text(lost + updates_left));
}

}  // namespace velquor
