#pragma once
// The time between an account switch from the popup and the moment the
// screen shows the new account. Meanwhile the broker trades for the new
// account while the tables still show the old one's rows, so a key that
// trades would act on rows of one account in the name of another.

#include <optional>
#include <string>

#include "app/app.hpp"

namespace velquor {

// The broker moved to `account_id`: opens the window, unless the screen
// already shows that account. Then a window open for another account
// closes, and that switch counts as taken back.
void open_switch_window(App& app, const std::string& account_id);

// Whether `event` is the back-end's late report of a switch taken back,
// within `App::timings.switch_confirm` of it: the broker names the account
// on screen again, so the screen must not move to the other one.
bool reports_withdrawn_switch(App& app, const BrokerEvent& event);

// Closes the window once the state's current account is the one asked for,
// with the status "Switched to {id}".
void close_switch_window_if_shown(App& app);

// Says once, in the status, that the switch has not shown within
// `App::timings.switch_confirm`.
void watch_switch_window(App& app);

// While the window is open: the status a key that trades shows instead of
// sending.
std::optional<std::string> switch_window_refusal(const App& app);

}  // namespace velquor
