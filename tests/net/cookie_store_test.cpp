/*
 * Checks the cookie store by setting cookies from one URL and reading the Cookie header it builds
 * for another, always at a fixed clock. The `url` and `after` helpers turn each table row into one
 * set-then-ask round on a new store, so rows never see each other's cookies. One table covers
 * host, domain, IP, path, scheme and parsing rules. A second moves only the asking time to test
 * expiry and deletion. A last test fills one origin past the store's cap.
 */
#include "velquor/net/cookie_store.hpp"

#include <gtest/gtest.h>

namespace velquor::net {
namespace {

// Every cookie is set at this instant, so "Max-Age=60" expires at kNow + 60 and the expiry rows
// move only the asking time.
constexpr std::time_t kNow = 1'700'000'000;

// A parse failure is recorded against the text, and an empty UrlParts is still returned so the row
// runs on and fails at its own expectation.
UrlParts url(const std::string& text) {
    auto p = parse_url(text);
    EXPECT_TRUE(p) << text;
    return p ? *p : UrlParts{};
}

// Sets each cookie from `from`, then asks for `to`.
std::string after(const std::string& from, std::initializer_list<const char*> set_cookies, const std::string& to) {
    // A new store for each call, so the result depends only on this row's cookies.
    CookieStore store;
    for (const char* c : set_cookies) store.set_cookie(url(from), c, kNow);
    return store.header_for(url(to), kNow);
}

TEST(CookieStore, MatchesHostDomainPathAndScheme) {
    struct Case {
        const char* name;
        const char* from;
        std::initializer_list<const char*> cookies;
        const char* to;
        const char* header;
    };
    // In "longer path first, then older", b has Path=/api and a and c take the default "/" from
    // the request; b goes first, then a before c because a was set earlier. In "same name on two
    // paths kept", a=2 on /x outranks a=1 on / for the same reason.
    const Case cases[] = {
        {"host-only to same host", "https://a.example.com/", {"s=1"}, "https://a.example.com/x", "s=1"},
        {"host-only not to subdomain", "https://example.com/", {"s=1"}, "https://a.example.com/", ""},
        {"domain cookie to subdomain", "https://example.com/", {"s=1; Domain=.Example.com"}, "https://a.example.com/", "s=1"},
        {"domain of a parent", "https://a.example.com/", {"s=1; Domain=example.com"}, "https://example.com/", "s=1"},
        {"foreign domain refused", "https://a.example.com/", {"s=1; Domain=other.com"}, "https://other.com/", ""},
        {"bare top-level domain refused", "https://a.example.com/", {"s=1; Domain=com"}, "https://a.example.com/", ""},
        {"domain on an IP must be the IP", "http://127.0.0.1/", {"s=1; Domain=0.0.1"}, "http://127.0.0.1/", ""},
        {"IP host-only", "http://127.0.0.1:1/", {"s=1"}, "http://127.0.0.1:2/", "s=1"},
        {"explicit path", "https://h.example/", {"s=1; Path=/api"}, "https://h.example/api/x", "s=1"},
        {"path is a prefix only at a slash", "https://h.example/", {"s=1; Path=/api"}, "https://h.example/apix", ""},
        {"default path from the request", "https://h.example/app/login", {"s=1"}, "https://h.example/app", "s=1"},
        {"default path not above", "https://h.example/app/login", {"s=1"}, "https://h.example/", ""},
        {"secure only over https", "https://h.example/", {"s=1; Secure"}, "http://h.example/", ""},
        {"secure not settable over http", "http://h.example/", {"s=1; Secure"}, "https://h.example/", ""},
        {"longer path first, then older", "https://h.example/",
         {"a=1", "b=2; Path=/api", "c=3"}, "https://h.example/api/x", "b=2;a=1;c=3"},
        {"blanks around name and value", "https://h.example/", {" sid = x ; Path=/"}, "https://h.example/", "sid=x"},
        {"value with an equals sign", "https://h.example/", {"a=b=c; Path=/"}, "https://h.example/", "a=b=c"},
        {"no equals sign", "https://h.example/", {"flag; Secure"}, "https://h.example/", ""},
        {"empty name", "https://h.example/", {"=v"}, "https://h.example/", ""},
        {"control character in the value", "https://h.example/", {"a=b\rX: y"}, "https://h.example/", ""},
        {"same name, domain and path replaced", "https://h.example/", {"a=1", "a=2"}, "https://h.example/", "a=2"},
        {"same name on two paths kept", "https://h.example/", {"a=1", "a=2; Path=/x"}, "https://h.example/x", "a=2;a=1"},
    };
    // The row's name goes into the failure message, so a failing row can be told apart.
    for (const auto& c : cases) EXPECT_EQ(after(c.from, c.cookies, c.to), c.header) << c.name;
}

TEST(CookieStore, ExpiryAndDeletion) {
    struct Case {
        const char* name;
        std::initializer_list<const char*> cookies;
        std::time_t ask_at;
        const char* header;
    };
    // "max-age passed" shows the boundary: set at kNow with Max-Age=60, the cookie is still sent
    // at kNow + 59 and is gone at kNow + 60. "max-age wins over expires" keeps a cookie whose
    // Expires is already past because Max-Age=5 gives it five more seconds.
    const Case cases[] = {
        {"max-age in the future", {"a=1; Max-Age=60"}, kNow + 59, "a=1"},
        {"max-age passed", {"a=1; Max-Age=60"}, kNow + 60, ""},
        {"max-age zero deletes", {"a=1", "a=; Max-Age=0"}, kNow, ""},
        {"expires in the past deletes", {"a=1", "a=x; Expires=Thu, 01 Jan 1970 00:00:00 GMT"}, kNow, ""},
        {"expires in the future", {"a=1; Expires=Wed, 01 Jan 2070 00:00:00 GMT"}, kNow, "a=1"},
        {"max-age wins over expires", {"a=1; Expires=Thu, 01 Jan 1970 00:00:00 GMT; Max-Age=5"}, kNow, "a=1"},
        {"unreadable expires ignored", {"a=1; Expires=soon"}, kNow + 1'000'000, "a=1"},
        {"huge max-age saturates", {"a=1; Max-Age=99999999999999999999999"}, kNow + 1'000'000, "a=1"},
        {"session cookie stays", {"a=1"}, kNow + 1'000'000'000, "a=1"},
    };
    for (const auto& c : cases) {
        CookieStore store;
        // Every row sets and asks on the same origin, so only the attributes and the asking time
        // decide the answer.
        for (const char* v : c.cookies) store.set_cookie(url("https://h.example/"), v, kNow);
        EXPECT_EQ(store.header_for(url("https://h.example/"), c.ask_at), c.header) << c.name;
    }
}

TEST(CookieStore, StaysBounded) {
    CookieStore store;
    const auto origin = url("https://h.example/");
    // Sets kMaxCookies + 10 distinct names from one origin, all at the same instant, so only the
    // order of setting can decide which cookies are dropped.
    for (std::size_t i = 0; i < CookieStore::kMaxCookies + 10; ++i)
        store.set_cookie(origin, "c" + std::to_string(i) + "=v", kNow);
    EXPECT_EQ(store.size(), CookieStore::kMaxCookies);
    const auto header = store.header_for(origin, kNow);
    EXPECT_EQ(header.find("c0=v;"), std::string::npos) << "the oldest went first";
    EXPECT_NE(header.find("c1009=v"), std::string::npos);

    // The value alone is kMaxPairBytes long, so name plus value is over the limit and the pair
    // must not appear in the header.
    store.set_cookie(origin, "big=" + std::string(CookieStore::kMaxPairBytes, 'x'), kNow);
    EXPECT_EQ(store.header_for(origin, kNow).find("big="), std::string::npos);
}

}  // namespace
}  // namespace velquor::net
