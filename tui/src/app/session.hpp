#pragma once
// The main loop's work between two frames: connection results, broker
// events, order history, selections and the active symbol; and ending a
// session.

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
// Keeps the table selections and the popup index in range.
void clamp_selections(App& app);
// Follows the selected row's symbol with a quote subscription.
void follow_active_symbol(App& app);

// Disconnects the broker, stops the journal and resets the session's state.
void disconnect_session(App& app);

// Gives the journal writer a moment to finish what was queued before Stop.
void wait_for_journal(App& app);

}  // namespace velquor
