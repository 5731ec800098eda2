#include "keys/wire_numbers.hpp"

#include <string>

#include <gtest/gtest.h>

#include "keys/order_entry.hpp"

namespace velquor::keys {
namespace {

TEST(WireNumbers, WhatEachBackEndCarriesAsTyped) {
    struct Case {
        std::string text;
        bool dxtrade;
        bool ibkr;
    };
    const Case cases[] = {
        {"1", true, true},
        {"150", true, true},
        {"1234.56", true, true},
        {"123456789012345", true, true},                 // 15 significant digits
        {"1234567890123456", false, false},              // 16
        {"12345678901234567890", false, false},          // went out as 2^63-1 and as ...7168
        {"0.123456789012345", true, true},
        {"0.1234567890123456", false, false},
        {"1.00000000000000000000", true, true},          // zeros that end the text count for nothing
        {"0000000000000000000012.5", true, true},        // nor do leading ones
        {"100.000000000000001", false, false},
        {"0.00001", true, true},                          // the JSON writer's smallest plain decimal
        {"0.0000099", false, true},
        {"0.00000001", false, true},
        {"9999999999999990", true, true},                 // 15 digits, below 1e16: a whole int64 too
        {"10000000000000000", false, true},               // JSON would switch to 1e+16
        {"100000000000000000000", false, true},           // past a 64-bit quantity
        {"0." + std::string(309, '0') + "1", false, false},  // 1e-310: no normal double
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.size() > 40 ? c.text.substr(0, 40) + "…" : c.text);
        const auto value = parse_decimal(c.text);
        ASSERT_TRUE(value);
        EXPECT_EQ(wire_carries_exactly("dxtrade", c.text, *value), c.dxtrade);
        EXPECT_EQ(wire_carries_exactly("ibkr", c.text, *value), c.ibkr);
    }
}

}  // namespace
}  // namespace velquor::keys
