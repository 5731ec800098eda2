#include "app/pending_row_actions.hpp"

#include <gtest/gtest.h>

#include "app/session.hpp"
#include "keys_harness.hpp"
#include "velquor/model/order_status.hpp"

namespace velquor {
namespace {

using namespace test;
using Calls = std::vector<std::string>;

// A DXtrade session on account A1: a MSFT position of 10 and a working MSFT
// order 50002, both highlighted, MSFT active and quoted.
struct Book {
    Harness h;
    fakes::FakeBroker& broker = h.connect("dxtrade");
    const std::vector<Account> accounts = {account("A1", true), account("A2", true)};

    static Position msft(double quantity) { return position("MSFT", quantity, "p1", "MSFT-1"); }
    static Order working() { return order("50002", "MSFT", "2025-01-01T10:00:00Z"); }

    Book() {
        h.app.config.hotkeys = {{"Shift+X", "close_position", std::nullopt, std::nullopt},
                                {"Shift+C", "close_half", std::nullopt, std::nullopt}};
        apply_app_event(h.app, events::Accounts{accounts, accounts[0]});
        apply_app_event(h.app, events::Positions{"A1", {msft(10)}});
        apply_app_event(h.app, events::Orders{"A1", {working()}});
        h.add_quote(quote("MSFT", 399, 401));
        h.app.positions_table.select(0);
        h.app.orders_table.select(0);
        update_turn(h.app);
        h.app.active_symbol = "MSFT";
        broker.clear_calls();
    }

