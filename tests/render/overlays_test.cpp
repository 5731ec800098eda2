/*
 * Renders the app's overlays into test buffers with draw, then checks their text with region and
 * their colours with expect_look. The overlays are the order entry box, the account switch popup
 * and the configuration screen, and their placement matches centered_rect. The helpers
 * order_entry_app, popup_app and config_app each build an App already in that overlay's mode. Each
 * test changes a few fields before drawing, so every case starts from the same baseline. Table
 * tests draw every case from a fresh App, and SCOPED_TRACE names the case that fails.
 */
#include <functional>

#include "render/config_overlay.hpp"
#include "render/overlay_box.hpp"
#include "screen.hpp"

namespace velquor::render::testing {
namespace {

using ui::Color;
using ui::Rect;


// Builds a PriceUpdate with only the three price fields set, so a test can leave any of bid, ask
// or last empty with std::nullopt.
PriceUpdate quote(std::optional<double> bid, std::optional<double> ask, std::optional<double> last) {
    PriceUpdate q;
    q.bid = bid;
    q.ask = ask;
    q.last = last;
    return q;
}

TEST(OverlayBoxTest, CenteredRect) {
    struct Case {
        std::uint16_t width, height;
        Rect area;
        Rect expected;
    };
    // The position is the area's corner plus half the spare room, rounded down. For 86x8 in 90x22,
    // 90 - 86 leaves 4, so x is 2, and 22 - 8 leaves 14, so y is 7. For a width of 50 in 81
    // columns, 31 spare cells halve to 15. A request larger than the area takes the whole area,
    // and a zero width is still centred, at x 1 of 3.
    const Case cases[] = {
        {86, 8, Rect(0, 0, 90, 22), Rect(2, 7, 86, 8)},
        {50, 5, Rect(0, 0, 81, 24), Rect(15, 9, 50, 5)},  // odd leftovers round down
        {66, 16, Rect(0, 0, 40, 12), Rect(0, 0, 40, 12)},  // cut to the area
        {10, 4, Rect(5, 3, 20, 10), Rect(10, 6, 10, 4)},   // offsets from the area's corner
        {0, 8, Rect(0, 0, 3, 20), Rect(1, 6, 0, 8)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(centered_rect(c.width, c.height, c.area), c.expected) << c.width << "x" << c.height;
}

// A connected app in order entry mode with an AAPL quote and a filled form focused on Qty; the
// tests below change single fields of it.
App order_entry_app() {
    App app;
    connected(app);
    app.mode = UiMode::OrderEntry;
    app.state.quotes_by_symbol["AAPL"] = quote(187.2, 187.3, 187.25);
    app.order_form.symbol = "AAPL";
    app.order_form.quantity = "10";
    app.order_form.price = "187.30";
    app.order_form.focus = OrderEntryField::Qty;
    return app;
}

TEST(OrderEntryOverlayTest, FormWithQuoteFieldsAndToggles) {
    App app = order_entry_app();
    const auto buf = draw(app, 90, 22);
    // A 90x22 console puts the 86x8 box at 2,7, as in the first centered_rect case. Inner row 8 is
    // the quote line, row 10 the fields, row 11 the toggles and row 12 the hint.
    EXPECT_EQ(region(buf, Rect(2, 7, 86, 8)), (std::vector<std::string>{
        "┌ Order Entry ───────────────────────────────────────────────────────────────────────┐",
        "│  AAPL  Bid 187.20  Ask 187.30  Last 187.25                                         │",
        "│                                                                                    │",
        "│  Symbol AAPL           Qty 10▌   Price 187.30                                      │",
        "│  Side  BUY | SELL     Type  LIMIT | MARKET     TIF  DAY | GTC      SEND            │",
        "│  Tab:next field   ←→ Space:toggle   Enter:send   Esc:back                          │",
        "│                                                                                    │",
        "└────────────────────────────────────────────────────────────────────────────────────┘",
    }));
    EXPECT_EQ(buf.at(2, 7).fg, Color::Cyan);
    EXPECT_EQ(buf.at(60, 9).fg, Color::Reset);  // cleared under the box
    expect_look(buf, 8, "AAPL", fg(Color::Cyan, true));
    expect_look(buf, 8, "Bid ", fg(Color::Gray));
    // Bid is bold green and ask is bold red, while last stays plain white.
    expect_look(buf, 8, "187.20", fg(Color::Green, true));
    expect_look(buf, 8, "187.30", fg(Color::Red, true));
    expect_look(buf, 8, "187.25", fg(Color::White));
    expect_look(buf, 10, "  Symbol ", fg(Color::Gray));
    expect_look(buf, 10, "AAPL        ", fg(Color::White));
    // The focused Qty field shows the block cursor right after its text, in bold black on white.
    expect_look(buf, 10, "10▌", on(Color::Black, Color::White, true));
    expect_look(buf, 10, "187.30    ", fg(Color::White));
    // A selected option keeps one space on each side on a coloured background: green for BUY,
    // yellow for the order type, blue for the time in force and cyan for SEND.
    expect_look(buf, 11, " BUY ", on(Color::Black, Color::Green, true));
    expect_look(buf, 11, " SELL ", fg(Color::Gray));
    expect_look(buf, 11, "|", fg(Color::Gray));
    expect_look(buf, 11, " LIMIT ", on(Color::Black, Color::Yellow, true));
    expect_look(buf, 11, " DAY ", on(Color::Black, Color::Blue, true));
    expect_look(buf, 11, " SEND ", on(Color::Black, Color::Cyan, true));
    expect_look(buf, 12, "  Tab:next field", fg(Color::Gray));
}

TEST(OrderEntryOverlayTest, LinesByFormState) {
    struct Case {
        const char* name;
        std::function<void(App&)> change;
        int row;  // within the box's inner area
        std::string text;
    };
    // Each expected text is only the visible start of the row; the loop pads it with spaces to the
    // 84 inner cells.
    const Case cases[] = {
        {"empty symbol", [](App& a) { a.order_form.symbol.clear(); }, 0, "  type a symbol, then Tab to Qty"},
        {"no quote yet", [](App& a) { a.order_form.symbol = "MSFT"; }, 0, "  MSFT    no quote yet"},
        {"bid only", [](App& a) { a.state.quotes_by_symbol["AAPL"] = quote(1.5, std::nullopt, std::nullopt); }, 0,
         "  AAPL  Bid 1.50  "},
        {"last only", [](App& a) { a.state.quotes_by_symbol["AAPL"] = quote(std::nullopt, std::nullopt, 2); }, 0,
         "  AAPL  Last 2.00"},
        {"focused symbol: cursor after the text without trailing blanks",
         [](App& a) {
             // A focused field has no padding, and the cursor follows the last visible character,
             // so Qty and its padding shift left compared with the baseline row.
             a.order_form.symbol = "AAPL  ";
             a.order_form.focus = OrderEntryField::Symbol;
         },
         2, "  Symbol AAPL▌   Qty 10         Price 187.30"},
        {"focused symbol: trailing no-break and ideographic spaces are white space too",
         [](App& a) {
             // No-break and ideographic spaces at the end count as trailing blanks, so this row
             // matches the plain-space case above.
             a.order_form.symbol = "AAPL\u00a0\u3000";
             a.order_form.focus = OrderEntryField::Symbol;
         },
         2, "  Symbol AAPL▌   Qty 10         Price 187.30"},
        {"wide symbol padded by cells",
         [](App& a) {
             // Two wide characters take four cells, the same as AAPL, so the row keeps the
             // baseline spacing.
             a.order_form.symbol = "株式";
             a.order_form.focus = OrderEntryField::Qty;
         },
         2, "  Symbol 株式           Qty 10▌   Price 187.30"},
        {"unfocused texts padded, longer ones whole",
         [](App& a) {
             // Ten digits exceed the padding, so the unfocused value is shown in full and Price
             // moves right by the overflow.
             a.order_form.quantity = "1234567890";
             a.order_form.focus = OrderEntryField::Side;
         },
         2, "  Symbol AAPL           Qty 1234567890   Price 187.30"},
        {"message replaces the hint", [](App& a) { a.order_form.message = "Sent: ok"; }, 4, "  Sent: ok"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        App app = order_entry_app();
        c.change(app);
        const auto buf = draw(app, 90, 22);
        // The inner area starts at x 3 and y 8, just inside the border of the box at 2,7, and
        // spans 84 cells.
        const std::string row = region(buf, Rect(3, static_cast<std::uint16_t>(8 + c.row), 84, 1))[0];
        // Padding uses display width, not bytes, so expected rows with wide characters still line
        // up.
        EXPECT_EQ(row, c.text + std::string(84 - ui::text_width(c.text), ' '));
    }
}

TEST(OrderEntryOverlayTest, ToggleColoursFollowChoiceAndFocus) {
    App app = order_entry_app();
    // Every choice is flipped from the baseline, the focus is on the Type toggle and a message is
    // set.
    app.order_form.side = OrderSide::Sell;
    app.order_form.order_type = OrderKind::Market;
    app.order_form.tif = OrderTif::Gtc;
    app.order_form.focus = OrderEntryField::Type;
    app.order_form.message = "Enter valid price";
    const auto buf = draw(app, 90, 22);
    expect_look(buf, 11, " SELL ", on(Color::Black, Color::Red, true));
    expect_look(buf, 11, " BUY ", fg(Color::Gray));
    expect_look(buf, 11, " MARKET ", on(Color::Black, Color::Yellow, true));
    expect_look(buf, 11, " LIMIT ", fg(Color::White));  // its toggle has the focus
    expect_look(buf, 11, " GTC ", on(Color::Black, Color::Blue, true));
    expect_look(buf, 11, " DAY ", fg(Color::Gray));
    // A message takes the hint's row and is drawn in bold white.
    expect_look(buf, 12, "  Enter valid price", fg(Color::White, true));
}

TEST(OrderEntryOverlayTest, WidthFollowsTheConsole) {
    struct Case {
        std::uint16_t console_width;
        std::uint16_t box_width;
    };
    // In these cases the box is four cells narrower than the console, capped at 86. A console too
    // narrow to leave any width draws no box at all.
    for (const auto& c : {Case{40, 36}, Case{4, 0}, Case{3, 0}, Case{200, 86}}) {
        SCOPED_TRACE(c.console_width);
        App app = order_entry_app();
        const auto buf = draw(app, c.console_width, 20);
        if (c.box_width == 0) {
            // Nothing is drawn over the main screen.
            app.mode = UiMode::Main;
            // Compares with the same app redrawn in Main mode, so any cell the overlay wrote would
            // show as a difference.
            EXPECT_EQ(buf.lines(), draw(app, c.console_width, 20).lines());
            continue;
        }
        // A height of 20 and a box height of 8 put the top border on row 6 and the bottom on row
        // 13. For 40 columns the left edge is (40 - 36) / 2 = 2.
        const std::uint16_t left = static_cast<std::uint16_t>((c.console_width - c.box_width) / 2);
        EXPECT_EQ(buf.at(left, 6).symbol, U'┌');
        EXPECT_EQ(buf.at(left + c.box_width - 1, 6).symbol, U'┐');
        EXPECT_EQ(buf.at(left + c.box_width - 1, 13).symbol, U'┘');
    }
}

App popup_app(std::size_t accounts) {
    App app;
    connected(app);
    app.mode = UiMode::AccountPopup;
    // Account i gets the id 1001 + i. The second account has no name, and only the first has its
    // flag set, which the popup shows as PAPER against LIVE for the others.
    for (std::size_t i = 0; i < accounts; ++i)
        app.state.account_list.push_back(
            account(std::to_string(1001 + i), i == 1 ? std::nullopt : std::optional<std::string>("ACC" + std::to_string(i)),
                    i == 0 ? std::optional<bool>(true) : std::nullopt));
    // The first account becomes current, which the list marks with ●.
    if (accounts > 0) app.state.current_account = app.state.account_list[0];
    return app;
}

TEST(AccountPopupTest, ListHighlightAndHint) {
    App app = popup_app(3);
    app.popup_index = 1;
    const auto buf = draw(app, 60, 21);
    // A 60x21 console centres the 50x7 box at 5,7. Its seven rows are three accounts, a blank
    // line, the hint and two borders. The nameless account shows its id where a name would be.
    EXPECT_EQ(region(buf, Rect(5, 7, 50, 7)), (std::vector<std::string>{
        "┌ Switch Account ────────────────────────────────┐",
        "│● 1001 · ACC0 · PAPER                           │",
        "│  1002 · 1002 · LIVE                            │",
        "│  1003 · ACC2 · LIVE                            │",
        "│                                                │",
        "│ ↑↓:select  Enter:switch  Esc:cancel            │",
        "└────────────────────────────────────────────────┘",
    }));
    expect_look(buf, 8, "● 1001 · ACC0 · PAPER", fg(Color::White, true));
    // popup_index 1 highlights the second line in cyan, independently of the current-account
    // marker on the first.
    expect_look(buf, 9, "  1002 · 1002 · LIVE", on(Color::Black, Color::Cyan, true));
    expect_look(buf, 10, "  1003 · ACC2 · LIVE", fg(Color::White));
    expect_look(buf, 12, " ↑↓:select", fg(Color::Gray));
    EXPECT_EQ(buf.at(5, 7).fg, Color::Cyan);
}

TEST(AccountPopupTest, SmallConsoles) {
    struct Case {
        const char* name;
        std::size_t accounts;
        std::size_t popup_index;
        std::uint16_t console_width, console_height;
        std::vector<std::string> box;  // the whole console
    };
    // Seven rows leave five inside the border, and the hint takes one, so only four accounts show.
    // The hint is cut with an ellipsis to fit 28 cells.
    const Case cases[] = {
        {"five accounts on 7 rows: four shown", 5, 0, 30, 7,
         {"┌ Switch Account ────────────┐",
          "│● 1001 · ACC0 · PAPER       │",
          "│  1002 · 1002 · LIVE        │",
          "│  1003 · ACC2 · LIVE        │",
          "│  1004 · ACC3 · LIVE        │",
          "│ ↑↓:select  Enter:switch  E…│",
          "└────────────────────────────┘"}},
        {"no account: the hint only", 0, 0, 30, 4,
         {"┌ Switch Account ────────────┐",
          "│                            │",
          "│ ↑↓:select  Enter:switch  E…│",
          "└────────────────────────────┘"}},
        {"inner height 1: no account line", 2, 0, 30, 3,
         {"┌ Switch Account ────────────┐",
          "│ ↑↓:select  Enter:switch  E…│",
          "└────────────────────────────┘"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        App app = popup_app(c.accounts);
        app.popup_index = c.popup_index;
        const auto buf = draw(app, c.console_width, c.console_height);
        EXPECT_EQ(buf.lines(), c.box);
    }
}

TEST(AccountPopupTest, IndexPastTheVisibleLinesHighlightsNothing) {
    App app = popup_app(5);
    app.popup_index = 4;
    const auto buf = draw(app, 30, 7);
    // Index 4 is the fifth account, below the four visible lines, so no inner cell gets the cyan
    // highlight.
    for (std::uint16_t y = 1; y < 5; ++y)
        for (std::uint16_t x = 1; x < 29; ++x) ASSERT_NE(buf.at(x, y).bg, Color::Cyan) << x << "," << y;
    expect_look(buf, 1, "● 1001 · ACC0 · PAPER", fg(Color::White, true));
}

// A configuration app with every text field filled and the focus on URL; unlike the other helpers
// it is not marked connected.
App config_app() {
    App app;
    app.mode = UiMode::Configuration;
    app.config_form.url = "https://demo.example.com";
    app.config_form.username = "trader";
    app.config_form.password = "secret12";
    app.config_form.gateway = "127.0.0.1:4002";
    app.config_form.client_id = "-5";
    app.config_form.debug_log = "~/velquor.log";
    app.config_form.focus = ConfigField::Url;
    return app;
}

TEST(ConfigScreenTest, DxTradeForm) {
    App app = config_app();
    const auto buf = draw(app, 70, 20);
    // A 70x20 console centres the 66x16 box at 2,2. The dxTrade broker shows the URL, Username and
    // Password rows, the password as stars. The debug log hint is cut at the right edge.
    EXPECT_EQ(region(buf, Rect(2, 2, 66, 16)), (std::vector<std::string>{
        "┌ Configuration ─────────────────────────────────────────────────┐",
        "│                                                                │",
        "│  Broker     dxTrade  |  IBKR    ←→/Space:toggle                │",
        "│                                                                │",
        "│  URL       https://demo.example.com▌                           │",
        "│  Username  trader                                              │",
        "│  Password  ********                                            │",
        "│                                                                │",
        "│  Account                                               optional│",
        "│  Allow live No   |  Yes                                        │",
        "│  Debug log ~/velquor.log                               empty =…│",
        "│                                                                │",
        "│  Tab:next field   Enter:save   Esc:cancel                      │",
        "│                                                                │",
        "│                                                                │",
        "└────────────────────────────────────────────────────────────────┘",
    }));
    expect_look(buf, 4, "  Broker    ", fg(Color::Gray));
    expect_look(buf, 4, " dxTrade ", on(Color::Black, Color::Cyan, true));
    expect_look(buf, 4, " | ", fg(Color::DarkGray));
    expect_look(buf, 4, " IBKR ", fg(Color::DarkGray));  // Broker has no focus
    expect_look(buf, 4, "   ←→/Space:toggle", fg(Color::Gray));
    expect_look(buf, 6, "https://demo.example.com▌", on(Color::Black, Color::White, true));
    expect_look(buf, 7, "trader    ", fg(Color::White));
    expect_look(buf, 10, "  optional", fg(Color::DarkGray));
    // Allow live shows No selected, since config_app leaves the flag unset.
    expect_look(buf, 11, " No  ", on(Color::Black, Color::Cyan, true));
    expect_look(buf, 11, " Yes ", fg(Color::DarkGray));
    expect_look(buf, 14, "  Tab:next field", fg(Color::Gray));
}

TEST(ConfigScreenTest, IbkrFormWithFocusOnAllowLiveAndAnError) {
    App app = config_app();
    app.config_form.broker = BrokerType::ibkr;
    app.config_form.allow_live = true;
    app.config_form.focus = ConfigField::AllowLive;
    app.config_form.error = "Gateway address is required";
    const auto buf = draw(app, 70, 20);
    // Pads a text to the 64 inner cells, measured by display width.
    const auto row = [](std::string s) { return s + std::string(64 - ui::text_width(s), ' '); };
    // Index 0 of the box is console row 3, so index 1 is the Broker row on row 4 and index 11 is
    // the row that held the hint.
    const auto box = region(buf, Rect(3, 3, 64, 12));
    EXPECT_EQ(box[1], row("  Broker     dxTrade  |  IBKR    ←→/Space:toggle"));
    EXPECT_EQ(box[3], row("  Gateway   127.0.0.1:4002"));
    EXPECT_EQ(box[4], row("  Client ID -5"));
    // IBKR shows Gateway and Client ID where dxTrade shows three rows, and the third of those rows
    // stays blank.
    EXPECT_EQ(box[5], row(""));
    EXPECT_EQ(box[8], row("  Allow live No   |  Yes"));
    EXPECT_EQ(box[11], row("  Gateway address is required"));
    expect_look(buf, 4, " IBKR ", on(Color::Black, Color::Cyan, true));
    expect_look(buf, 4, " dxTrade ", fg(Color::DarkGray));
    expect_look(buf, 11, " Yes ", on(Color::Black, Color::Cyan, true));
    expect_look(buf, 11, " No  ", fg(Color::White));  // its toggle has the focus
    expect_look(buf, 14, "  Gateway address is required", fg(Color::White, true));
}

TEST(ConfigScreenTest, FieldTexts) {
    const ui::Style focused = ui::Style().fg(Color::Black).bg(Color::White).bold();
    const ui::Style unfocused = ui::Style().fg(Color::White);
    ConfigForm form;
    form.focus = ConfigField::Account;
    const std::string long_text(50, 'x');
    struct Case {
        std::string text;
        ConfigField field;
        std::string shown;
        ui::Style style;
    };
    // Unfocused texts are padded to 42 cells. The five-cell DU123 gets 37 spaces, and the one-cell
    // é gets 41 although it takes two bytes. 株式会社ABC is 11 cells, with four wide characters, so it
    // gets 31. Text over 42 cells is returned whole, and a focused field gets the cursor with no
    // padding.
    const Case cases[] = {
        {"DU123", ConfigField::Account, "DU123▌", focused},
        {"", ConfigField::Account, "▌", focused},
        {"DU123", ConfigField::Url, "DU123" + std::string(37, ' '), unfocused},
        {"é", ConfigField::Url, "é" + std::string(41, ' '), unfocused},  // padded by characters
        {"株式会社ABC", ConfigField::Url, "株式会社ABC" + std::string(31, ' '), unfocused},  // and cells
        {long_text, ConfigField::Url, long_text, unfocused},
    };
    for (const auto& c : cases) {
        const ui::Span span = form_field_text(form, focused, unfocused, c.text, c.field);
        EXPECT_EQ(span.content, c.shown);
        EXPECT_EQ(span.style, c.style);
    }
}

TEST(ConfigScreenTest, WideAccountIdShowsWhole) {
    App app = config_app();
    app.config_form.account = "株式会社ABC";
    auto buf = draw(app, 70, 20);
    EXPECT_EQ(region(buf, Rect(2, 9, 66, 3)), (std::vector<std::string>{
        "│                                                                │",
        "│  Account   株式会社ABC                                 optional│",
        "│  Allow live No   |  Yes                                        │",
    }));
    expect_look(buf, 10, "株式会社ABC", fg(Color::White));
    expect_look(buf, 10, "  optional", fg(Color::DarkGray));

    // With the focus on it, the account text loses its padding, so the optional hint moves left to
    // follow the cursor.
    app.config_form.focus = ConfigField::Account;
    buf = draw(app, 70, 20);
    EXPECT_EQ(region(buf, Rect(2, 10, 66, 1))[0],
              "│  Account   株式会社ABC▌  optional                              │");
    expect_look(buf, 10, "株式会社ABC▌", on(Color::Black, Color::White, true));
}

TEST(ConfigScreenTest, PasswordShowsOneStarPerByte) {
    // Stars count UTF-8 bytes: é takes two, so the eight-character password gives nine stars.
    const std::pair<std::string, std::string> cases[] = {
        {"abcdefgh", "********"},
        {"abcdéfgh", "*********"},
        {"", ""},
    };
    for (const auto& [password, stars] : cases) {
        App app = config_app();
        app.config_form.password = password;
        const auto buf = draw(app, 70, 20);
        const std::string row = region(buf, Rect(3, 8, 64, 1))[0];
        // The label takes 12 of the 64 inner cells, which leaves 52 for the stars and padding.
        EXPECT_EQ(row, "  Password  " + stars + std::string(52 - stars.size(), ' '));
        // find with an empty string returns 0, so an empty password is checked with a control
        // character the row does not contain.
        EXPECT_EQ(row.find(password.empty() ? "\x01" : password), std::string::npos);
    }
}

TEST(ConfigScreenTest, ShortConsoleCutsTheLastLines) {
    App app = config_app();
    app.config_form.focus = ConfigField::Broker;
    // The 66x16 box is cut to the 40x12 console, so it fills the screen and loses every row after
    // Debug log, the hint included.
    const auto buf = draw(app, 40, 12);
    EXPECT_EQ(buf.lines(), (std::vector<std::string>{
        "┌ Configuration ───────────────────────┐",
        "│                                      │",
        "│  Broker     dxTrade  |  IBKR    ←→/S…│",
        "│                                      │",
        "│  URL       https://demo.example.com  │",
        "│  Username  trader                    │",
        "│  Password  ********                  │",
        "│                                      │",
        "│  Account                            …│",
        "│  Allow live No   |  Yes              │",
        "│  Debug log ~/velquor.log            …│",
        "└──────────────────────────────────────┘",
    }));
    expect_look(buf, 2, " IBKR ", fg(Color::White));  // Broker has the focus
}

}  // namespace
}  // namespace velquor::render::testing
