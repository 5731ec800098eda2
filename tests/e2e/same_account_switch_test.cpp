// A switch in the account popup that ends on the account on screen, with the
// real program and the stand-in TWS gateway: every working order and the
// position stay listed, and the status says the switch is done.

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "fakes/tws_gateway.hpp"
#include "fakes/tws_trading.hpp"
#include "program.hpp"

namespace velquor::e2e {
namespace {

using namespace std::chrono_literals;

// For a while after `what`, as the back-end's late reports come in: the
// screen still shows the account, both tables whole, and no wait.
void expect_all_rows_stay(TmuxSession& t, const std::string& what) {
    for (int i = 0; i < 15; ++i) {
        const std::string screen = t.capture();
        EXPECT_NE(screen.find("Orders (3)"), std::string::npos) << what << "\n" << screen;
        EXPECT_NE(screen.find("Positions (1)"), std::string::npos) << what << "\n" << screen;
        EXPECT_NE(screen.find("DU111111  PAPER"), std::string::npos) << what << "\n" << screen;
        EXPECT_NE(screen.find("Switched to DU111111"), std::string::npos) << what << "\n" << screen;
        std::this_thread::sleep_for(100ms);
    }
}

TEST(SameAccountSwitch, EveryWorkingOrderStaysListed) {
    fake::TwsGateway gw({.accounts = "DU111111,DU333333", .next_valid_id = 8});
    fake::TwsTrading book(gw);
    book.set_fill_orders(false);
    book.add_holding({"DU111111", 265598, "AAPL", 100, 150});
    fake::FakeOpenOrder working;  // placed before the program came
    working.order_id = 7;
    working.symbol = "MSFT";
    working.account = "DU111111";
    book.add_working(working);

    ProgramInTmux p("[broker]\nbroker_type = \"ibkr\"\nbase_url = \"\"\ngateway_address = \"" + gw.address() +
                        "\"\nclient_id = 11\n\n[account]\nid = \"DU111111\"\n",
                    {.stderr_to_file = true, .env = {"VELQUOR_DEBUG=1"}});
    auto& t = *p.tmux;
    ASSERT_TRUE(t.wait_for("DISCONNECTED")) << t.capture();
    t.send_keys({"c"});
    ASSERT_TRUE(t.wait_for("Connected to ibkr")) << t.capture() << p.stderr_text();
    ASSERT_TRUE(t.wait_for("Positions (1)")) << t.capture();
    ASSERT_TRUE(t.wait_for("Orders (1)")) << t.capture();

    // Orders 8 and 9 from the form on the AAPL position; they stay working.
    t.send_keys({"j", "b"});
    t.send_keys({"5", "Tab", "1", "5", "1", "Enter"});
    ASSERT_TRUE(t.wait_for("Sent: Order 8 submitted")) << t.capture();
    t.send_keys({"Escape"});
    t.send_keys({"b"});
    t.send_keys({"5", "Tab", "1", "5", "2", "Enter"});
    ASSERT_TRUE(t.wait_for("Sent: Order 9 submitted")) << t.capture();
    t.send_keys({"Escape"});
    ASSERT_TRUE(t.wait_for("Orders (3)")) << t.capture();

    // The popup opens on the account shown; Enter there.
    t.send_keys({"a"});
    ASSERT_TRUE(t.wait_for("DU333333")) << t.capture();
    t.send_keys({"Enter"});
    ASSERT_TRUE(t.wait_for("Switched to DU111111")) << t.capture();
    expect_all_rows_stay(t, "Enter on the account shown");

    // Away and back in one burst, before the other account shows. The screen
    // takes in the back-end's events between two keys, so the other account
    // may show in between; its rows then went with it, as they should, and
    // the round is tried again on a fresh connection. Shown before the second
    // a, it is where that popup opens, and the burst ends on it.
    bool tried = false;
    for (int round = 0; round < 5 && !tried; ++round) {
        t.send_keys({"c"});  // another status first
        ASSERT_TRUE(t.wait_for("Already connected — press d to disconnect")) << t.capture();
        const std::size_t mark = p.stderr_text().size();
        t.send_burst({"a", "j", "Enter", "a", "Enter"});
        ASSERT_TRUE(t.wait_for_any({"Switched to DU111111", "Switched to DU333333"})) << t.capture();
        // Written when the state moved to the account, before the second
        // Enter if it moved in between.
        if (p.stderr_text().find("[state] Switched to account DU333333", mark) != std::string::npos) {
            t.send_keys({"d"});
            ASSERT_TRUE(t.wait_for("press c to connect")) << t.capture();
            t.send_keys({"c"});
            ASSERT_TRUE(t.wait_for("Connected to ibkr")) << t.capture() << p.stderr_text();
            ASSERT_TRUE(t.wait_for("Orders (3)")) << t.capture();
            ASSERT_TRUE(t.wait_for("Positions (1)")) << t.capture();
            continue;
        }
        expect_all_rows_stay(t, "a j Enter a Enter");
        EXPECT_EQ(t.capture().find("Switching to"), std::string::npos) << t.capture();
        tried = true;
    }
    EXPECT_TRUE(tried) << "the other account showed between the keys in every round";

    t.send_keys({"q"});
    const auto status = t.wait_for_exit();
    ASSERT_TRUE(status) << t.capture();
    EXPECT_EQ(*status, 0);
}

}  // namespace
}  // namespace velquor::e2e
