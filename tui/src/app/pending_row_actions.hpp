#pragma once
// Closes and cancels the server took, or may have taken (no readable
// answer), whose update has not reached the screen yet. Meanwhile the row
// looks as it did before the request: a second request for it fails at
// best, and a second close of a position whose first close is still working
// can open a position the other way. Such a row takes no second close or
// cancel until its update arrives or it leaves its table, for at most
// `AppTimings::row_update_wait`: a server that never pushes what became of
// the request must not lock the row for the rest of the session. A refused
// request leaves no mark: it may be tried again at once.
//
// What counts as the row's update:
// - a cancel: any orders event that holds the order (by its key), changed or
//   not. A second cancel costs a refusal at most, while a wait that nothing
//   ends would leave a working order that "x" cannot cancel.
// - a close: a positions list in which the position is gone or its record
//   differs from the one the close was sent on. A positions event carries
//   the account's whole list (each DXtrade push as this program reads it,
//   each poll of the IBKR poller), so a list that holds the row unchanged
//   says nothing about the close. Or the close's own order shown final with
//   nothing filled (rejected, cancelled, expired), as a server outside
//   trading hours answers: the position then never changes. That order is
//   one the history did not hold when the close went out, of the symbol,
//   the other side and the position's quantity. One that filled, even in
//   part, changes the position, and that ends the wait.
// - a half close (a limit order for half the position, the other way): the
//   same, or an orders event that brings an order of the symbol that the
//   history did not hold yet: the half close's own order showing in the
//   orders table. A limit order may stay unfilled, so the position alone
//   could hold the row for good; once the order shows, another close is the
//   trader's informed choice.
// A close of either kind holds its position against both kinds.
// Connecting, disconnecting and a change of the account shown drop every mark.

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "app/position_anchor.hpp"
#include "velquor/broker_error.hpp"
#include "velquor/model/broker_event.hpp"
#include "velquor/model/records.hpp"

namespace velquor {

struct App;

enum class CloseKind { Whole, Half };

struct PendingClose {
    PositionAnchor anchor;
    Position sent_on;    // the record as it was when the close went out
    std::string symbol;  // as the status names it
    CloseKind kind = CloseKind::Whole;
    std::chrono::steady_clock::time_point since;
    // Keys of the symbol's orders in the history when the close went out:
    // its own order is none of them.
    std::vector<std::string> orders_before;
};

struct PendingCancel {
    std::string order_key;
    std::chrono::steady_clock::time_point since;
};

struct PendingRowActions {
    std::vector<PendingClose> closes;
    std::vector<PendingCancel> cancels;
};

// The keys' side. A refusal sets the status, e.g. "Close of MSFT sent —
// waiting for the server", and returns true; the key then sends nothing. A
// mark older than the longest wait is dropped here and refuses nothing.
bool refuse_close_while_pending(App& app, const Position& position);
bool refuse_cancel_while_pending(App& app, std::string_view order_key);
// After the request: marks the row unless the server refused it.
void note_close_sent(App& app, const Position& position, std::string symbol, CloseKind kind,
                     const Result<std::string>& answer);
void note_cancel_sent(App& app, std::string order_key, const Result<std::string>& answer);

// The session's side. Before an event is applied: the orders it names end
// their cancels' wait, and a new order of a half-closed symbol its wait.
void settle_pending_by_event(App& app, const BrokerEvent& event);
// After an event was applied, or the history emptied: a position gone or
// changed, a close's own order shown final with nothing filled, an order
// gone from the history, ends its wait.
void settle_pending_rows(App& app);
// Connect, disconnect, another account shown.
void clear_pending_row_actions(App& app);

}  // namespace velquor
