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
// - a cancel the server answered: any orders event that holds the order (by
//   its key), changed or not. A second cancel costs a refusal at most, while
//   a wait that nothing ends would leave a working order that "x" cannot
//   cancel.
// - a cancel without a readable answer: an update of the order that tells
//   how the cancel ended, whenever it reaches the screen, those still queued
//   when the mark was made included (they are looked at in the order they
//   came): the order shown final, or shown working ("WORKING", "PENDING")
//   after an update showed the cancel under way (any other status, e.g.
//   PendingCancel), which means the server refused it. The under-way update
//   ends nothing, however early or late it comes, nor does a working one
//   with none before it: it may be older than the cancel.
// - a close: a positions list in which the position is gone or its record
//   differs from the one the close was sent on. A positions event carries
//   the account's whole list (each DXtrade push as this program reads it,
//   each poll of the IBKR poller), so a list that holds the row unchanged
//   says nothing about the close. Or the close's own order shown final with
//   nothing filled (rejected, cancelled, expired), as a server outside
//   trading hours answers: the position then never changes. Its own order is
//   the one the server's answer names, where it names one; another order,
//   the trader's own from the form, then ends nothing. Where the answer
//   names none (DXtrade's {"status":"OK"}), it is the first order after the
//   close that is new to the history, of the symbol, the other side and the
//   position's quantity. Which orders came from the form is not known here:
//   if the trader's own such order reaches the screen first, it is taken
//   for the close's own, and its ending frees the row. An order that filled,
//   even in part, changes the position, and that ends the wait.
// - a half close (a limit order for half the position, the other way): the
//   same, or an orders event that brings an order of the symbol that the
//   history did not hold yet: the half close's own order showing in the
//   orders table. A limit order may stay unfilled, so the position alone
//   could hold the row for good; once the order shows, another close is the
//   trader's informed choice.
// A close of either kind holds its position against both kinds.
// Connecting, disconnecting and a change of the account shown drop every mark.
//
// What an event costs here depends on the marks and on what the event
// brings, never on the length of the order history: the screen stays live
// while a close waits, however many orders the session has seen.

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
    // A whole close's own order, once known: the id the server's answer
    // named (matched as orderId or orderChainId), or the key of the first
    // new order that fits.
    std::string own_order;
    bool own_order_named = false;
};

struct PendingCancel {
    std::string order_key;
    std::chrono::steady_clock::time_point since;
    bool answered = false;  // the server's answer was read
    // An update showed the cancel under way (e.g. PendingCancel): the order
    // working again after it means the server refused the cancel.
    bool under_way = false;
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

// The session's side. Before an event is applied (every event, first
// thing): the orders it names end their cancels' wait as said above, a
// close's own order shown final with nothing filled its close's, and a new
// order of a half-closed symbol that one's.
void settle_pending_by_event(App& app, const BrokerEvent& event);
// After an event was applied, or the history emptied: a position gone or
// changed, an order gone from the history, ends its wait.
void settle_pending_rows(App& app);
// Every turn: a mark that has waited its longest goes, whatever key comes.
void drop_overdue_row_marks(App& app);
// Connect, disconnect, another account shown.
void clear_pending_row_actions(App& app);

}  // namespace velquor
