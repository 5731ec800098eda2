/*
 * Checks the URL helpers with tables of inputs and a few single parses. They cover
 * percent-encoding, spotting user info in the authority, parsing an absolute URL into scheme,
 * host, port and path, and resolving a redirect target against a base.
 */
#include "velquor/net/url.hpp"

#include <gtest/gtest.h>

namespace velquor::net {
namespace {

// Only letters, digits and - . _ ~ stay as they are; every other byte becomes % and two uppercase
// hex digits. So é gives two escapes, and the explicit length 5 keeps the trailing NUL so it
// becomes %00.
TEST(PercentEncode, KeepsUnreservedAndEncodesEverythingElse) {
    const std::pair<std::string, std::string> cases[] = {
        {"AAPL", "AAPL"},
        {"gwt-uid-1234", "gwt-uid-1234"},
        {"BRK.B", "BRK.B"},
        {"a_b~c", "a_b~c"},
        {"-300", "-300"},
        {"", ""},
        {"X&accountId=LIVE-1", "X%26accountId%3DLIVE-1"},
        {"a b", "a%20b"},
        {"a+b/c?d#e", "a%2Bb%2Fc%3Fd%23e"},
        {"100%", "100%25"},
        {"é", "%C3%A9"},
        {std::string("a\r\nb\0", 5), "a%0D%0Ab%00"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(percent_encode(in), out) << in;
}

// Only an @ between the scheme and the first / ? or # counts; an @ in the path, query or fragment
// does not.
TEST(UserInfo, FoundInTheAuthorityOnly) {
    const std::pair<const char*, bool> cases[] = {
        {"https://user:pw@host.example", true},
        {"https://user@host.example/x", true},
        {"http://:pw@127.0.0.1:8080", true},
        {"https://host.example", false},
        {"https://host.example/path@x", false},
        {"https://host.example/?q=a@b", false},
        {"https://host.example#a@b", false},
        {"not a url", false},
    };
    for (const auto& [url, expected] : cases) EXPECT_EQ(has_user_info(url), expected) << url;
}

TEST(ParseUrl, GivesOriginAndPath) {
    // Scheme and host come out in lower case, https without a port gets 443, and the query and
    // fragment are not part of path.
    auto p = parse_url("HTTPS://Trade.Example.COM/app/page?x=1#f");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->scheme, "https");
    EXPECT_EQ(p->host, "trade.example.com");
    EXPECT_EQ(p->port, 443);
    EXPECT_EQ(p->path, "/app/page");
    EXPECT_FALSE(p->host_is_ip);
    EXPECT_TRUE(p->secure());

    // A URL with no path gets "/".
    p = parse_url("http://127.0.0.1:8080");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->port, 8080);
    EXPECT_EQ(p->path, "/");
    EXPECT_TRUE(p->host_is_ip);

    // The brackets around an IPv6 literal are not part of host.
    p = parse_url("http://[::1]:9/x");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->host, "::1");
    EXPECT_TRUE(p->host_is_ip);

    EXPECT_FALSE(parse_url("ftp://host/x"));
    EXPECT_FALSE(parse_url("/relative"));
}

TEST(ResolveUrl, FollowsLocationsLikeABrowser) {
    // Against this base, "c" replaces the last segment b, "?x=2" keeps the path and swaps the
    // query, and a space is percent-encoded. The file and javascript references give nullopt.
    const std::string base = "https://h.example/a/b?q=1";
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"/login", "https://h.example/login"},
        {"c", "https://h.example/a/c"},
        {"../up", "https://h.example/up"},
        {"?x=2", "https://h.example/a/b?x=2"},
        {"//other.example/p", "https://other.example/p"},
        {"http://other.example:81/p", "http://other.example:81/p"},
        {"/with space", "https://h.example/with%20space"},
        {"file:///etc/passwd", std::nullopt},
        {"javascript:alert(1)", std::nullopt},
    };
    for (const auto& [ref, expected] : cases) EXPECT_EQ(resolve_url(base, ref), expected) << ref;
}

}  // namespace
}  // namespace velquor::net
