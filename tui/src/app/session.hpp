#pragma once
// The main loop's work between two frames: connection results, broker
// events, order history, selections and the active symbol; and ending a
// session.

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/app.hpp"

namespace velquor {

// Everything a turn does before it draws, in order.
void update_turn(App& app);

// Takes a finished connection attempt, if any.
void poll_connect(App& app);
// Installs a successful connect and starts its event stream and journal.
void install_connection(App& app, Connection connection);
// Applies every waiting event; orders go to the journal first and into the
// order history after. A stream whose senders are all gone marks the
// session lost.
void drain_events(App& app);
// Applies one event as the main loop does: an orders event goes to the
// journal first; the order history and both table selections follow, each
// selection staying on its order or position. A late report of a switch the
// trader took back is not applied.
void apply_app_event(App& app, BrokerEvent event);
// The orders a refresh fetched for `account`, the one shown, applied as
// orders events: each order that names another account of its own goes under
// that one, so that the journal never files it under the account shown.
void apply_fetched_orders(App& app, const std::string& account, std::vector<Order> orders);
// Merges the state's order list into the history if it changed since the
// last merge; the orders table's selection stays on its order.
void sync_order_history(App& app);
// The broker moved to `account_id` on the trader's word. To another account:
// the history empties and takes none of the old account's orders while the
// state still follows it. To the account on screen: the history stays, and
// one emptied by a switch away that has not shown yet gets its rows back.
void start_account_switch(App& app, const std::string& account_id);
// Keeps the table selections and the popup index in range.
void clamp_selections(App& app);
// Follows the selected row's symbol with a quote subscription.
void follow_active_symbol(App& app);
// Adds what the journal writers could not save to the run's total; the
// status line and the diagnostics log say the new total.
void show_journal_failures(App& app);

// Takes in a connect that has finished, then disconnects the broker,
// journals the orders of every event still waiting on the event channel,
// stops the journal and resets the session's state.
void disconnect_session(App& app);

// Waits until a writer that disconnect_session stopped has committed what
// was queued before its Stop, for as long as it writes (rows, or its commit
// to the disk) or has a disk call under way; gives up once it has written
// nothing, with no call under way, for the journal save time. `show`, when
// given, hears how far it has come every journal_progress. Returns the
// updates it had not committed when given up on (0 when all are settled,
// or when nothing was left to wait for).
std::size_t wait_for_journal(App& app, const std::function<void(const JournalSaveProgress&)>& show = {});

// A disk call that has run this long is named on the status line.
inline constexpr std::chrono::seconds kDiskCallShownAfter{1};

// "Saving the order journal… 31,000 of 50,003 updates, 12.40 MB written":
// the updates gone into the writer's transaction or past it, of those it
// had when the wait began, and what it has written to the disk since; while
// one disk call has run for a second or more, that call and its time
// instead: "…, disk syncing for 14 s".
std::string journal_saving_text(const JournalSaveProgress& progress);

// What "d" (on the status line) and "q" (on standard error) say once the
// wait for the journal is over: when it gave up, the updates it left
// unsaved added to the run's; else the updates not saved in this run, with
// the latest kind of loss or, when the writers' last word was that rows
// reach the disk again, saying so; nothing when there are none.
std::optional<std::string> journal_closing_text(const App& app, std::size_t updates_left);

}  // namespace velquor