    void event(BrokerEvent e) {
        apply_app_event(h.app, std::move(e));
        update_turn(h.app);
    }
};

enum class Action { CloseX, CloseHotkey, HalfClose, Cancel };

struct ActionKeys {
    bool orders;  // the orders table has the focus
    KeyEvent key;
    std::string operation;
    std::string sent;     // status after an accepted request
    std::string unknown;  // status after one without a readable answer
    std::string refused;
    std::string waiting;  // status of a repeat that sends nothing
};

ActionKeys action_keys(Action a) {
    const std::string close_unknown =
        "Close MSFT: no readable answer — the position may be closing; check the positions table";
    const std::string close_waiting = "Close of MSFT sent — waiting for the server";
    switch (a) {
        case Action::CloseX:
            return {false, ch('x'), "close_position", "Closing MSFT", close_unknown, "Close error: HTTP error: nope",
                    close_waiting};
        case Action::CloseHotkey:
            return {false, ch('X', SHIFT), "close_position", "Closing MSFT", close_unknown,
                    "Close error: HTTP error: nope", close_waiting};
        case Action::HalfClose:
            return {false, ch('C', SHIFT), "place_order", "Close ½ MSFT ×5 @ 399.00 → order placed",
                    "Close ½ MSFT ×5: no readable answer — the order may have been placed; check the orders table",
                    "Close ½ error: HTTP error: nope", "Close ½ of MSFT sent — waiting for the server"};
        case Action::Cancel:
            return {true, ch('x'), "cancel_order", "Cancelling 50002",
                    "Cancel 50002: no readable answer — the order may be cancelling; check the orders table",
                    "Cancel error: HTTP error: nope", "Cancel of 50002 sent — waiting for the server"};
    }
    return {};
}

const char* action_name(Action a) {
    switch (a) {
        case Action::CloseX: return "x on the position";
        case Action::CloseHotkey: return "Shift+X";
        case Action::HalfClose: return "Shift+C";
        case Action::Cancel: return "x on the order";
    }
    return "";
}

Order order_shown(std::string status) {
    Order o = Book::working();
    o.status = std::move(status);
    return o;
}

// The row's own update for each action, and a push that says nothing about
// it: the list with the row unchanged, or another order of another symbol.
// A cancel's: the server refused it, the order shown with the cancel under
// way, then working again (what ends a cancel without an answer too).
std::vector<BrokerEvent> row_update(Action a) {
    if (a == Action::Cancel)
        return {events::Orders{"A1", {order_shown("PendingCancel")}}, events::Orders{"A1", {Book::working()}}};
    return {events::Positions{"A1", {Book::msft(4)}}};
}
BrokerEvent unrelated_push(Action a) {
    if (a == Action::Cancel) return events::Orders{"A1", {order("50003", "AAPL", "2025-01-01T11:00:00Z")}};
    return events::Positions{"A1", {Book::msft(10)}};
}

std::size_t requests_sent(const Harness& h, const std::string& operation) {
    std::size_t n = 0;
    for (const auto& c : h.broker->calls()) n += c.rfind(operation + "(", 0) == 0;
    return n;
}

// A request the server took, or may have taken, holds its row until the
// row's update arrives; one it refused may be tried again at once. The
// repeat that sends nothing says why instead of showing the server's
// refusal of a second request.
TEST(PendingRowActions, OneRequestPerRowUntilItsUpdateArrives) {
    enum class Outcome { Accepted, Unknown, Refused };
    for (Action a : {Action::CloseX, Action::CloseHotkey, Action::HalfClose, Action::Cancel}) {
        for (Outcome outcome : {Outcome::Accepted, Outcome::Unknown, Outcome::Refused}) {
            SCOPED_TRACE(::testing::Message() << action_name(a) << " outcome " << static_cast<int>(outcome));
            const ActionKeys k = action_keys(a);
            Book b;
            b.h.app.focus_orders = k.orders;
            if (outcome == Outcome::Unknown)
                b.broker.fail_next(k.operation, BrokerError::unknown_outcome(BrokerError::io("transfer closed")));
            if (outcome == Outcome::Refused) b.broker.fail_next(k.operation, BrokerError::http("nope"));

            b.h.press(k.key);
            EXPECT_EQ(b.h.app.status, outcome == Outcome::Accepted  ? k.sent
                                      : outcome == Outcome::Unknown ? k.unknown
                                                                    : k.refused);
            b.h.press(k.key);
            if (outcome == Outcome::Refused) {
                EXPECT_EQ(requests_sent(b.h, k.operation), 2u) << "a refused request may be tried again";
                EXPECT_EQ(b.h.app.status, k.sent);
                continue;
            }
            EXPECT_EQ(requests_sent(b.h, k.operation), 1u);
            EXPECT_EQ(b.h.app.status, k.waiting);

            b.event(unrelated_push(a));
            b.h.press(k.key);
            EXPECT_EQ(requests_sent(b.h, k.operation), 1u) << "that push was not the row's update";
            EXPECT_EQ(b.h.app.status, k.waiting);

            for (BrokerEvent& e : row_update(a)) b.event(std::move(e));
            b.h.press(k.key);
            EXPECT_EQ(requests_sent(b.h, k.operation), 2u) << "the row's update has arrived";
            EXPECT_NE(b.h.app.status, k.waiting);
        }
    }
}

// The order a close of MSFT 10 makes: a MARKET SELL 10.
Order closing_order(std::string id, std::string status, std::optional<double> filled = 0.0,
                    std::string side = "SELL", double quantity = 10, std::string symbol = "MSFT") {
    Order o = order(std::move(id), std::move(symbol), "2025-01-01T11:00:00Z", std::move(status));
    o.type = "MARKET";
    o.side = std::move(side);
    o.quantity = quantity;
    o.filledQuantity = filled;
    return o;
}

// A server that takes the close and rejects its order at once (outside
// trading hours) leaves the position as it was: the close's own order shown
// final with nothing filled is the server's answer, and frees the row. An
// order that filled, even in part, does not: the position will change. Nor
// does any other order, or one the table showed before the close went out.
TEST(PendingRowActions, ACloseWhoseOrderEndedUnfilledFreesItsRow) {
    struct Case {
        const char* name;
        std::vector<Order> pushed;  // besides the working order 50002
        bool frees;
    };
    const Case cases[] = {
        {"rejected", {closing_order("50010", "REJECTED")}, true},
        {"rejected, no filled quantity", {closing_order("50010", "REJECTED", std::nullopt)}, true},
        {"canceled", {closing_order("50010", "CANCELED")}, true},
        {"cancelled", {closing_order("50010", "CANCELLED")}, true},
        {"expired", {closing_order("50010", "EXPIRED")}, true},
        {"signed quantity", {closing_order("50010", "REJECTED", 0.0, "SELL", -10)}, true},
        {"still working", {closing_order("50010", "WORKING")}, false},
        {"filled", {closing_order("50010", "FILLED", 10.0)}, false},
        {"partly filled, then cancelled", {closing_order("50010", "CANCELED", 4.0)}, false},
        {"same side as the position", {closing_order("50010", "REJECTED", 0.0, "BUY")}, false},
        {"another quantity", {closing_order("50010", "REJECTED", 0.0, "SELL", 5)}, false},
        {"another symbol", {closing_order("50010", "REJECTED", 0.0, "SELL", 10, "AAPL")}, false},
        {"no key", {closing_order("", "REJECTED")}, false},
    };
    for (Action a : {Action::CloseX, Action::CloseHotkey}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(::testing::Message() << action_name(a) << ": " << c.name);
            const ActionKeys k = action_keys(a);
            Book b;
            b.h.press(k.key);
            ASSERT_EQ(b.h.app.status, k.sent);
            std::vector<Order> list{Book::working()};
            list.insert(list.end(), c.pushed.begin(), c.pushed.end());
            b.event(events::Orders{"A1", list});
            b.event(events::Positions{"A1", {Book::msft(10)}});  // unchanged, as such a server pushes it
            b.h.press(k.key);
            EXPECT_EQ(requests_sent(b.h, k.operation), c.frees ? 2u : 1u);
            EXPECT_EQ(b.h.app.status, c.frees ? k.sent : k.waiting);
        }
    }
}

// The rule holds over the order's life and for each close: an order shown
// working first ends the wait once it shows rejected, and the second close
// waits for its own order, not the first one's.
TEST(PendingRowActions, EachCloseWaitsForItsOwnOrder) {
    Book b;
    b.event(events::Orders{"A1", {Book::working(), closing_order("49999", "REJECTED")}});  // from before
    b.h.press(ch('x'));
    b.event(events::Orders{"A1", {Book::working(), closing_order("49999", "REJECTED")}});
    b.h.press(ch('x'));
    EXPECT_EQ(b.h.app.status, "Close of MSFT sent — waiting for the server") << "an order shown before the close";

    b.event(events::Orders{"A1", {Book::working(), closing_order("50010", "WORKING")}});
    b.h.press(ch('x'));
    EXPECT_EQ(b.h.app.status, "Close of MSFT sent — waiting for the server");
    b.event(events::Orders{"A1", {Book::working(), closing_order("50010", "REJECTED")}});
    b.h.press(ch('X', SHIFT));
    EXPECT_EQ(b.h.app.status, "Closing MSFT") << "the close's own order shows rejected";

    // The second close: the first one's rejected order, pushed again, is not its answer.
    b.event(events::Orders{"A1", {Book::working(), closing_order("50010", "REJECTED")}});
    b.h.press(ch('C', SHIFT));
    EXPECT_EQ(b.h.app.status, "Close of MSFT sent — waiting for the server");
    b.event(events::Orders{"A1", {Book::working(), closing_order("50011", "REJECTED")}});
    b.h.press(ch('C', SHIFT));
    EXPECT_EQ(b.h.app.status, "Close ½ MSFT ×5 @ 399.00 → order placed");
    EXPECT_EQ(requests_sent(b.h, "close_position"), 2u);
    EXPECT_EQ(requests_sent(b.h, "place_order"), 1u);
}

// Which order is the close's own: the one the server's answer names, else
// the first new one of the symbol, the other side and the position's
// quantity. Another such order, the trader's own, ending unfilled while the
// close's order still works frees nothing.
TEST(PendingRowActions, OnlyTheClosesOwnOrderEndingUnfilledFreesItsRow) {
    struct Step {
        Order pushed;
        bool frees;
    };
    Order chained = closing_order("50031", "REJECTED");
    chained.orderChainId = "50030";
    struct Case {
        const char* name;
        std::string close_reply;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"the first fitting order",
         "closed",
         {{closing_order("50010", "WORKING"), false},
          {closing_order("50011", "CANCELED"), false},
          {closing_order("50011", "REJECTED"), false},
          {closing_order("50010", "REJECTED"), true}}},
        {"the order the answer names",
         R"({"orderId":"50020"})",
         {{closing_order("50010", "REJECTED"), false}, {closing_order("50020", "REJECTED"), true}}},
        {"the chain the answer names, as a number",
         R"({"orderChainId":50030,"orderId":50031})",
         {{closing_order("50010", "REJECTED"), false}, {chained, true}}},
        {"an answer naming no order",
         R"({"status":"OK"})",
         {{closing_order("50010", "REJECTED"), true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Book b;
        b.broker.close_reply = c.close_reply;
        b.h.press(ch('x'));
        ASSERT_EQ(b.h.app.status, "Closing MSFT");
        for (const Step& step : c.steps) {
            SCOPED_TRACE(*step.pushed.orderId + " " + *step.pushed.status);
            b.event(events::Orders{"A1", {Book::working(), step.pushed}});
            b.h.press(ch('x'));
            EXPECT_EQ(b.h.app.status, step.frees ? "Closing MSFT" : "Close of MSFT sent — waiting for the server");
            EXPECT_EQ(requests_sent(b.h, "close_position"), step.frees ? 2u : 1u);
        }
    }
}

// A cancel without a readable answer holds its row until an update tells
// how the cancel ended: the order final, or working again after an update
// showed the cancel under way (the server refused it). The under-way update
// frees nothing, whether it came while the call waited (still queued when
// the mark was made) or on a later turn; nor does a working one with none
// before it, which may be from before the cancel. A cancel with an answer is
// freed by any update of its order.
TEST(PendingRowActions, ACancelWithoutAnswerWaitsForHowItEnded) {
    struct Case {
        const char* name;
        bool answered;
        std::vector<std::string> while_waiting;  // statuses sent while the call waits
        std::vector<std::string> later;          // then one a turn
        bool frees;
    };
    const Case cases[] = {
        {"under way while it waited, then nothing", false, {"PendingCancel"}, {}, false},
        {"under way on a later turn, then nothing", false, {}, {"PendingCancel", "PendingCancel"}, false},
        {"under way while it waited, then cancelled", false, {"PendingCancel"}, {"CANCELLED"}, true},
        {"under way on a later turn, then filled", false, {}, {"PendingCancel", "FILLED"}, true},
        {"cancelled while it waited", false, {"CANCELLED"}, {}, true},
        {"under way while it waited, then working again", false, {"PendingCancel"}, {"WORKING"}, true},
        {"under way on a later turn, then pending again", false, {}, {"PendingCancel", "PENDING"}, true},
        {"under way and working again, both while it waited", false, {"PendingCancel", "WORKING"}, {}, true},
        {"working while it waited, nothing under way before", false, {"WORKING"}, {"PENDING"}, false},
        {"working on a later turn, nothing under way before", false, {}, {"WORKING", "PENDING"}, false},
        {"answered, under way while it waited", true, {"PendingCancel"}, {}, true},
        {"answered, working on a later turn", true, {}, {"WORKING"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Book b;
        auto [tx, rx] = make_channel<BrokerEvent>();
        b.h.app.events.emplace(std::move(rx));
        b.broker.while_answering = [&tx = tx, &c](const std::string& op) {
            if (op != "cancel_order") return;
            for (const std::string& status : c.while_waiting) tx.send(events::Orders{"A1", {order_shown(status)}});
        };
        if (!c.answered)
            b.broker.fail_next("cancel_order", BrokerError::unknown_outcome(BrokerError::io("no answer from TWS")));
        b.h.app.focus_orders = true;
        b.h.press(ch('x'));
        ASSERT_EQ(b.h.app.pending_rows.cancels.size(), 1u);
        update_turn(b.h.app);
        for (const std::string& status : c.later) {
            EXPECT_FALSE(b.h.app.pending_rows.cancels.empty()) << "freed before " << status;
            tx.send(events::Orders{"A1", {order_shown(status)}});
            update_turn(b.h.app);
        }
        EXPECT_EQ(b.h.app.pending_rows.cancels.empty(), c.frees);

        // What the trader sees, where the order still takes a cancel.
        if (is_final_status(b.h.app.order_history.at("50002").status)) continue;
        b.h.press(ch('x'));
        EXPECT_EQ(requests_sent(b.h, "cancel_order"), c.frees ? 2u : 1u);
        EXPECT_EQ(b.h.app.status == "Cancel of 50002 sent — waiting for the server", !c.frees) << b.h.app.status;
    }
}

// A request whose row's update never comes, its answer read or not, holds
// the row for a bounded time only; then the key sends again.
TEST(PendingRowActions, AHoldEndsByItselfWhenNoUpdateComes) {
    for (Action a : {Action::CloseX, Action::CloseHotkey, Action::HalfClose, Action::Cancel}) {
        for (bool answered : {true, false}) {
            SCOPED_TRACE(::testing::Message() << action_name(a) << (answered ? " answered" : " no readable answer"));
            const ActionKeys k = action_keys(a);
            Book b;
            b.h.app.focus_orders = k.orders;
            if (!answered) b.broker.fail_next(k.operation, BrokerError::unknown_outcome(BrokerError::io("timed out")));
            b.h.press(k.key);
            b.event(unrelated_push(a));
            b.h.press(k.key);
            EXPECT_EQ(b.h.app.status, k.waiting);
            EXPECT_EQ(requests_sent(b.h, k.operation), 1u);

            b.h.app.timings.row_update_wait = std::chrono::milliseconds(0);  // the wait has run out
            b.h.press(k.key);
            EXPECT_EQ(b.h.app.status, k.sent);
            EXPECT_EQ(requests_sent(b.h, k.operation), 2u);
        }
    }

    // The lapse needs no key of the row: a turn ends it, so no mark outlives
    // its time.
    Book b;
    b.h.press(ch('x'));
    b.h.app.focus_orders = true;
    b.h.press(ch('x'));
    ASSERT_EQ(b.h.app.pending_rows.closes.size() + b.h.app.pending_rows.cancels.size(), 2u);
    b.h.app.timings.row_update_wait = std::chrono::milliseconds(0);
    update_turn(b.h.app);
    EXPECT_TRUE(b.h.app.pending_rows.closes.empty());
    EXPECT_TRUE(b.h.app.pending_rows.cancels.empty());
}

// A close of either kind holds the position against both kinds; a cancel
// holds only its order, and a close only its position.
TEST(PendingRowActions, ClosesHoldThePositionAgainstBothKinds) {
    struct Case {
        KeyEvent first;
        KeyEvent second;
        std::string waiting;
    };
    const Case cases[] = {
        {ch('X', SHIFT), ch('C', SHIFT), "Close of MSFT sent — waiting for the server"},
        {ch('x'), ch('C', SHIFT), "Close of MSFT sent — waiting for the server"},
        {ch('C', SHIFT), ch('X', SHIFT), "Close ½ of MSFT sent — waiting for the server"},
        {ch('C', SHIFT), ch('x'), "Close ½ of MSFT sent — waiting for the server"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.waiting + " " + static_cast<char>(c.first.code.ch) + static_cast<char>(c.second.code.ch));
        Book b;
        b.h.press(c.first);
        b.h.press(c.second);
        EXPECT_EQ(b.h.app.status, c.waiting);
        EXPECT_EQ(b.broker.calls().size(), 1u);
    }

    // Another position, and the order of the same symbol, stay free.
    Book b;
    b.event(events::Positions{"A1", {Book::msft(10), position("AAPL", 3, "p2")}});
    b.h.press(ch('x'));
    b.h.press(named(Key::Down));
    b.h.press(ch('x'));
    EXPECT_EQ(b.h.app.status, "Closing AAPL");
    b.h.app.focus_orders = true;
    b.h.press(ch('x'));
    EXPECT_EQ(b.h.app.status, "Cancelling 50002");
    b.h.press(ch('x'));
    EXPECT_EQ(b.h.app.status, "Cancel of 50002 sent — waiting for the server");
    EXPECT_EQ(b.broker.calls(),
              (Calls{"close_position(p1, MSFT)", "close_position(p2, AAPL)", "cancel_order(A1, 50002)"}));
}

// The other ends of a wait: the row leaves its table (and comes back), the
// half close's own order shows, another account shows, the session ends.
TEST(PendingRowActions, WaitsEndWhenTheRowLeavesOrTheSessionMoves) {
    {
        SCOPED_TRACE("the position leaves and comes back");
        Book b;
        b.h.press(ch('x'));
        b.event(events::Positions{"A1", {}});
        b.event(events::Positions{"A1", {Book::msft(10)}});
        b.h.press(ch('x'));
        EXPECT_EQ(b.h.app.status, "No position selected — use ↑↓ to select") << "the highlight left with the row";
        b.h.press(named(Key::Down));
        b.h.press(ch('x'));
        EXPECT_EQ(b.h.app.status, "Closing MSFT");
        EXPECT_EQ(b.broker.calls().size(), 2u);
    }
    {
        SCOPED_TRACE("the order leaves the history");
        Book b;
        b.h.app.focus_orders = true;
        b.h.press(ch('x'));
        // A switch away empties the history; one back before it showed
        // brings the rows back.
        start_account_switch(b.h.app, b.accounts[1].id);
        update_turn(b.h.app);
        start_account_switch(b.h.app, "A1");
        update_turn(b.h.app);
        ASSERT_EQ(b.h.app.order_history.count("50002"), 1u);
        b.h.press(named(Key::Down));
        b.h.press(ch('x'));
        EXPECT_EQ(b.h.app.status, "Cancelling 50002");
        EXPECT_EQ(b.broker.calls().size(), 2u);
    }
    {
        SCOPED_TRACE("the half close's order shows");
        Book b;
        b.h.press(ch('C', SHIFT));
        b.event(events::Orders{"A1", {Book::working(), order("50003", "AAPL", "2025-01-01T11:00:00Z")}});
        b.h.press(ch('C', SHIFT));
        EXPECT_EQ(b.h.app.status, "Close ½ of MSFT sent — waiting for the server") << "an AAPL order is not it";
        b.event(events::Orders{"A1", {Book::working(), order("50004", "MSFT", "2025-01-01T11:01:00Z")}});
        b.h.press(ch('C', SHIFT));
        EXPECT_EQ(b.h.app.status, "Close ½ MSFT ×5 @ 399.00 → order placed");
        EXPECT_EQ(b.broker.calls().size(), 2u);
    }
    {
        SCOPED_TRACE("another account shows");
        Book b;
        b.h.press(ch('x'));
        b.h.app.focus_orders = true;
        b.h.press(ch('x'));
        ASSERT_EQ(b.h.app.pending_rows.closes.size(), 1u);
        b.event(events::Accounts{b.accounts, b.accounts[1]});
        EXPECT_TRUE(b.h.app.pending_rows.closes.empty());
        EXPECT_TRUE(b.h.app.pending_rows.cancels.empty());
    }
    {
        SCOPED_TRACE("disconnect");
        Book b;
        b.h.press(ch('x'));
        b.h.app.focus_orders = true;
        b.h.press(ch('x'));
        b.h.press(ch('d'));
        EXPECT_TRUE(b.h.app.pending_rows.closes.empty());
        EXPECT_TRUE(b.h.app.pending_rows.cancels.empty());
    }
}

}  // namespace
}  // namespace velquor
