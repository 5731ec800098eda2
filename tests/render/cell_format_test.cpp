/*
 * Table-driven tests for the text helpers used in table cells: P&L, price, signed P&L,
 * fixed-point, quantity, order time and one-line status text. Each case passes one value to a
 * helper and compares the exact text; for P&L cells the colour is compared too.
 */
#include "render/cell_format.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace velquor::render {
namespace {

using ui::Color;

TEST(CellFormatTest, NumberCells) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        std::optional<double> value;
        CellText pnl;
        std::string price;
        std::string signed_pnl;
    };
    // Colour follows the sign of the value, not of the rounded text. For example, -0.0 is Green
    // while -0.001 shows the same "-0.00" in Red, and signed_pnl_text gives "+0.00" for -0.0 but
    // "-0.00" for -0.001. NaN and negative infinity count as Red. An absent value is "--" in the
    // P&L and price cells but an empty signed text.
    const Case cases[] = {
        {std::nullopt, {"--", Color::DarkGray}, "--", ""},
        {0.0, {"0.00", Color::Green}, "0.00", "+0.00"},
        {-0.0, {"-0.00", Color::Green}, "-0.00", "+0.00"},
        {80.0, {"80.00", Color::Green}, "80.00", "+80.00"},
        {-12.345, {"-12.35", Color::Red}, "-12.35", "-12.35"},
        {-0.001, {"-0.00", Color::Red}, "-0.00", "-0.00"},
        {1e15, {"1000000000000000.00", Color::Green}, "1000000000000000.00", "+1000000000000000.00"},
        {nan, {"NaN", Color::Red}, "NaN", "NaN"},
        {-inf, {"-inf", Color::Red}, "-inf", "-inf"},
    };
    for (const auto& c : cases) {
        // Labels each failure with the input value, or with "absent" when there is none.
        SCOPED_TRACE(c.value ? std::to_string(*c.value) : "absent");
        EXPECT_EQ(pnl_cell(c.value), c.pnl);
        EXPECT_EQ(price_cell(c.value), c.price);
        EXPECT_EQ(signed_pnl_text(c.value), c.signed_pnl);
    }
    EXPECT_EQ(fixed_text(-5.0, 1), "-5.0");
    // 2.25 is exact in binary, so it is a true tie, and the result is the even digit 2.
    EXPECT_EQ(fixed_text(2.25, 1), "2.2");  // the binary value decides a tie
}

TEST(CellFormatTest, QuantityTextShowsTheDecimalsItHas) {
    // Rounds to eight decimals, then drops trailing zeros but keeps at least one decimal. For
    // example, 0.1 + 0.2 rounds to 0.30000000 and trims to "0.3". 0.000000006 rounds up to
    // "0.00000001", while 0.000000004 rounds to zero and shows "0.0". Negative zero keeps its
    // sign.
    const std::pair<double, std::string> cases[] = {
        {100, "100.0"},          // whole and one-decimal quantities read as before
        {52.5, "52.5"},
        {0.0, "0.0"},
        {-50, "-50.0"},
        {-0.0, "-0.0"},
        {0.000001, "0.000001"},  // not "0.0"
        {1.23456789, "1.23456789"},
        {0.1 + 0.2, "0.3"},      // binary noise past the eighth decimal is not the trader's
        {1.234567891, "1.23456789"},
        {0.000000004, "0.0"},
        {0.000000006, "0.00000001"},
        {1e15, "1000000000000000.0"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(quantity_text(value), text) << value;
}

TEST(CellFormatTest, OrderTimeCell) {
    struct Case {
        std::optional<std::string> transaction;
        std::optional<std::string> issue;
        std::string cell;
    };
    // The issue time is used only when transactionTime is absent; an empty transaction time still
    // wins. Text of 19 bytes or more shows the eight bytes from byte 11, whatever separator sits
    // at byte 10, so zone and fraction suffixes drop off. Shorter text is shown whole.
    const Case cases[] = {
        {"2024-05-01T14:32:10Z", "2024-05-01T09:00:00Z", "14:32:10"},
        {std::nullopt, "12:00", "12:00"},
        {std::nullopt, std::nullopt, "--"},
        {"", "2024-05-01T09:00:00Z", ""},  // present but empty: no fallback
        {"2024-05-01T14:32:1", std::nullopt, "2024-05-01T14:32:1"},  // 18 bytes: whole
        {"2024-05-01 14:32:10", std::nullopt, "14:32:10"},           // 19 bytes
        {"2024-05-01T14:32:10.123+02:00", std::nullopt, "14:32:10"},
    };
    for (const auto& c : cases) {
        Order o;
        o.transactionTime = c.transaction;
        o.issueTime = c.issue;
        EXPECT_EQ(order_time_cell(o), c.cell) << c.transaction.value_or("(absent)");
    }
}

// A server's pretty-printed answer inside a status reads as one line.
TEST(CellFormatTest, OneLineText) {
    // Each line break or tab, together with all whitespace after it, becomes one blank, and blanks
    // before a break stay. For example, "a \n b" keeps its first blank and turns "\n " into one
    // more. Other control characters pass through untouched.
    const std::pair<std::string, std::string> cases[] = {
        {"Connected to dxTrade", "Connected to dxTrade"},
        {"login failed: {\r\n  \"loginInfoTO\": {\r\n    \"a\": 1\r\n  }\r\n}", "login failed: { \"loginInfoTO\": { \"a\": 1 } }"},
        {"a\tb", "a b"},
        {"a\n\n\t  \r\nb", "a b"},
        {"\n  leading", " leading"},
        {"trailing\r\n", "trailing "},
        {"a \n b", "a  b"},  // a blank before the break is the text's own
        {"a  b", "a  b"},
        {"bell\a and \x1b[2J stay for the cells to mask", "bell\a and \x1b[2J stay for the cells to mask"},
        {"株式\n会社", "株式 会社"},
        {"", ""},
    };
    for (const auto& [text, line] : cases) EXPECT_EQ(one_line_text(text), line) << text;
}

}  // namespace
}  // namespace velquor::render
