// A close the DXtrade server takes and then rejects, as outside trading
// hours: the real program against the stand-in, in a real terminal.

#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "dx_program.hpp"
#include "fakes/dxtrade_trading.hpp"

namespace velquor::e2e {
namespace {

using namespace std::chrono_literals;

// The server answers each close 200, then pushes its MARKET order REJECTED,
// a TRADE_LOG rejection and the positions unchanged, a second late (the
// first, not before the second key has shown what it did). A quick second
// close waits for the first's answer; once the rejected order shows, the
// row is free: "x", Shift+X and Shift+C each send again.
TEST(DxTradeRejectedClose, TheRejectedOrderFreesTheRow) {
    fake::DxTradingStandIn::Options options{kUser, kPassword};
    options.positions = {{"AAPL", 100}, {"MSFT", -50}};
    options.rejects_closes = true;
    options.change_push_delay = 1s;
    fake::DxTradingStandIn server(options);
    DxProgram p(server.base_url());
    auto& t = *p.tmux;
    ASSERT_TRUE(p.connect());
    ASSERT_TRUE(t.wait_for("Positions (2)")) << t.capture();
    ASSERT_TRUE(t.wait_for("Orders (1)")) << t.capture();

    server.hold_changes();
    t.send_keys({"j", "X", "X"});  // MSFT, closed twice in quick succession
    EXPECT_TRUE(t.wait_for("Close of MSFT sent — waiting for the server")) << t.capture();
    server.release_changes();
    EXPECT_TRUE(t.wait_for("Orders (2)")) << t.capture();
    EXPECT_TRUE(t.wait_for("REJECTED")) << t.capture();
    EXPECT_EQ(server.server().requests("/api/positions/close").size(), 1u) << t.capture();

    // Each key in turn, another status before each so it shows its own; each
    // close's rejected order shows before the next key.
    const struct {
        const char* key;
        std::string status;
        std::string path;
        std::size_t sent;
        std::string orders_after;
    } keys[] = {
        {"x", "Closing MSFT", "/api/positions/close", 2, "Orders (3)"},
        {"X", "Closing MSFT", "/api/positions/close", 3, "Orders (4)"},
        {"C", "Close ½ MSFT ×25 @ ", "/api/orders/single", 1, "Orders (5)"},
    };
    for (const auto& k : keys) {
        t.send_keys({"c"});
        ASSERT_TRUE(t.wait_for("Already connected — press d to disconnect")) << t.capture();
        t.send_keys({k.key});
        ASSERT_TRUE(t.wait_for(k.status)) << k.key << "\n" << t.capture();
        EXPECT_TRUE(server.server().wait_request(k.path, k.sent)) << k.key << "\n" << t.capture();
        EXPECT_TRUE(t.wait_for(k.orders_after)) << k.key << "\n" << t.capture();
    }
    EXPECT_EQ(server.server().requests("/api/positions/close").size(), 3u) << t.capture();
    EXPECT_EQ(server.server().requests("/api/orders/single").size(), 1u) << t.capture();
    EXPECT_TRUE(t.wait_for("Positions (2)")) << t.capture();  // nothing was closed

    t.send_keys({"q"});
    auto status = t.wait_for_exit(60s);
    ASSERT_TRUE(status) << t.capture();
    EXPECT_EQ(*status, 0);
}

}  // namespace
}  // namespace velquor::e2e
