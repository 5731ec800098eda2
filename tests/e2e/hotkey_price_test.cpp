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

// An offset that is no number, or a large negative one, spoils the price:
// nothing goes out, and the status says where to look before the number, so
// on an 80x24 screen the longest realistic text shows whole and an extreme
// number loses at most its tail.
TEST(HotkeyPrice, APriceBelowZeroIsNotSent) {
    fake::DxTradingStandIn::Options options{kUser, kPassword};
    options.aapl_quote = std::pair{187.27, 187.30};
    fake::DxTradingStandIn server(options);
    const std::string hotkeys = R"(
[[hotkeys]]
key = "Alt+1"
action = "limit_sell"
price_offset = nan

[[hotkeys]]
key = "Alt+2"
action = "limit_sell"
price_offset = -1000.0

[[hotkeys]]
key = "Alt+3"
action = "limit_sell"
price_offset = -1e9
)";
    DxProgram p(server.base_url(), {.width = 80, .height = 24, .more_config = hotkeys});
    auto& t = *p.tmux;
    ASSERT_TRUE(p.connect());

    t.send_keys({"j"});
    EXPECT_TRUE(t.wait_for("Bid 187.27")) << t.capture();
    t.send_keys({"M-1"});
    EXPECT_TRUE(t.wait_for("Sell AAPL ×1 not sent — check the hotkey's price_offset: price is NaN")) << t.capture();
    t.send_keys({"M-2"});
    EXPECT_TRUE(t.wait_for("Sell AAPL ×1 not sent — check the hotkey's price_offset: price -812.73 ≤ 0"))
        << t.capture();
    t.send_keys({"M-3"});
    EXPECT_TRUE(t.wait_for("Sell AAPL ×1 not sent — check the hotkey's price_offset: price -999999812.73"))
        << t.capture();

    t.send_keys({"q"});
    const auto status = t.wait_for_exit(60s);
    ASSERT_TRUE(status) << t.capture();
    EXPECT_EQ(*status, 0);
    EXPECT_TRUE(server.server().requests("/api/orders/single").empty());
    EXPECT_TRUE(server.server().requests("/api/prospectiveMetrics/orders/single").empty());
}

// An empty bid side (0.00) is no price to sell at, however small the offset
// that would lift it above zero: the default Alt+1 sends nothing and says
// so. The ask is real, so the buy hotkey on the same book still trades.
TEST(HotkeyPrice, AnEmptyBidSideSellsNothingWhileTheAskStillBuys) {
    fake::DxTradingStandIn::Options options{kUser, kPassword};
    options.aapl_quote = std::pair{0.00, 187.30};
    fake::DxTradingStandIn server(options);
    DxProgram p(server.base_url(), {.width = 80, .height = 24});
    auto& t = *p.tmux;
    ASSERT_TRUE(p.connect());

    t.send_keys({"j"});
    EXPECT_TRUE(t.wait_for("Ask 187.30")) << t.capture();
    t.send_keys({"M-1"});
    EXPECT_TRUE(t.wait_for("Sell AAPL ×1 not sent — use the order form (b/s): quote 0.00 ≤ 0")) << t.capture();
    t.send_keys({"!"});
    EXPECT_TRUE(t.wait_for("Buy AAPL ×1 @ 187.30 → ")) << t.capture();
    const auto placed = server.server().wait_request("/api/orders/single");
    ASSERT_TRUE(placed);
    EXPECT_NE(placed->body.find(R"("limitPrice":187.3,)"), std::string::npos) << placed->body;

    t.send_keys({"q"});
    const auto status = t.wait_for_exit(60s);
    ASSERT_TRUE(status) << t.capture();
    EXPECT_EQ(*status, 0);
    // The sell went nowhere, its pre-check included.
    EXPECT_EQ(server.server().requests("/api/orders/single").size(), 1u);
    EXPECT_EQ(server.server().requests("/api/prospectiveMetrics/orders/single").size(), 1u);
}

}  // namespace
}  // namespace velquor::e2e
