/*
 * Checks that key handling never treats a Ctrl+letter press as the plain letter, on the main
 * screen, the order form, the account popup or the configuration screen. A single table-driven
 * test builds a fresh connected harness for each case. It seeds two accounts and one highlighted
 * AAPL order, sets the screen and presses one key. It then checks the press's return value (true
 * means quit), the screen afterwards, the typed field, the popup highlight and the broker
 * operations called.
 */
#include "keys/handle_key.hpp"

#include <gtest/gtest.h>

#include "keys_harness.hpp"

namespace velquor {
namespace {

using namespace test;
using Calls = std::vector<std::string>;


// The operations called, without their arguments.
Calls operations(const Harness& h) {
    // Keeps each recorded call up to its first '(', so "place_order(AAPL, …)" becomes
    // "place_order"; a call text without '(' stays whole, since find gives npos and substr then
    // takes the rest.
    Calls out;
    for (const auto& call : h.calls()) out.push_back(call.substr(0, call.find('(')));
    return out;
}

// Raw mode delivers Ctrl+letter as the letter with CONTROL: on no screen may
// it act as the plain letter (Ctrl+D disconnecting, Ctrl+X cancelling).
// Ctrl+C quits from every screen, as "q" quits from the main one.
TEST(HandleKey, CtrlLetterIsNotTheLetterOnAnyScreen) {
    // quits is what press returns; typed is compared against one field chosen by the starting
    // screen; popup_index is the account highlight after the press; calls lists operation names in
    // the order they happened.
    struct Case {
        const char* name;
        UiMode mode;
        KeyEvent key;
        bool quits;
        UiMode mode_after;
        std::string typed;  // the symbol field of the order form, or the URL field of the configuration
        std::size_t popup_index;
        Calls calls;
    };
    // One-letter screen names keep each case on a single row of the table.
    const UiMode M = UiMode::Main, E = UiMode::OrderEntry, P = UiMode::AccountPopup, C = UiMode::Configuration;
    const Case cases[] = {
        {"q quits", M, ch('q'), true, M, "", 0, {}},
        {"ctrl+q does not", M, ch('q', CTRL), false, M, "", 0, {}},
        {"ctrl+c quits", M, ch('c', CTRL), true, M, "", 0, {}},
        {"ctrl+alt+c is no ctrl+c", M, ch('c', CTRL | ALT), false, M, "", 0, {}},
        {"d disconnects", M, ch('d'), false, M, "", 0, {"disconnect"}},
        {"ctrl+d does not", M, ch('d', CTRL), false, M, "", 0, {}},
        {"x cancels", M, ch('x'), false, M, "", 0, {"cancel_order"}},
        {"alt+x still cancels", M, ch('x', ALT), false, M, "", 0, {"cancel_order"}},
        {"ctrl+x does not", M, ch('x', CTRL), false, M, "", 0, {}},
        {"r refreshes", M, ch('r'), false, M, "", 0, {"fetch_positions", "fetch_orders", "request_order_history"}},
        {"ctrl+r does not", M, ch('r', CTRL), false, M, "", 0, {}},
        {"a opens the accounts", M, ch('a'), false, P, "", 0, {}},
        {"ctrl+a does not", M, ch('a', CTRL), false, M, "", 0, {}},
        {"b opens the form", M, ch('b'), false, E, "", 0, {"subscribe_quotes"}},  // the highlighted row's symbol
        {"ctrl+b does not", M, ch('b', CTRL), false, M, "", 0, {}},
        {"j moves", M, ch('j'), false, M, "", 0, {}},
        {"letters type", E, ch('a'), false, E, "A", 0, {}},
        {"ctrl+a types nothing", E, ch('a', CTRL), false, E, "", 0, {}},
        {"q is a letter here", E, ch('q'), false, E, "Q", 0, {}},
        {"ctrl+c quits from the form", E, ch('c', CTRL), true, E, "", 0, {}},
        {"q closes the popup", P, ch('q'), false, M, "", 0, {}},
        {"ctrl+q does not", P, ch('q', CTRL), false, P, "", 0, {}},
        {"j moves the highlight", P, ch('j'), false, P, "", 1, {}},
        {"ctrl+j does not", P, ch('j', CTRL), false, P, "", 0, {}},
        {"ctrl+c quits from the popup", P, ch('c', CTRL), true, P, "", 0, {}},
        {"letters type into the field", C, ch('u'), false, C, "u", 0, {}},
        {"ctrl+u types nothing", C, ch('u', CTRL), false, C, "", 0, {}},
        {"ctrl+c quits from the configuration", C, ch('c', CTRL), true, C, "", 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        // The setup gives every key something to act on: two accounts let j move the popup
        // highlight from 0 to 1, and the highlighted order gives b a symbol to subscribe to.
        h.connect();
        h.app.state.account_list = {account("A", true), account("B", true)};
        merge_order_history(h.app.order_history, {order("1", "AAPL", "2025-01-01T10:00:00Z")});
        h.app.focus_orders = true;
        h.app.orders_table.select(0);
        h.app.mode = c.mode;
        // Focusing the URL field makes letters typed on the configuration screen land in
        // config_form.url, the field checked for that screen.
        h.app.config_form.focus = ConfigField::Url;

        EXPECT_EQ(h.press(c.key), c.quits);

        EXPECT_EQ(h.app.mode, c.mode_after);
        // On the order form the symbol field is checked, where letters arrive upper-cased ('a'
        // gives "A"); on every other screen the URL field is checked, kept as typed ('u' gives
        // "u") and expected empty where nothing types.
        EXPECT_EQ(c.mode == E ? h.app.order_form.symbol : h.app.config_form.url, c.typed);
        EXPECT_EQ(h.app.popup_index, c.popup_index);
        // Names only and in order, so "r" must issue exactly its three fetches and a Ctrl press
        // must issue none.
        EXPECT_EQ(operations(h), c.calls);
    }
}

}  // namespace
}  // namespace velquor
