/*
 * Draws the whole main screen from an App at a fixed width and height, then checks every line of
 * text and the colours of chosen cells. The helpers here build positions and orders, merge orders
 * into the history and set up a connected session with two accounts. Drawing also updates the
 * orders table's scroll offset, so several tests read app state after draw. Column widths, cuts
 * with "…" and scrolling all depend on the size passed to draw, so each expected line holds only
 * for that size.
 */
#include <functional>

#include <fmt/format.h>

#include "screen.hpp"

namespace velquor::render::testing {
namespace {

using ui::Color;


// Builds a Position with only the symbol, quantity, cost and cost basis set; everything else stays
// default.
Position position(std::optional<std::string> symbol, std::optional<double> qty, std::optional<double> cost = {},
                  std::optional<double> basis = {}) {
    Position p;
    p.symbol = std::move(symbol);
    p.quantity = qty;
    p.cost = cost;
    p.costBasis = basis;
    return p;
}

// One order for order(). effect becomes the position effect of its only leg, so "CLOSING" marks a
// fill whose P&L the orders table shows. time goes to transactionTime, and the Time cell takes its
// clock part.
struct OrderSpec {
    std::string id;
    std::string symbol;
    std::string side;
    std::string type;
    double qty;
    std::optional<double> limit;
    std::optional<double> fill;
    std::optional<double> filled;
    std::string status;
    std::string time;
    std::string effect = "OPENING";
};

// Copies the spec into an Order with exactly one leg. qty is stored as given, even when negative.
Order order(const OrderSpec& s) {
    Order o;
    o.orderId = s.id;
    o.instrument = s.symbol;
    o.side = s.side;
    o.type = s.type;
    o.quantity = s.qty;
    o.limitPrice = s.limit;
    o.averagePrice = s.fill;
    o.filledQuantity = s.filled;
    o.status = s.status;
    o.transactionTime = s.time;
    OrderLeg leg;
    leg.positionEffect = s.effect;
    o.legs = std::vector<OrderLeg>{leg};
    return o;
}

// The row order comes from merge_order_history, not from the list. In trading_app, for example,
// the rows come out newest transaction time first: MSFT, AAPL sell, AAPL buy, then TSLA with its
// short "12:00" time last.
void add_orders(App& app, const std::vector<OrderSpec>& specs) {
    std::vector<Order> list;
    for (const auto& s : specs) list.push_back(order(s));
    merge_order_history(app.order_history, list);
}

// A connected DXtrade session: two accounts, figures, two positions, four
// orders of which one closing fill with realised P&L, a quote for the
// selected position's symbol.
App trading_app() {
    App app;
    // Puts the app into the connected state before the session data is filled in.
    connected(app);
    auto& st = app.state;
    // The second account has neither a code nor a paper flag; it shows only through the count in
    // "(2 accounts — a:switch)".
    st.account_list = {account("1001", "DEMO-1", true), account("1002", std::nullopt, std::nullopt)};
    st.current_account = st.account_list[0];
    AccountMetrics m;
    m.equity = 25000.5;
    m.stockBuyingPower = 100000;
    m.openPl = -12.345;
    m.dayClosedPl = 80;
    m.initialMargin = 1234.5;
    st.current_metrics = m;
    // The second position has no symbol. Its row reads MSFT from the second field of its
    // positionKey, and its absent cost is drawn as "--".
    st.position_list = {position("AAPL", 100, 187.25, 18725), position(std::nullopt, -5, std::nullopt, 12.5)};
    st.position_list[1].positionKey = PositionKey{std::nullopt, std::string("MSFT")};
    PriceUpdate q;
    q.bid = 187.2;
    q.ask = 187.3;
    q.last = 187.25;
    // Only AAPL has a quote, so the quote line shows Bid, Ask and Last only while AAPL is the
    // active symbol.
    st.quotes_by_symbol["AAPL"] = q;
    add_orders(app, {
                        {"o1", "AAPL", "BUY", "LIMIT", 100, 10.0, 10.0, 100, "FILLED", "2024-05-01T13:00:00Z"},
                        {"o2", "AAPL", "SELL", "LIMIT", 120, 11.0, 11.0, 120, "FILLED", "2024-05-01T14:00:00Z",
                         "CLOSING"},
                        {"o3", "MSFT", "SELL", "MARKET", -100, std::nullopt, std::nullopt, std::nullopt, "WORKING",
                         "2024-05-01T14:32:10Z"},
                        {"o4", "TSLA", "BUY", "LIMIT", 3, 150.5, std::nullopt, std::nullopt, "Filled", "12:00"},
                    });
    // Selecting row 0 highlights the AAPL position; AAPL as active symbol drives the quote line.
    app.positions_table.select(0);
    app.active_symbol = "AAPL";
    app.status = "Refreshed";
    return app;
}

// Looks shared by many checks. The highlight, White on Blue, marks the selected row.
const Look kGrayText = fg(Color::Gray);
const Look kWhiteText = fg(Color::White);
const Look kHighlight = on(Color::White, Color::Blue, true);

TEST(MainScreenTest, DisconnectedDefaultScreen) {
    App app;
    // With no connection and empty lists, every figure shows "--" and both tables show only their
    // headers. The footer offers connect, config and quit, with the version at the right edge.
    const auto buf = draw(app, 100, 20);
    expect_lines(buf, {
        " dxTrade   press c to connect   DISCONNECTED                                                        ",
        "┌──────────────────────────────────────────────────────────────────────────────────────────────────┐",
        "│  Equity --     BP --     Open P&L --                                                             │",
        "│  Day RPL --     Margin --                                                                        │",
        "└──────────────────────────────────────────────────────────────────────────────────────────────────┘",
        "  navigate to a position or order — that symbol becomes active for hotkeys                          ",
        "┌ Positions (0) — Tab:switch ──────────────────────────────────────────────────────────────────────┐",
        "│Symbol                     Qty            Cost                Cost Basis                          │",
        "│                                                                                                  │",
        "│                                                                                                  │",
        "└──────────────────────────────────────────────────────────────────────────────────────────────────┘",
        "┌ Orders (0) ──────────────────────────────────────────────────────────────────────────────────────┐",
        "│Symbol     Side    Type    Qty    Limit    Fill     P&L       Status       Time                   │",
        "│                                                                                                  │",
        "│                                                                                                  │",
        "│                                                                                                  │",
        "│                                                                                                  │",
        "│                                                                                                  │",
        "└──────────────────────────────────────────────────────────────────────────────────────────────────┘",
        " c:connect  Esc:config  q:quit                                                  v0.9.310 (0c07a68b) ",
    });
    expect_look(buf, 0, " dxTrade ", on(Color::Black, Color::Cyan, true));
    expect_look(buf, 0, "  press c to connect", kWhiteText);
    expect_look(buf, 0, " DISCONNECTED ", on(Color::White, Color::Red, true));
    // The three plain figures stay White even as "--"; the P&L ones take
    // the absent colour.
    expect_look(buf, 2, "  Equity ", kGrayText);
    EXPECT_EQ(buf.at(10, 2).fg, Color::White);
    EXPECT_TRUE(buf.at(10, 2).bold);
    expect_look(buf, 2, "Open P&L ", kGrayText);
    // Column 37 is inside the "--" after "Open P&L".
    EXPECT_EQ(buf.at(37, 2).fg, Color::DarkGray);
    EXPECT_TRUE(buf.at(37, 2).bold);
    EXPECT_EQ(buf.at(11, 3).fg, Color::DarkGray);  // Day RPL
    EXPECT_EQ(buf.at(0, 1).fg, Color::Gray);       // metrics border
    expect_look(buf, 5, "  navigate to a position", fg(Color::DarkGray));
    // The positions table starts with the focus, so its border is Cyan and the orders border Gray.
    EXPECT_EQ(buf.at(0, 6).fg, Color::Cyan);   // focused positions box
    EXPECT_EQ(buf.at(0, 11).fg, Color::Gray);  // orders box
    // Column headers are Yellow in both tables.
    expect_look(buf, 7, "Cost Basis", fg(Color::Yellow, true));
    expect_look(buf, 12, "Status", fg(Color::Yellow, true));
    expect_look(buf, 19, " c:connect  Esc:config  q:quit", kGrayText);
    expect_look(buf, 19, "v0.9.310 (0c07a68b) ", fg(Color::DarkGray));
}

TEST(MainScreenTest, ConnectedWithPositionsOrdersQuoteAndStatus) {
    App app = trading_app();
    // At 120 columns no table cell is cut, but the footer hints crowd the version, which ends in
    // "…".
    const auto buf = draw(app, 120, 20);
    expect_lines(buf, {
        " dxtrade   DEMO-1  PAPER  (2 accounts — a:switch)   CONNECTED                                                           ",
        "┌──────────────────────────────────────────────────────────────────────────────────────────────────────────────────────┐",
        "│  Equity 25000.50     BP 100000.00     Open P&L -12.35                                                                │",
        "│  Day RPL 80.00     Margin 1234.50                                                                                    │",
        "└──────────────────────────────────────────────────────────────────────────────────────────────────────────────────────┘",
        "  AAPL  Bid 187.20  Ask 187.30  Last 187.25  │  S-!:buy×1  S-@:buy×2  M-1:sell×1  M-2:sell×2  S-C:½close  S-X:close     ",
        "┌ Positions (2) — Tab:switch ──────────────────────────────────────────────────────────────────────────────────────────┐",
        "│Symbol                           Qty               Cost                    Cost Basis                                 │",
        "│AAPL                             100.0             187.25                  18725.00                  x:close          │",
        "│MSFT                             -5.0              --                      12.50                     x:close          │",
        "└──────────────────────────────────────────────────────────────────────────────────────────────────────────────────────┘",
        "┌ Orders (4) ──────────────────────────────────────────────────────────────────────────────────────────────────────────┐",
        "│Symbol       Side     Type     Qty       Limit     Fill      P&L         Status         Time                          │",
        "│MSFT         SELL     MARKET   100.0     --        --                    WORKING        14:32:10                      │",
        "│AAPL         SELL     LIMIT    120.0     11.00     11.00     +100.00     FILLED         14:00:00                      │",
        "│AAPL         BUY      LIMIT    100.0     10.00     10.00                 FILLED         13:00:00                      │",
        "│TSLA         BUY      LIMIT    3.0       150.50    --                    Filled         12:00                         │",
        "│                                                                                                                      │",
        "└──────────────────────────────────────────────────────────────────────────────────────────────────────────────────────┘",
        " Refreshed   ↑↓/jk:select  Tab:focus  b:buy  s:sell  x:close/cancel  a:accounts  r:refresh  Esc:config  q:quit v0.9.310…",
    });
    expect_look(buf, 0, " dxtrade ", on(Color::Black, Color::Cyan, true));
    expect_look(buf, 0, "  DEMO-1  PAPER  (2 accounts — a:switch)", kWhiteText);
    // The connected badge is Black on Green; the disconnected one was White on Red.
    expect_look(buf, 0, " CONNECTED ", on(Color::Black, Color::Green, true));
    expect_look(buf, 2, "25000.50", fg(Color::White, true));
    // Open P&L and Day RPL take their colour from their sign, here Red for -12.35 and Green for
    // 80.00.
    expect_look(buf, 2, "-12.35", fg(Color::Red, true));
    expect_look(buf, 3, "80.00", fg(Color::Green, true));

    expect_look(buf, 5, "AAPL", fg(Color::White, true));
    expect_look(buf, 5, "Bid ", fg(Color::DarkGray));
    // In the quote line, Bid is Green, Ask Red and Last plain White.
    expect_look(buf, 5, "187.20", fg(Color::Green, true));
    expect_look(buf, 5, "187.30", fg(Color::Red, true));
    expect_look(buf, 5, "187.25", kWhiteText);
    expect_look(buf, 5, "│  ", fg(Color::DarkGray));
    expect_look(buf, 5, "S-C:½close", fg(Color::Cyan));
    // The two blanks before each legend key stay DarkGray, and the key text turns Cyan at the
    // third cell.
    const std::uint16_t gap = column_of(buf, 5, "  S-X");
    EXPECT_EQ(buf.at(gap, 5).fg, Color::DarkGray);
    EXPECT_EQ(buf.at(gap + 1, 5).fg, Color::DarkGray);
    EXPECT_EQ(buf.at(gap + 2, 5).fg, Color::Cyan);

    // Selected first position: the highlight over the whole row.
    for (std::uint16_t x = 1; x < 119; ++x) ASSERT_EQ(buf.at(x, 8).bg, Color::Blue) << x;
    // Cells 1 to 118 of the selected row, everything inside the borders, carry the Blue
    // background.
    expect_look(buf, 8, "AAPL", kHighlight);
    // The second row: short position in Red, its symbol from the position
    // code, "x:close" in Gray.
    expect_look(buf, 9, "MSFT", fg(Color::White, true));
    // The short quantity -5.0 is Red; the long 100.0 in the row above is not checked here.
    expect_look(buf, 9, "-5.0", fg(Color::Red, true));
    expect_look(buf, 9, "--", kWhiteText);
    expect_look(buf, 9, "x:close", kGrayText);

    // Working sell: Side Red bold, Status Cyan, others White, and no
    // "x:cancel" while the positions table has the focus.
    expect_look(buf, 13, "MSFT", kWhiteText);
    expect_look(buf, 13, "SELL", fg(Color::Red, true));
    expect_look(buf, 13, "WORKING", fg(Color::Cyan));
    expect_look(buf, 13, "14:32:10", kWhiteText);
    // Final rows are Gray; only the P&L cell has its own colour.
    expect_look(buf, 14, "SELL    ", kGrayText);
    expect_look(buf, 14, "+100.00", fg(Color::Green));
    expect_look(buf, 14, "FILLED", kGrayText);
    // Four cells left of "FILLED" is a blank in the empty P&L cell of the opening AAPL buy, and it
    // keeps the row's Gray.
    EXPECT_EQ(buf.at(column_of(buf, 15, "FILLED") - 4, 15).fg, Color::Gray);  // empty P&L cell
    // "Filled" is not a final status.
    expect_look(buf, 16, "BUY", fg(Color::Green, true));
    expect_look(buf, 16, "Filled", fg(Color::Cyan));

    // A non-empty status comes first in the footer, White on DarkGray, before the key hints.
    expect_look(buf, 19, " Refreshed ", on(Color::White, Color::DarkGray));
    expect_look(buf, 19, "  ↑↓/jk:select", kGrayText);
    // Drawing leaves the selection on row 0.
    EXPECT_EQ(app.positions_table.selected(), 0u);
}

// The stream ended while connected: the last picture stays, under a badge
// that no longer says it is live.
TEST(MainScreenTest, LostConnectionKeepsTheLastPictureUnderItsOwnBadge) {
    // The same session drawn live supplies rows 1 to 18, which must match the lost-connection
    // picture exactly.
    App live = trading_app();
    const auto live_buf = draw(live, 120, 20);
    App app = trading_app();
    app.connection_lost = true;
    app.status = "Connection lost — press d, then c to reconnect";
    const auto buf = draw(app, 120, 20);
    const auto lines = buf.lines();
    EXPECT_EQ(lines[0],
              " dxtrade   DEMO-1  PAPER  (2 accounts — a:switch)   CONNECTION LOST                                                     ");
    EXPECT_EQ(lines[19],
              " Connection lost — press d, then c to reconnect   ↑↓/jk:select  Tab:focus  b:buy  s:sell  x:close/cancel  a:accounts  r…");
    const auto live_lines = live_buf.lines();
    for (std::size_t y = 1; y < 19; ++y) EXPECT_EQ(lines[y], live_lines[y]) << "row " << y;
    expect_look(buf, 0, " CONNECTION LOST ", on(Color::White, Color::Red, true));
    expect_look(buf, 19, " Connection lost — press d, then c to reconnect ", on(Color::White, Color::DarkGray));

    // Connecting still comes first, and without a handle it is a plain
    // disconnect.
    app.connecting = true;
    // connecting wins over connection_lost, and its badge starts at column 51, right after the
    // account text.
    EXPECT_EQ(column_of(draw(app, 120, 20), 0, " CONNECTING… "), 51);
    app.connecting = false;
    // Without a broker handle, connection_lost no longer brings up the CONNECTION LOST badge.
    app.broker.reset();
    EXPECT_EQ(draw(app, 120, 20).line_text(0).find("CONNECTION LOST"), std::string::npos);
}

// Names in wide characters take two cells per character; the columns after
// them stay in place.
TEST(MainScreenTest, WideTextKeepsTheColumns) {
    App app = trading_app();
    // Each of these characters takes two cells. PAPER therefore starts at column 21: 1 blank, 7
    // for the broker name, 3 blanks, 8 for four wide characters and 2 blanks.
    app.state.current_account->account_code = "株式会社";
    app.state.position_list[0].symbol = "トヨタ自動車";
    app.active_symbol = "トヨタ自動車";
    const auto buf = draw(app, 120, 20);
    const auto lines = buf.lines();
    EXPECT_EQ(lines[0].substr(0, std::string(" dxtrade   株式会社  PAPER").size()), " dxtrade   株式会社  PAPER");
    EXPECT_EQ(column_of(buf, 0, "PAPER"), 21);
    // The new active symbol has no quote entry, so the quote line says "no quote".
    EXPECT_EQ(lines[5].substr(0, std::string("  トヨタ自動車  no quote  │").size()), "  トヨタ自動車  no quote  │");
    EXPECT_EQ(lines[8],
              "│トヨタ自動車                     100.0             187.25                  18725.00                  x:close          │");
    expect_look(buf, 8, "トヨタ自動車", kHighlight);
    // Qty starts in the same column on both rows, whatever the width of the symbol before it.
    EXPECT_EQ(column_of(buf, 8, "100.0"), column_of(buf, 9, "-5.0"));
}

TEST(MainScreenTest, OrdersFocusCancelHintsHighlightAndScrolling) {
    App app = trading_app();
    // The focus moves to orders and the positions selection is cleared, so only the order row is
    // highlighted.
    app.focus_orders = true;
    app.positions_table.select(std::nullopt);
    app.orders_table.select(3);  // TSLA, the oldest row
    app.status.clear();
    // Three rows fit under the header; the selection scrolls into view.
    const auto buf = draw(app, 120, 17);
    const auto lines = buf.lines();
    // Only the focused box carries "— Tab:switch" in its title and a Cyan border.
    EXPECT_TRUE(lines[6].starts_with("┌ Positions (2) ────")) << lines[6];
    EXPECT_EQ(buf.at(0, 6).fg, Color::Gray);
    EXPECT_TRUE(lines[10].starts_with("┌ Orders (4) — Tab:switch ──")) << lines[10];
    EXPECT_EQ(buf.at(0, 10).fg, Color::Cyan);
    // Three rows fit and row 3 is selected. 1 is the smallest offset that shows it, and it drops
    // the MSFT row.
    EXPECT_EQ(app.orders_table.offset(), 1u);
    EXPECT_EQ(lines[12], "│AAPL         SELL     LIMIT    120.0     11.00     11.00     +100.00     FILLED         14:00:00                      │");
    EXPECT_EQ(lines[13], "│AAPL         BUY      LIMIT    100.0     10.00     10.00                 FILLED         13:00:00                      │");
    EXPECT_EQ(lines[14], "│TSLA         BUY      LIMIT    3.0       150.50    --                    Filled         12:00          x:cancel       │");
    // "x:cancel" appears on the selected order row, only while the orders table has the focus, and
    // it takes the row's highlight.
    expect_look(buf, 14, "x:cancel", kHighlight);
    EXPECT_EQ(buf.at(1, 13).bg, Color::Reset);
    // Positions lose their "x:close" without the focus.
    EXPECT_EQ(lines[8].find("x:close"), std::string::npos);
    // No status: the hint alone, in Gray.
    EXPECT_TRUE(lines[16].starts_with(" ↑↓/jk:select  Tab:focus")) << lines[16];
    expect_look(buf, 16, " ↑↓/jk:select", kGrayText);
}

TEST(MainScreenTest, LongHistoryShowsTheRowsAroundTheSelection) {
    // Row r of the table is the order named R<r> (newest first).
    std::vector<OrderSpec> specs;
    // Order i is named R<39-i> and has a later time for a larger i. Newest first, R00 is therefore
    // row 0, and row r reads R<r>.
    for (int i = 0; i < 40; ++i)
        specs.push_back({fmt::format("o{}", i), fmt::format("R{:02}", 39 - i), "BUY", "LIMIT", 1, std::nullopt,
                         std::nullopt, std::nullopt, "WORKING", fmt::format("2024-05-01T10:00:{:02}Z", i)});
    struct Case {
        std::optional<std::size_t> selected;
        std::size_t offset_before;
        std::size_t offset_after;
    };
    // Five rows fit, and the offset moves only to bring the selection into view. Selecting 39 from
    // 0 gives 35, so 39 is the last visible row. Selecting 20 from 35 gives 20, the selection at
    // the top. 22 from 20 and 4 from 0 are already visible. 5 from 0 gives 1. An offset of 1000
    // falls back to 38 for row 38, and no selection keeps 0.
    const Case cases[] = {
        {std::nullopt, 0, 0}, {39, 0, 35}, {20, 35, 20}, {22, 20, 20}, {4, 0, 0}, {5, 0, 1}, {38, 1000, 38},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.selected.value_or(999) << " from " << c.offset_before);
        App app;
        add_orders(app, specs);
        app.focus_orders = true;
        app.orders_table.select(c.selected);
        // The offset is set after the selection, so the check sees what draw does with a stale
        // offset.
        app.orders_table.set_offset(c.offset_before);
        const auto buf = draw(app, 120, 20);  // five order rows visible, lines 13 to 17
        EXPECT_EQ(app.orders_table.offset(), c.offset_after);
        for (std::size_t k = 0; k < 5; ++k) {
            const std::string line = buf.line_text(static_cast<std::uint16_t>(13 + k));
            const std::size_t row = c.offset_after + k;
            if (row < 40)
                EXPECT_TRUE(line.starts_with(fmt::format("│R{:02}   ", row))) << line;
            else
                EXPECT_EQ(line.find_first_not_of(' ', 3), line.size() - 3) << line;  // only the borders
        }
    }
}

TEST(MainScreenTest, StatusBarVariants) {
    struct Case {
        const char* name;
        std::function<void(App&)> setup;
        std::string line;
    };
    const Case cases[] = {
        {"connecting, IBKR configured",
         [](App& a) {
             // Before any connection, the header names the broker type from the config and the
             // badge follows connecting.
             a.config.broker.broker_type = BrokerType::ibkr;
             a.connecting = true;
         },
         " IBKR   press c to connect   CONNECTING… "},
        {"connected without a current account", [](App& a) { connected(a, "ibkr"); },
         " ibkr    CONNECTED "},
        {"one live account shown by its id: no count suffix",
         [](App& a) {
             connected(a);
             // A single account gets no count. With no code, its id 77 stands in, and an unset
             // paper flag reads LIVE.
             a.state.account_list = {account("77", std::nullopt, std::nullopt)};
             a.state.current_account = a.state.account_list[0];
         },
         " dxtrade   77  LIVE   CONNECTED "},
        {"paper flag false reads LIVE",
         [](App& a) {
             connected(a);
             a.state.current_account = account("77", "C77", false);
         },
         " dxtrade   C77  LIVE   CONNECTED "},
        {"stream ended while connected",
         [](App& a) {
             connected(a);
             // connection_lost with a handle replaces the CONNECTED badge.
             a.connection_lost = true;
         },
         " dxtrade    CONNECTION LOST "},
        {"connecting is tested before the handle",
         [](App& a) {
             connected(a);
             // connecting also wins over a live handle.
             a.connecting = true;
         },
         " dxtrade    CONNECTING… "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        App app;
        c.setup(app);
        const auto buf = draw(app, 60, 12);
        const std::string row = buf.line_text(0);
        EXPECT_EQ(row.substr(0, c.line.size()), c.line);
        // Nothing but blanks follows the expected text on the row.
        EXPECT_EQ(row.find_first_not_of(' ', c.line.size()), std::string::npos);
    }
}

TEST(MainScreenTest, QuoteLineVariants) {
    PriceUpdate last_only;
    last_only.last = 3.14159;
    // A single binding whose Shift+Ctrl key and fractional quantity show as S-C-B and ×2.
    const std::vector<HotkeyBinding> one_key = {{"Shift+Ctrl+B", "limit_buy", 2.7, std::nullopt}};
    struct Case {
        const char* name;
        std::optional<PriceUpdate> quote;
        std::vector<HotkeyBinding> hotkeys;
        std::string line;
    };
    // A quote entry with no prices adds nothing between the symbol and the legend, while no entry
    // at all shows "no quote". Last is cut to two decimals, so 3.14159 reads 3.14. Without hotkeys
    // the separator goes too.
    const Case cases[] = {
        {"no quote entry", std::nullopt, one_key, "  AAPL  no quote  │  S-C-B:buy×2"},
        {"entry without prices adds nothing", PriceUpdate{}, one_key, "  AAPL  │  S-C-B:buy×2"},
        {"only the last price", last_only, one_key, "  AAPL  Last 3.14  │  S-C-B:buy×2"},
        {"no hotkeys, no legend", std::nullopt, {}, "  AAPL  no quote  "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        App app;
        app.active_symbol = "AAPL";
        // The quote is stored under the active symbol, the key the quote line looks up.
        if (c.quote) app.state.quotes_by_symbol["AAPL"] = *c.quote;
        app.config.hotkeys = c.hotkeys;
        const auto buf = draw(app, 60, 12);
        const std::string row = buf.line_text(5);
        EXPECT_EQ(row.substr(0, c.line.size()), c.line);
        EXPECT_EQ(row.find_first_not_of(' ', c.line.size()), std::string::npos) << row;
    }
}

TEST(MainScreenTest, FooterVariants) {
    struct Case {
        const char* name;
        bool connecting;
        std::string status;
        std::string line;
    };
    const Case cases[] = {
        {"connecting", true, "", " connecting…  q:quit"},
        {"status while disconnected", false, "Disconnected", " Disconnected   c:connect  Esc:config  q:quit"},
        {"status while connecting", true, "Connecting to dxTrade…", " Connecting to dxTrade…   connecting…  q:quit"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        App app;
        app.connecting = c.connecting;
        app.status = c.status;
        const auto buf = draw(app, 80, 13);
        const std::string row = buf.line_text(12);
        // The line is padded so that the 20-cell version text ends the 80-cell row. text_width
        // counts cells, so "…" counts as one.
        EXPECT_EQ(row, c.line + std::string(80 - ui::text_width(c.line) - 20, ' ') + "v0.9.310 (0c07a68b) ");
    }
}

TEST(MainScreenTest, PositionWithoutQuantityOrSymbol) {
    App app;
    connected(app);
    app.state.position_list = {position(std::nullopt, std::nullopt)};
    app.active_symbol = "?";  // compared as text, like any symbol
    const auto buf = draw(app, 80, 17);
    const std::string row = buf.line_text(8);
    // The row shows "?" for the absent symbol and 0.0 in Green for the absent quantity. Since "?"
    // equals active_symbol, the symbol is Cyan as the active one. No "x:close" is offered on this
    // row.
    EXPECT_TRUE(row.starts_with("│?                     0.0 ")) << row;
    EXPECT_EQ(row.find("x:close"), std::string::npos);
    expect_look(buf, 8, "0.0", fg(Color::Green, true));
    expect_look(buf, 8, "?", fg(Color::Cyan, true));
}

// The status and the key hints come first; the version only takes what they
// leave, one blank apart, cut or dropped to fit.
std::string padded(std::string text, std::size_t cells) {
    // text must be no wider than cells.
    text.append(cells - ui::text_width(text), ' ');
    return text;
}

TEST(MainScreenTest, FooterKeepsTheStatusWholeBeforeTheVersion) {
    const std::string refused =
        "Connection failed: config error: Failed to connect to TWS/Gateway at 127.0.0.1:4002 (client_id=1234): "
        "IO error: Connection refused (os error 111) — is TWS/Gateway running and accepting API connections?";
    struct Case {
        const char* name;
        std::uint16_t width;
        std::string status;
        std::string line;
    };
    // Status and hints take 38 cells, and 38 plus one blank plus the 20-cell version makes 59.
    // Each narrower width first drops the version's trailing blank, then cuts the version with
    // "…". With only the separating blank left, or no room at all, the version is dropped.
    const Case cases[] = {
        {"room for the whole version", 80, "Saved",
         " Saved   c:connect  Esc:config  q:quit                      v0.9.310 (0c07a68b) "},
        {"just enough room", 59, "Saved", " Saved   c:connect  Esc:config  q:quit v0.9.310 (0c07a68b) "},
        {"one cell short: the version loses its blank", 58, "Saved",
         " Saved   c:connect  Esc:config  q:quit v0.9.310 (0c07a68b)"},
        {"less room: the version is cut with a mark", 50, "Saved", " Saved   c:connect  Esc:config  q:quit v0.9.310 (…"},
        {"only the blank between them: no version", 39, "Saved", " Saved   c:connect  Esc:config  q:quit "},
        {"no room at all", 38, "Saved", " Saved   c:connect  Esc:config  q:quit"},
        {"a connect error wider than the footer is cut visibly, no version", 120, refused,
         " Connection failed: config error: Failed to connect to TWS/Gateway at 127.0.0.1:4002 (client_id=1234): IO "
         "error: Connec…"},
        {"wide enough: the whole reason, then the hint", 260, refused,
         padded(" " + refused + "   c:connect  Esc:config  q:quit", 240) + "v0.9.310 (0c07a68b) "},
        {"line breaks and tabs read as single blanks", 80,
         "Connection failed: login failed: {\r\n  \"loginInfoTO\": {\n\t\t\"a\": 1\r\n  }\r\n}\n",
         " Connection failed: login failed: { \"loginInfoTO\": { \"a\": 1 } }    c:connect  E…"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        App app;
        app.status = c.status;
        const auto buf = draw(app, c.width, 13);
        EXPECT_EQ(buf.line_text(12), c.line);
        // Any part of the version that is drawn stays DarkGray.
        if (c.line.find("v0.9") != std::string::npos) expect_look(buf, 12, "v0.9.310", fg(Color::DarkGray));
    }
}

// An order of 1,234,567 shares at 1234.56 and figures in the millions on
// consoles where they do not fit: every cut ends in "…", nothing that fits
// changes.
TEST(MainScreenTest, NumbersAreNeverCutWithoutAMark) {
    App app;
    connected(app);
    auto& st = app.state;
    st.current_account = account("1001", "DEMO-1", true);
    AccountMetrics m;
    m.equity = 123456789012.5;
    m.stockBuyingPower = 98765432109.25;
    m.openPl = -1234567.891;
    m.dayClosedPl = 80;
    m.initialMargin = 1234.5;
    st.current_metrics = m;
    // The 1234567 shares are wide enough to be cut in the orders table at 80 columns but not in
    // the positions table.
    st.position_list = {position("AAPL", 1234567, 1234.56, 1524148088.52)};
    add_orders(app, {{"o1", "AAPL", "BUY", "LIMIT", 1234567, 1234.56, 1234.56, 1234567, "WORKING",
                      "2024-05-01T14:32:10Z"},
                     {"o2", "MSFT", "SELL", "MARKET", -5, std::nullopt, std::nullopt, std::nullopt, "WORKING",
                      "2024-05-01T14:30:00Z"}});
    app.active_symbol = "AAPL";

    // At 80 columns the metrics and positions fit. Only the first order's Qty, Limit and Fill
    // cells, the Type MARKET and the legend end are cut with "…".
    const auto wide = draw(app, 80, 24);
    expect_lines(wide, {
        " dxtrade   DEMO-1  PAPER   CONNECTED                                            ",
        "┌──────────────────────────────────────────────────────────────────────────────┐",
        "│  Equity 123456789012.50     BP 98765432109.25     Open P&L -1234567.89       │",
        "│  Day RPL 80.00     Margin 1234.50                                            │",
        "└──────────────────────────────────────────────────────────────────────────────┘",
        "  AAPL  no quote  │  S-!:buy×1  S-@:buy×2  M-1:sell×1  M-2:sell×2  S-C:½close  …",
        "┌ Positions (1) — Tab:switch ──────────────────────────────────────────────────┐",
        "│Symbol                Qty         Cost            Cost Basis                  │",
        "│AAPL                  1234567.0   1234.56         1524148088.52    x:close    │",
        "│                                                                              │",
        "│                                                                              │",
        "│                                                                              │",
        "└──────────────────────────────────────────────────────────────────────────────┘",
        "┌ Orders (2) ──────────────────────────────────────────────────────────────────┐",
        "│Symbol   Side  Type  Qty    Limit  Fill   P&L     Status    Time              │",
        "│AAPL     BUY   LIMIT 12345… 1234.… 1234.…         WORKING   14:32:10          │",
        "│MSFT     SELL  MARK… 5.0    --     --             WORKING   14:30:00          │",
        "│                                                                              │",
        "│                                                                              │",
        "│                                                                              │",
        "│                                                                              │",
        "│                                                                              │",
        "└──────────────────────────────────────────────────────────────────────────────┘",
        " ↑↓/jk:select  Tab:focus  b:buy  s:sell  x:close/cancel  a:accounts  r:refresh …",
    });
    // A cut cell keeps the White of its working order row.
    expect_look(wide, 15, "12345…", fg(Color::White));
    expect_look(wide, 16, "MARK…", fg(Color::White));

    // At 60 columns the cuts also reach the Open P&L figure, Qty and Cost Basis in positions,
    // column headers and times. Each still ends in "…".
    const auto narrow = draw(app, 60, 24);
    expect_lines(narrow, {
        " dxtrade   DEMO-1  PAPER   CONNECTED                        ",
        "┌──────────────────────────────────────────────────────────┐",
        "│  Equity 123456789012.50     BP 98765432109.25     Open P…│",
        "│  Day RPL 80.00     Margin 1234.50                        │",
        "└──────────────────────────────────────────────────────────┘",
        "  AAPL  no quote  │  S-!:buy×1  S-@:buy×2  M-1:sell×1  M-2:…",
        "┌ Positions (1) — Tab:switch ──────────────────────────────┐",
        "│Symbol          Qty      Cost        Cost Basis           │",
        "│AAPL            1234567… 1234.56     1524148088.… x:close │",
        "│                                                          │",
        "│                                                          │",
        "│                                                          │",
        "└──────────────────────────────────────────────────────────┘",
        "┌ Orders (2) ──────────────────────────────────────────────┐",
        "│Symb… Side Type Qty  Lim… Fill  P&L  Status  Time         │",
        "│AAPL  BUY  LIM… 123… 123… 1234…      WORKING 14:32:…      │",
        "│MSFT  SELL MAR… 5.0  --   --         WORKING 14:30:…      │",
        "│                                                          │",
        "│                                                          │",
        "│                                                          │",
        "│                                                          │",
        "│                                                          │",
        "└──────────────────────────────────────────────────────────┘",
        " ↑↓/jk:select  Tab:focus  b:buy  s:sell  x:close/cancel  a:…",
    });
}

// IBKR closes no position, so its rows offer no "x:close".
TEST(MainScreenTest, CloseHintOnlyWhereTheBackEndCanClose) {
    // Only the back-end name passed to connected differs, so the hint on the position row depends
    // on it alone.
    for (const auto& [name, offered] : {std::pair{"dxtrade", true}, {"ibkr", false}}) {
        SCOPED_TRACE(name);
        App app;
        connected(app, name);
        app.state.position_list = {position("AAPL", 100, 187.25, 18725)};
        const auto buf = draw(app, 80, 17);
        // The row must show "x:close" for the first name and must not for the second.
        EXPECT_EQ(buf.line_text(8).find("x:close") != std::string::npos, offered) << buf.line_text(8);
    }
}

}  // namespace
}  // namespace velquor::render::testing
