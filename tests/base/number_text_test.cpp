/*
 * Checks the float-to-text helpers against tables of expected results. It covers two general
 * layouts, a fixed-decimal layout, the count of decimal places in a value's shortest decimal text,
 * and rounding to a given number of places. Each test walks a const array and streams the input
 * value into the failure message, so a mismatch names its case.
 */
#include "velquor/number_text.hpp"

#include <cmath>
#include <limits>
#include <utility>

#include <gtest/gtest.h>

namespace velquor {
namespace {

// One value with its expected text in both layouts: the JSON column writes exponents with a plus
// sign ('1e+16') where the debug column has none ('1e16'), and 1e-5 stays fixed-point in JSON but
// becomes '1e-5' in debug.
struct Case {
    double value;
    const char* json;
    const char* debug;
};

TEST(NumberText, FormsOfBothLayouts) {
    const double inf = std::numeric_limits<double>::infinity();
    // Whole numbers keep a trailing '.0' up to 1e15; at 1e16 both layouts switch to exponent form.
    const Case cases[] = {
        {1.0, "1.0", "1.0"},
        {100.0, "100.0", "100.0"},
        {2.5, "2.5", "2.5"},
        {0.0, "0.0", "0.0"},
        {-0.0, "-0.0", "-0.0"},
        {-12.25, "-12.25", "-12.25"},
        {0.1, "0.1", "0.1"},
        {1e-5, "0.00001", "1e-5"},
        {1.5e-5, "0.000015", "1.5e-5"},
        {1e-4, "0.0001", "0.0001"},
        {1.5e-7, "1.5e-7", "1.5e-7"},
        {1e15, "1000000000000000.0", "1000000000000000.0"},
        {1e16, "1e+16", "1e16"},
        {1.25e20, "1.25e+20", "1.25e20"},
        {123456789.125, "123456789.125", "123456789.125"},
        {std::nan(""), "NaN", "NaN"},
        {inf, "inf", "inf"},
        {-inf, "-inf", "-inf"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(json_float_text(c.value), c.json) << c.value;
        EXPECT_EQ(debug_float_text(c.value), c.debug) << c.value;
    }
}

TEST(NumberText, FixedPlaces) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double value;
        int digits;
        const char* text;
    } cases[] = {
        {187.456, 2, "187.46"}, {1.0, 2, "1.00"},    {-0.001, 2, "-0.00"},    {0.125, 2, "0.12"},
        {2.25, 1, "2.2"},       {-5.0, 1, "-5.0"},   {1e20, 2, "100000000000000000000.00"},
        {std::nan(""), 2, "NaN"}, {-std::nan(""), 1, "NaN"}, {inf, 2, "inf"}, {-inf, 2, "-inf"},
    };
    // The table pins exact halves: 0.125 at two places gives '0.12' and 2.25 at one gives '2.2'.
    // -0.001 keeps its sign as '-0.00', while NaN prints unsigned even when negated.
    for (const auto& c : cases) EXPECT_EQ(fixed_float_text(c.value, c.digits), c.text) << c.value;
}

TEST(NumberText, PlacesOfTheShortestDecimal) {
    const double inf = std::numeric_limits<double>::infinity();
    // 187.32000000000002 needs 14 places because that is its shortest round-trip text, and 5e-324
    // needs 324; 1e20, 1.25e20, NaN and infinity all report 0.
    const std::pair<double, int> cases[] = {
        {187.27, 2}, {1.08345, 5}, {187.0, 0}, {-0.05, 2}, {0.0, 0},   {1.5e-7, 8},   {1e20, 0},
        {1.25e20, 0}, {187.32000000000002, 14}, {5e-324, 324},         {std::nan(""), 0}, {inf, 0},
    };
    for (const auto& [value, places] : cases) EXPECT_EQ(decimal_places(value), places) << value;
}

// The rounded value is the double whose shortest text is the decimal.
TEST(NumberText, RoundToPlaces) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double value;
        int places;
        double rounded;
    } cases[] = {
        {187.27 + 0.05, 2, 187.32},  {0.1 + 0.2, 1, 0.3},        {3.3 - 0.0001, 4, 3.2999},
        {1.0844699999999998, 5, 1.08447}, {187.456, 2, 187.46}, {-187.456, 2, -187.46},
        {187.5, 0, 188},             {1.5e-7, 8, 1.5e-7},       {1.26e-7, 7, 1e-7},
        {-1e-17, 2, 0.0},            {5e-324, 324, 5e-324},     {1e300, 2, 1e300},
        {inf, 2, inf},               {-inf, 0, -inf},
    };
    for (const auto& c : cases) {
        const double got = round_to_places(c.value, c.places);
        EXPECT_EQ(got, c.rounded) << c.value << " at " << c.places;
        // Rounding -1e-17 to two places must yield +0.0; EXPECT_EQ alone cannot tell, since -0.0
        // == 0.0, so the sign bit is checked as well.
        EXPECT_FALSE(std::signbit(got) && got == 0) << "no negative zero";
    }
    // NaN is checked on its own because NaN never compares equal, so it cannot sit in the table.
    EXPECT_TRUE(std::isnan(round_to_places(std::nan(""), 2)));
}

}  // namespace
}  // namespace velquor
