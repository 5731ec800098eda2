/*
 * Checks the request-id helpers. request_id_number reads a 16-byte Uuid as a big-endian integer
 * and maps it into 1000..9999 by taking it modulo 9000 and adding 1000. The text builders put that
 * number after "gwt-uid-", followed by a tracking suffix or a random version-4 UUID.
 */
#include "velquor/dxtrade/request_id.hpp"

#include <regex>
#include <set>

#include <gtest/gtest.h>

namespace velquor {
namespace {

TEST(RequestId, NumberIsTheUuidModuloNineThousandPlusOneThousand) {
    Uuid zero{};
    Uuid ones;
    ones.fill(0xFF);
    Uuid small{};
    small[15] = 0x23;
    // Byte 15 is the least significant, so bytes 14 and 15 together form 0x2823.
    small[14] = 0x28;  // 0x2823 = 10275 -> 10275 mod 9000 = 1275
    EXPECT_EQ(request_id_number(zero), 1000);
    // Adding 1000 to that remainder gives 8455.
    EXPECT_EQ(request_id_number(ones), 8455);  // 2^128 - 1 mod 9000 = 7455
    EXPECT_EQ(request_id_number(small), 2275);
}

TEST(RequestId, TextForms) {
    const std::regex order_id(R"(gwt-uid-(\d{4})-trk)");
    // The close id embeds a version-4 UUID: the third group starts with 4 and the fourth with 8,
    // 9, a or b.
    const std::regex close_id(R"(gwt-uid-(\d{4})-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12})");
    std::set<std::string> seen;
    for (int i = 0; i < 500; ++i) {
        std::smatch m;
        const auto id = place_order_request_id("trk");
        ASSERT_TRUE(std::regex_match(id, m, order_id)) << id;
        const int n = std::stoi(m[1]);
        EXPECT_GE(n, 1000);
        EXPECT_LE(n, 9999);
        const auto close = close_position_request_id();
        ASSERT_TRUE(std::regex_match(close, close_id)) << close;
        seen.insert(close);
    }
    // All 500 close ids differ, so each call draws a fresh UUID.
    EXPECT_EQ(seen.size(), 500u);
    // An empty tracking text still keeps the separating dash.
    EXPECT_EQ(place_order_request_id("").back(), '-');
    EXPECT_EQ(uuid_text(Uuid{0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef, 0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef}),
              "01234567-89ab-cdef-0123-456789abcdef");
}

}  // namespace
}  // namespace velquor
