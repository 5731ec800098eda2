// A hotkey's price on the wire is the one on the status line: Alt+1 sells
// at the bid plus 0.05, and 187.27 + 0.05 has a binary tail in doubles.

#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "dx_program.hpp"
#include "fakes/dxtrade_trading.hpp"

namespace velquor::e2e {
namespace {

using namespace std::chrono_literals;

TEST(HotkeyPrice, AltOneSendsThePriceTheStatusShows) {
    fake::DxTradingStandIn::Options options{kUser, kPassword};
    options.aapl_quote = std::pair{187.27, 187.30};
    fake::DxTradingStandIn server(options);
    DxProgram p(server.base_url());
    auto& t = *p.tmux;
    ASSERT_TRUE(p.connect());

    // The AAPL position's row makes AAPL the symbol the hotkeys trade.
    t.send_keys({"j"});
    EXPECT_TRUE(t.wait_for("Bid 187.27")) << t.capture();
    t.send_keys({"M-1"});
    EXPECT_TRUE(t.wait_for("Sell AAPL ×1 @ 187.32 → ")) << t.capture();
    const auto placed = server.server().wait_request("/api/orders/single");
    ASSERT_TRUE(placed);
    EXPECT_NE(placed->body.find(R"("limitPrice":187.32,)"), std::string::npos) << placed->body;

    t.send_keys({"q"});
    const auto status = t.wait_for_exit(60s);
    ASSERT_TRUE(status) << t.capture();
    EXPECT_EQ(*status, 0);
}

// A large negative offset would take the price below zero: nothing goes
// out, and the status says why and where to look, whole on an 80x24 screen.
TEST(HotkeyPrice, APriceBelowZeroIsNotSent) {
    fake::DxTradingStandIn::Options options{kUser, kPassword};
    options.aapl_quote = std::pair{187.27, 187.30};
    fake::DxTradingStandIn server(options);
    DxProgram p(server.base_url(), {.width = 80,
                                    .height = 24,
                                    .more_config = "\n[[hotkeys]]\nkey = \"Alt+1\"\naction = \"limit_sell\"\n"
                                                   "price_offset = -1000.0\n"});
    auto& t = *p.tmux;
    ASSERT_TRUE(p.connect());

    t.send_keys({"j"});
    EXPECT_TRUE(t.wait_for("Bid 187.27")) << t.capture();
    t.send_keys({"M-1"});
    EXPECT_TRUE(t.wait_for("Sell AAPL ×1 not sent: price -812.73 ≤ 0 — check the hotkey's price_offset"))
        << t.capture();

    t.send_keys({"q"});
    const auto status = t.wait_for_exit(60s);
    ASSERT_TRUE(status) << t.capture();
    EXPECT_EQ(*status, 0);
    EXPECT_TRUE(server.server().requests("/api/orders/single").empty());
    EXPECT_TRUE(server.server().requests("/api/prospectiveMetrics/orders/single").empty());
}

}  // namespace
}  // namespace velquor::e2e
