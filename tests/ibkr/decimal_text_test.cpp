/*
 * Checks `parse_decimal_text` against a table of texts. A value comes back only when the whole
 * text is one decimal number, and anything else gives nullopt.
 */
#include "velquor/ibkr/decimal_text.hpp"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace velquor {
namespace {

TEST(DecimalText, WholeTextMustBeADecimalNumber) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        std::string text;
        std::optional<double> want;
    };
    // Infinity words are read case-insensitively with optional sign. Out-of-range exponents
    // saturate to ±inf or to 0. Surrounding spaces, commas, hex, "nan(123)" and partial words are
    // refused.
    std::vector<Case> cases = {
        {"0", 0.0},           {"1000.5", 1000.5},   {"-12", -12.0},     {"+1", 1.0},      {"+.5", 0.5},
        {"5.", 5.0},          {"1e3", 1000.0},      {"1E+3", 1000.0},   {"2.5e-2", 0.025}, {"inf", inf},
        {"-Infinity", -inf},  {"+INF", inf},        {"1e400", inf},     {"-1e400", -inf}, {"1e-400", 0.0},
        {"0.000001e-400", 0.0},
        // refused
        {"", std::nullopt},   {"+", std::nullopt},  {"-", std::nullopt}, {".", std::nullopt}, {"e5", std::nullopt},
        {"1e", std::nullopt}, {"1e+", std::nullopt}, {" 1", std::nullopt}, {"1 ", std::nullopt},
        {"1,000", std::nullopt}, {"0x10", std::nullopt}, {"nan(123)", std::nullopt}, {"infinit", std::nullopt},
        {"--1", std::nullopt}, {"+-1", std::nullopt}, {"INDIVIDUAL", std::nullopt}, {"1.2.3", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_decimal_text(c.text), c.want) << '"' << c.text << '"';
    // NaN texts are checked apart from the table because NaN never equals itself, so EXPECT_EQ
    // cannot compare them.
    for (const char* nan : {"nan", "NaN", "-NAN", "+nan"}) {
        auto v = parse_decimal_text(nan);
        ASSERT_TRUE(v) << nan;
        EXPECT_TRUE(std::isnan(*v)) << nan;
    }
}

}  // namespace
}  // namespace velquor
