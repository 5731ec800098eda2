#include "velquor/dxtrade/auth/header_sets.hpp"

#include <gtest/gtest.h>

namespace velquor {
namespace {

using H = net::HttpHeaders;

const std::string kChUa = R"("Not(A:Brand";v="99", "Google Chrome";v="133", "Chromium";v="133")";

H api(const std::string& csrf, const std::string& tracking, const std::string& cookie) {
    return {{"Content-Type", "application/json; charset=UTF-8"},
            {"Accept", "*/*"},
            {"Accept-Language", "en-US,en;q=0.9"},
            {"Accept-Encoding", "gzip, deflate, br, zstd"},
            {"X-Requested-With", "XMLHttpRequest"},
            {"X-CSRF-Token", csrf},
            {"X-Atmosphere-tracking-id", tracking},
            {"Sec-CH-UA", kChUa},
            {"Sec-CH-UA-Mobile", "?0"},
            {"Sec-CH-UA-Platform", "\"Linux\""},
            {"Sec-Fetch-Dest", "empty"},
            {"Sec-Fetch-Mode", "cors"},
            {"Sec-Fetch-Site", "same-origin"},
            {"Origin", "https://t.example/app"},
            {"Referer", "https://t.example/app/"},
            {"Cookie", cookie}};
}

H without(H h, const std::string& name) {
    std::erase_if(h, [&](const net::HttpHeader& x) { return x.name == name; });
    return h;
}

TEST(HeaderSets, EachSetInItsOrder) {
    const std::string base = "https://t.example/app";
    EXPECT_EQ(kChUa.size(), 65u);
    EXPECT_EQ(kDxUserAgent.size(), 101u);
    struct Case {
        const char* name;
        H actual;
        H expected;
    };
    const Case cases[] = {
        {"api", api_header_set(base, "tok", "trk", "a=1; b=2"), api("tok", "trk", "a=1; b=2")},
        {"api with empty jar and token", api_header_set(base, "", "", ""), api("", "", "")},
        {"login", login_headers(base, "a=1"), without(without(api("", "", "a=1"), "X-CSRF-Token"), "X-Atmosphere-tracking-id")},
        {"switch", switch_headers(base, "tok", "a=1"), without(api("tok", "", "a=1"), "X-Atmosphere-tracking-id")},
        {"settings", settings_headers("tok", "a=1"),
         H{{"Content-Type", "application/json; charset=UTF-8"}, {"X-CSRF-Token", "tok"}, {"Cookie", "a=1"}}},
        {"page", page_headers(),
         H{{"Accept",
            "text/html,application/xhtml+xml,application/xml;q=0.9,image/avif,image/webp,image/apng,*/*;q=0.8"},
           {"Accept-Language", "en-US,en;q=0.9"},
           {"Accept-Encoding", "gzip, deflate, br, zstd"},
           {"Sec-CH-UA", kChUa},
           {"Sec-CH-UA-Mobile", "?0"},
           {"Sec-CH-UA-Platform", "\"Linux\""},
           {"Sec-Fetch-Dest", "document"},
           {"Sec-Fetch-Mode", "navigate"},
           {"Sec-Fetch-Site", "none"},
           {"Sec-Fetch-User", "?1"},
           {"Upgrade-Insecure-Requests", "1"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected) << c.name;
    EXPECT_EQ(api_header_set(base, "", "", "").size(), 16u);
    EXPECT_EQ(login_headers(base, "").size(), 14u);
    EXPECT_EQ(switch_headers(base, "", "").size(), 15u);
    EXPECT_EQ(page_headers().size(), 11u);
}

}  // namespace
}  // namespace velquor
