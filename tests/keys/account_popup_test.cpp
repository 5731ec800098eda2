#include "keys/account_popup.hpp"

#include <gtest/gtest.h>

#include "keys_harness.hpp"

namespace velquor {
namespace {

using namespace test;
using Calls = std::vector<std::string>;

TEST(AccountPopup, HighlightWrapsAround) {
    struct Case {
        std::size_t accounts;
        std::size_t index;
        KeyEvent key;
        std::size_t expected;
    };
    const Case cases[] = {
        {3, 2, named(Key::Down), 0},
        {3, 0, ch('j'), 1},
        {3, 0, named(Key::Up), 2},
        {3, 2, ch('k'), 1},
        {3, 1, named(Key::Down, Modifiers::CONTROL), 2},  // modifiers are not looked at
        {0, 5, named(Key::Down), 5},
        {0, 5, named(Key::Up), 5},
        {3, 1, ch('x'), 1},
        {3, 1, named(Key::Tab), 1},
    };
    for (const auto& c : cases) {
        Harness h;
        h.connect();
        for (std::size_t i = 0; i < c.accounts; ++i) h.app.state.account_list.push_back(account(std::to_string(i), true));
        h.app.mode = UiMode::AccountPopup;
        h.app.popup_index = c.index;
        h.press(c.key);
        EXPECT_EQ(h.app.popup_index, c.expected);
        EXPECT_EQ(h.app.mode, UiMode::AccountPopup);
    }
    for (const auto& close : {named(Key::Esc), ch('q')}) {
        Harness h;
        h.app.mode = UiMode::AccountPopup;
        h.press(close);
        EXPECT_EQ(h.app.mode, UiMode::Main);
    }
}

TEST(AccountPopup, EnterSwitchesUnlessTheAccountIsLive) {
    struct Case {
        std::string name;
        bool connected;
        bool allow_live;
        std::size_t index;
        std::string fail;
        std::string status;
        UiMode mode;
        bool history_kept;
        std::size_t calls;
        std::string log;
    };
    const Case cases[] = {
        {"paper account", true, false, 0, "", "Switching to P1", UiMode::Main, false, 2, ""},
        {"live account refused", true, false, 1, "", "Blocked: L1 is a live account (enable allow_live to trade live)",
         UiMode::AccountPopup, true, 0, ""},
        {"unknown paper flag counts as live", true, false, 2, "",
         "Blocked: U1 is a live account (enable allow_live to trade live)", UiMode::AccountPopup, true, 0, ""},
        {"live allowed", true, true, 1, "", "Switching to L1", UiMode::Main, false, 2, ""},
        {"switch refused", true, false, 0, "switch_account", "Switch error: HTTP error: no", UiMode::Main, true, 1, ""},
        {"history request refused", true, false, 0, "request_order_history", "Switching to P1", UiMode::Main, false, 2,
         "request_order_history after switch failed: HTTP error: no\n"},
        {"not connected", false, false, 0, "", "before", UiMode::AccountPopup, true, 0, ""},
        {"index past the list", true, true, 3, "", "before", UiMode::AccountPopup, true, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DebugLogFile log;
        Harness h;
        if (c.connected) h.connect();
        if (!c.fail.empty()) h.broker->fail_next(c.fail, BrokerError::http("no"));
        h.app.state.account_list = {account("P1", true), account("L1", false), account("U1", std::nullopt)};
        h.app.config.account.allow_live = c.allow_live;
        merge_order_history(h.app.order_history, {order("1", "AAPL", "t")});
        h.app.mode = UiMode::AccountPopup;
        h.app.popup_index = c.index;
        h.app.status = "before";

        h.press(named(Key::Enter));

        EXPECT_EQ(h.app.status, c.status);
        EXPECT_EQ(h.app.mode, c.mode);
        EXPECT_EQ(h.app.order_history.size(), c.history_kept ? 1u : 0u);
        const auto calls = h.calls();
        ASSERT_EQ(calls.size(), c.calls);
        if (c.calls > 0) {
            const auto& id = h.app.state.account_list[c.index].id;
            EXPECT_EQ(calls[0], "switch_account(" + id + ")");
        }
        if (c.calls > 1) {
            EXPECT_EQ(calls[1].rfind("request_order_history(", 0), 0u);
        }
        EXPECT_EQ(log.text(), c.log);
        EXPECT_EQ(h.app.state.current_account, std::nullopt) << "only events change the current account";
    }
}

}  // namespace
}  // namespace velquor
