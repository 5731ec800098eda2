/*
 * Tracks an account switch from the moment it is asked for until the state's current account shows
 * it. open_switch_window records the pending switch with its start time. In apply_app_event,
 * reports_withdrawn_switch runs before an event is applied and close_switch_window_if_shown after
 * it. Each turn, watch_switch_window reports an overdue switch. switch_window_refusal gives the
 * status a trading key shows while a switch is pending.
 */
#include "app/switch_window.hpp"

#include <chrono>

#include <fmt/format.h>

#include "app/debug_log.hpp"

namespace velquor {
namespace {

bool switch_overdue(const App& app, const PendingSwitch& pending) {
    // Measured on the steady clock, so a wall-clock change does not shorten or lengthen the
    // window; a switch exactly switch_confirm old already counts as overdue.
    return std::chrono::steady_clock::now() - pending.since >= app.timings.switch_confirm;
}

std::string not_confirmed_text(const PendingSwitch& pending) {
    return fmt::format("Switch to {} not confirmed — press d, then c to reconnect", pending.account_id);
}

}  // namespace

void open_switch_window(App& app, const std::string& account_id) {
    const auto now = std::chrono::steady_clock::now();
    app.withdrawn_switch.reset();
    if (current_account_id(app.state) == account_id) {
        // Back to the account on screen: what it shows is what the broker
        // trades on.
        if (app.pending_switch) app.withdrawn_switch = PendingSwitch{app.pending_switch->account_id, now};
        app.pending_switch.reset();
        return;
    }
    app.pending_switch = PendingSwitch{account_id, now};
}

bool reports_withdrawn_switch(App& app, const BrokerEvent& event) {
    auto& withdrawn = app.withdrawn_switch;
    const auto* switched = std::get_if<events::AccountSwitched>(&event);
    if (!withdrawn || !switched) return false;
    if (switch_overdue(app, *withdrawn)) {
        withdrawn.reset();  // too late to be that report
        return false;
    }
    if (switched->account_id != withdrawn->account_id) return false;
    debug_log_line("account switch to {} not followed: taken back", switched->account_id);
    return true;
}

void close_switch_window_if_shown(App& app) {
    if (!app.pending_switch || current_account_id(app.state) != app.pending_switch->account_id) return;
    // Whatever the status said while it was waiting no longer holds.
    app.status = fmt::format("Switched to {}", app.pending_switch->account_id);
    app.pending_switch.reset();
}

void watch_switch_window(App& app) {
    auto& pending = app.pending_switch;
    // overdue_shown keeps the status from being overwritten again on every later turn.
    if (!pending || pending->overdue_shown || !switch_overdue(app, *pending)) return;
    pending->overdue_shown = true;
    app.status = not_confirmed_text(*pending);
}

std::optional<std::string> switch_window_refusal(const App& app) {
    const auto& pending = app.pending_switch;
    if (!pending) return std::nullopt;
    if (switch_overdue(app, *pending)) return not_confirmed_text(*pending);
    return fmt::format("Switching to {} — wait until it shows", pending->account_id);
}

}  // namespace velquor
