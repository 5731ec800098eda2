/*
 * Turns one key press on the main screen into an action. Arrows and j/k move the highlighted row
 * of whichever table has the focus, Tab moves the focus, and Esc opens the configuration screen.
 * Letters open the account popup or the order form, connect, disconnect, refresh, quit, or cancel
 * and close. Actions that need a broker check for one first and set the status line instead of
 * acting; cancel and close also pass the account check and need a chosen row before the broker is
 * called. Any press left unhandled, Ctrl+letters included, goes to the hotkeys while a broker is
 * present.
 */
#include "keys/main_keys.hpp"

#include <string>
#include <utility>

#include <fmt/format.h>

#include "app/debug_log.hpp"
#include "app/pending_row_actions.hpp"
#include "app/session.hpp"
#include "keys/hotkeys.hpp"
#include "keys/order_entry.hpp"
#include "keys/trading_checks.hpp"
#include "velquor/model/order_status.hpp"

namespace velquor {
namespace {

using console::Key;

// The focus flag picks between the orders table and the positions table; focused_rows reads the
// same flag, so a selection is always measured against the list shown in its own table.
ui::TableState& focused_table(App& app) { return app.focus_orders ? app.orders_table : app.positions_table; }

std::size_t focused_rows(const App& app) {
    return app.focus_orders ? app.order_history.size() : app.state.position_list.size();
}

void select_up(App& app) {
    const std::size_t n = focused_rows(app);
    if (n == 0) return;
    auto& table = focused_table(app);
    // No selection counts as row 0, so the first Up from nothing lands on the last row.
    const std::size_t s = table.selected().value_or(0);
    // Wraps around: with 5 rows, row 0 goes to 4 and row 3 goes to 2.
    table.select(s == 0 ? n - 1 : s - 1);
}

void select_down(App& app) {
    const std::size_t n = focused_rows(app);
    if (n == 0) return;
    auto& table = focused_table(app);
    // Wraps too: with 5 rows, row 4 goes to 0; no selection counts as row 0, so the first Down
    // selects row 1.
    table.select((table.selected().value_or(0) + 1) % n);
}

void switch_focus(App& app) {
    const bool to_orders = !app.focus_orders;
    auto& target = to_orders ? app.orders_table : app.positions_table;
    const std::size_t rows = to_orders ? app.order_history.size() : app.state.position_list.size();
    // The table gaining the focus gets its first row selected when it has rows but no selection,
    // so Up, Down and x have a row to act on; an existing selection is kept.
    if (!target.selected() && rows > 0) target.select(0);
    app.focus_orders = to_orders;
}

void open_config_screen(App& app) {
    // The form is rebuilt from the current settings and credentials on every Esc, replacing
    // whatever an earlier visit left in it; app.credentials must hold a value here.
    app.config_form = config_form_from_config(app.config, *app.credentials);
    app.mode = UiMode::Configuration;
}

void open_account_popup(App& app) {
    if (!app.broker) {
        app.status = "Not connected";
        return;
    }
    const auto& accounts = app.state.account_list;
    if (accounts.empty()) {
        app.status = "No accounts available";
        return;
    }
    // The popup starts on the current account's row, or on row 0 when that account is not in the
    // list; with no current account, popup_index keeps its old value.
    if (const auto& current = app.state.current_account) {
        app.popup_index = 0;
        for (std::size_t i = 0; i < accounts.size(); ++i) {
            if (accounts[i].id == current->id) {
                app.popup_index = i;
                break;
            }
        }
    }
    app.mode = UiMode::AccountPopup;
}

void connect(App& app) {
    // Refused while an attempt is still running as well, so a second c does not replace the
    // receiver of the first.
    if (app.broker || app.connecting) {
        app.status = "Already connected — press d to disconnect";
        return;
    }
    // Set before the starter runs, so d is accepted during the attempt and another c is refused.
    app.connecting = true;
    app.status = fmt::format("Connecting to {}…", app.config.broker.broker_type == BrokerType::ibkr ? "IBKR" : "dxTrade");
    // The receiving end stays in app for the main loop to read the outcome; the sending end goes
    // to the starter along with the settings.
    auto [results, receiver] = make_channel<ConnectResult>();
    app.connect_rx.emplace(std::move(receiver));
    // Without a starter the sender is dropped here and the main loop reports
    // the attempt as dead.
    if (app.start_connect) app.start_connect(std::move(results), app.config);
}

void disconnect(App& app) {
    // Disconnect also ends an attempt that is still connecting, not only a live broker.
    if (!app.broker && !app.connecting) {
        app.status = "Not connected";
        return;
    }
    disconnect_session(app);
}

void refresh(App& app) {
    if (!app.broker) {
        app.status = "Not connected";
        return;
    }
    // Refuses while the broker's account differs from the one shown, because the fetched lists
    // would be filed under the shown account.
    if (keys::refuse_refresh_unless_account_shows(app)) return;
    // An unknown account becomes the empty id in the events.
    const std::string account = current_account_id(app.state).value_or("");

    // A back-end that fetches nothing (its lists come by push) leaves the
    // tables as they are: an empty list would wipe what the pushes brought.
    auto positions = app.broker->fetch_positions();
    // A positions error stops the refresh before orders are fetched, so the orders table is left
    // as it was and the status shows the error.
    if (!positions) {
        app.status = fmt::format("Refresh error: {}", positions.error().display());
        return;
    }
    if (*positions) apply_app_event(app, events::Positions{account, std::move(**positions)});

    auto orders = app.broker->fetch_orders();
    if (!orders) {
        app.status = fmt::format("Refresh error: {}", orders.error().display());
        return;
    }
    // Journalled, applied and merged like a pushed list.
    if (*orders) apply_fetched_orders(app, account, std::move(**orders));

    const auto [from, to] = order_history_window();
    // The history request only asks for data: its failure goes to the debug log, and the status
    // still says "Refreshed".
    if (auto requested = app.broker->request_order_history(from, to); !requested)
        debug_log_line("request_order_history failed: {}", requested.error().display());
    app.status = "Refreshed";
}

void cancel_selected_order(App& app) {
    // chosen_row sets the status itself when no row is highlighted.
    const auto index = keys::chosen_row(app);
    if (!index) return;
    const Order& order = app.order_history.row(*index);
    // An order in a final status cannot be cancelled; the status names that status instead.
    if (is_final_status(order.status)) {
        app.status = fmt::format("Order already {}", *order.status);
        return;
    }
    // The id sent to the broker comes from order_key; an empty key leaves nothing to cancel by.
    const std::string order_id(order_key(order));
    if (order_id.empty()) {
        app.status = "No order ID";
        return;
    }
    // Nothing is sent when refuse_cancel_while_pending returns true for this id.
    if (refuse_cancel_while_pending(app, order_id)) return;
    const std::string account = current_account_id(app.state).value_or("");
    auto cancelled = app.broker->cancel_order(account, order_id);
    app.status = keys::cancel_answer_status(order_id, cancelled);
    // note_cancel_sent gets the answer whether it succeeded or not.
    note_cancel_sent(app, order_id, cancelled);
}

void close_selected_position(App& app) {
    // IBKR is refused before any row is checked, so the message is the same with or without a
    // selection.
    if (connected_to_ibkr(app)) {
        app.status = std::string(keys::kIbkrCannotClose);
        return;
    }
    const auto index = keys::chosen_row(app);
    if (!index) return;
    const Position& position = app.state.position_list[*index];
    // The symbol falls back to the position key's code, and the code sent falls back from uid to
    // that same key code; a position with only a key sends the key code as both.
    const OptText key_code = position.positionKey ? position.positionKey->positionCode : std::nullopt;
    const std::string symbol = position.symbol ? *position.symbol : key_code.value_or("");
    if (symbol.empty()) {
        app.status = "No symbol for position";
        return;
    }
    if (refuse_close_while_pending(app, position)) return;
    const std::string code = position.uid ? *position.uid : key_code.value_or("");
    const auto closed = app.broker->close_position(code, symbol);
    app.status = keys::close_answer_status(symbol, closed);
    note_close_sent(app, position, symbol, CloseKind::Whole, closed);
}

void cancel_or_close(App& app) {
    // Both branches need a broker and the shown account, so both are checked once here, before the
    // focus picks cancel or close.
    if (!app.broker) {
        app.status = "Not connected";
        return;
    }
    if (keys::refuse_unless_account_shows(app)) return;
    if (app.focus_orders)
        cancel_selected_order(app);
    else
        close_selected_position(app);
}

}  // namespace

bool handle_main_key(App& app, const console::KeyEvent& key) {
    switch (key.code.key) {
        case Key::Up: select_up(app); return false;
        case Key::Down: select_down(app); return false;
        case Key::Tab: switch_focus(app); return false;
        case Key::Esc: open_config_screen(app); return false;
        case Key::Char:
            // Ctrl+letter is not the letter: Ctrl+D must not disconnect nor
            // Ctrl+X cancel. Such keys go to the hotkeys.
            if (key.mods.contains(console::Modifiers::CONTROL)) break;
            switch (key.code.ch) {
                case U'k': select_up(app); return false;
                case U'j': select_down(app); return false;
                case U'a': open_account_popup(app); return false;
                case U'b': open_order_entry(app, OrderSide::Buy); return false;
                case U's': open_order_entry(app, OrderSide::Sell); return false;
                case U'c': connect(app); return false;
                case U'd': disconnect(app); return false;
                // Only q returns true; the caller quits on it.
                case U'q': return true;
                case U'r': refresh(app); return false;
                case U'x': cancel_or_close(app); return false;
                default: break;
            }
            break;
        default:
            break;
    }
    // Without a broker an unhandled key does nothing at all.
    if (app.broker) handle_hotkey(app, key.code, key.mods);
    return false;
}

}  // namespace velquor
