/*
 * Checks formatting of millisecond Unix timestamps as UTC ISO 8601 text at whole-second precision,
 * and the inputs for which the result is an empty string instead of a date.
 */
#include "velquor/model/time_text.hpp"

#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace velquor {
namespace {

// Positive values drop their milliseconds, so 123 and 86399999 both stay within the first day.
// Negative values produce text only when they are whole seconds: -1000 is the last second of the
// previous day, but -1 and -1500 give "". Years past 9999 print with five digits. The int64 limits
// and their nearest whole seconds lie far outside the calendar and also give "".
TEST(FormatEpochMs, Cases) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    struct Case {
        std::int64_t ms;
        std::string expected;
    };
    const Case cases[] = {
        {0, "1970-01-01T00:00:00Z"},
        {123, "1970-01-01T00:00:00Z"},
        {86'399'999, "1970-01-01T23:59:59Z"},
        {1'700'000'000'123, "2023-11-14T22:13:20Z"},
        {951'782'400'000, "2000-02-29T00:00:00Z"},
        {-1000, "1969-12-31T23:59:59Z"},
        {-86'400'000, "1969-12-31T00:00:00Z"},
        {-1500, ""},  // before 1970 and not a whole second
        {-1, ""},
        {-62'135'596'800'000, "0001-01-01T00:00:00Z"},
        {-62'167'219'200'000, "0000-01-01T00:00:00Z"},
        {253'402'300'799'000, "9999-12-31T23:59:59Z"},
        {253'402'300'800'000, "10000-01-01T00:00:00Z"},
        {kMax, ""},
        {kMin, ""},
        {kMin - kMin % 1000 + 0, ""},  // whole seconds, far outside the calendar
        {kMax / 1000 * 1000, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(format_epoch_ms(c.ms), c.expected) << c.ms;
}

TEST(FormatEpochMs, CalendarEdges) {
    // Last representable day of the date library, and the day after it.
    const std::int64_t last_day = 11'248'737;  // days from 1970-01-01 to 32767-12-31
    // Adding 86399000 ms to the start of the last day reaches its final whole second, 23:59:59.
    EXPECT_EQ(format_epoch_ms(last_day * 86'400'000 + 86'399'000), "32767-12-31T23:59:59Z");
    // The next day begins exactly one calendar step past the range, so it formats as an empty
    // string.
    EXPECT_EQ(format_epoch_ms((last_day + 1) * 86'400'000), "");
    const std::int64_t first_day = -12'687'428;  // -32767-01-01
    EXPECT_EQ(format_epoch_ms(first_day * 86'400'000), "-32767-01-01T00:00:00Z");
    // One second before the first representable day is likewise out of range and yields "".
    EXPECT_EQ(format_epoch_ms(first_day * 86'400'000 - 1000), "");
}

}  // namespace
}  // namespace velquor
