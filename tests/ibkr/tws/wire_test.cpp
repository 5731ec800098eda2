#include "velquor/ibkr/tws/wire.hpp"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace velquor::tws {
namespace {

using namespace std::string_literals;

TEST(Frame, LengthPrefixAndCap) {
    EXPECT_EQ(frame("ab\0"s), "\0\0\0\x03"s "ab\0"s);
    EXPECT_EQ(frame_length("\0\0"s), std::nullopt);
    EXPECT_EQ(frame_length("\0\0\x01\x00"s), 256);
    EXPECT_EQ(frame_length("\x00\xFF\xFF\xFF"s), static_cast<std::int64_t>(kMaxMessageLength));
    EXPECT_EQ(frame_length("\x01\x00\x00\x00"s), -1);
    EXPECT_EQ(frame_length("\xFF\xFF\xFF\xFF"s), -1);
}

TEST(FieldReader, StrictNumbers) {
    struct Case {
        std::string text;
        std::optional<double> number;
        std::optional<std::int64_t> integer;
    };
    std::vector<Case> cases = {
        {"0", 0.0, 0},
        {"-12", -12.0, -12},
        {"150.25", 150.25, std::nullopt},
        {"1e3", 1000.0, std::nullopt},
        {"1.0E-4", 1e-4, std::nullopt},
        {"+1", std::nullopt, std::nullopt},
        {" 1", std::nullopt, std::nullopt},
        {"1 ", std::nullopt, std::nullopt},
        {"1,000", std::nullopt, std::nullopt},
        {"0x10", std::nullopt, std::nullopt},
        {"1e400", std::nullopt, std::nullopt},
        {"9223372036854775808", 9223372036854775808.0, std::nullopt},
        {"-", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_number(c.text), c.number) << c.text;
        EXPECT_EQ(parse_integer(c.text), c.integer) << c.text;
    }
    EXPECT_TRUE(std::isinf(*parse_number("Infinity")));
    EXPECT_TRUE(std::isnan(*parse_number("NaN")));
}

TEST(FieldReader, UnsetAndEmptyReadAsAbsent) {
    std::string p = "1.7976931348623157E308\0"s "\0"s "2147483647\0"s "7\0"s "2.5\0"s "1\0"s;
    FieldReader r(p);
    EXPECT_EQ(r.optional_number(), std::nullopt);
    EXPECT_EQ(r.optional_number(), std::nullopt);
    EXPECT_EQ(r.optional_int32(), std::nullopt);
    EXPECT_EQ(r.optional_int32(), 7);
    EXPECT_EQ(r.number(), 2.5);
    EXPECT_TRUE(r.boolean());
    EXPECT_TRUE(r.ok());
    EXPECT_TRUE(r.at_end());
    r.text();
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.failure(), "message ends early");
}

TEST(FieldReader, FirstFailureSticks) {
    std::string p = "2147483648\0"s "5\0"s;
    FieldReader r(p);
    EXPECT_EQ(r.int32(), 0);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.int32(), 0);  // reads nothing more once failed
    EXPECT_NE(r.failure().find("2147483648"), std::string::npos);
}

TEST(FieldWriter, ShortestNumbers) {
    FieldWriter w;
    w.number(100.0).number(150.25).number(0.1).optional_number(std::nullopt).integer(-2147483648LL).boolean(true);
    EXPECT_EQ(w.payload(), "100\0"s "150.25\0"s "0.1\0"s "\0"s "-2147483648\0"s "1\0"s);
}

}  // namespace
}  // namespace velquor::tws
