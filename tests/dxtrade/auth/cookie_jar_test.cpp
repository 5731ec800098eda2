#include "velquor/dxtrade/auth/cookie_jar.hpp"

#include <thread>

#include <gtest/gtest.h>

namespace velquor {
namespace {

TEST(StoreSetCookies, MergesTheFirstPairOfEachValue) {
    struct Case {
        const char* name;
        std::vector<std::string> values;
        CookieMap expected;
    };
    const Case cases[] = {
        {"attributes ignored", {"sid=abc; Path=/; HttpOnly; Secure"}, {{"sid", "abc"}}},
        {"two equals signs", {"a=b=c; Path=/"}, {{"a", "b=c"}}},
        {"bare flag skipped", {"flag; Secure"}, {}},
        {"blanks removed", {" sid = x "}, {{"sid", "x"}}},
        {"later value of the same name wins", {"a=1", "a=2"}, {{"a", "2"}}},
        {"deleted cookie stays with its new value", {"a=1", "a=; Max-Age=0"}, {{"a", ""}}},
        {"empty name kept as it is", {"=v"}, {{"", "v"}}},
        {"no value at all", {""}, {}},
        {"line break inside a value skipped", {"a=1\r\nX-Evil: 2", "b=ok"}, {{"b", "ok"}}},
        {"NUL inside a name skipped", {std::string("a\0b=1", 5)}, {}},
    };
    for (const auto& c : cases) {
        CookieMap jar;
        store_set_cookies(jar, c.values);
        EXPECT_EQ(jar, c.expected) << c.name;
    }
}

TEST(StoreSetCookies, TakesEveryHeaderOfAnAnswerWhateverTheCase) {
    net::HttpResponse r;
    r.status = 403;
    r.headers = {{"Set-Cookie", "a=1"}, {"X-Other", "b=2"}, {"set-cookie", "c=3"}, {"SET-COOKIE", "a=4"}};
    CookieMap jar{{"old", "x"}};
    store_set_cookies(jar, r);
    EXPECT_EQ(jar, (CookieMap{{"a", "4"}, {"c", "3"}, {"old", "x"}}));
}

TEST(CookieHeader, JoinsPairsWithSemicolonAndBlank) {
    EXPECT_EQ(cookie_header({}), "");
    EXPECT_EQ(cookie_header({{"a", "1"}}), "a=1");
    EXPECT_EQ(cookie_header({{"a", "1"}, {"b", ""}, {"c", "x=y"}}), "a=1; b=; c=x=y");
    EXPECT_EQ(format_cookie_pair("n", "v"), "n=v");
}

TEST(CookieJar, CopiesShareOneLockedMap) {
    CookieJar jar;
    const CookieJar copy = jar;
    EXPECT_TRUE(copy.same_jar(jar));
    EXPECT_FALSE(CookieJar().same_jar(jar));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([copy, t] {
            for (int i = 0; i < 200; ++i) {
                auto map = copy.lock();
                store_set_cookies(*map, {"k" + std::to_string(t) + "=" + std::to_string(i)});
            }
        });
    for (auto& t : threads) t.join();
    auto map = jar.lock();
    EXPECT_EQ(map->size(), 4u);
    EXPECT_EQ(map->at("k2"), "199");
}

}  // namespace
}  // namespace velquor
