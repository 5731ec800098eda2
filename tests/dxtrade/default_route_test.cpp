// The default stock route and the settings message that stores one.
#include "velquor/dxtrade/default_route.hpp"

#include <gtest/gtest.h>

#include "velquor/dxtrade/cookie_keys.hpp"

namespace velquor {
namespace {

// Builds an Account with only its id set and every other field left at its default.
Account account_with_id(std::string id) {
    Account a;
    a.id = std::move(id);
    return a;
}

TEST(DefaultRoute, LookUps) {
    TradingState s = trading_state_new();
    // default_routes maps an account id to a map from instrument type to route. A2 has an OPTION
    // route but no STOCK one.
    s.default_routes = {{"A1", {{"STOCK", "ARCA"}, {"OPTION", "CBOE"}}}, {"A2", {{"OPTION", "X"}}}};
    // With no current account, stock_route_of_current has nothing to look up and returns no value.
    EXPECT_EQ(stock_route_of_current(s), std::nullopt) << "no current account";
    s.current_account = account_with_id("A1");
    EXPECT_EQ(stock_route_of_current(s), "ARCA");
    s.current_account = account_with_id("A2");
    EXPECT_EQ(stock_route_of_current(s), std::nullopt) << "no STOCK key";
    EXPECT_EQ(stock_route_for(s, "A1"), "ARCA");
    // stock_route_for falls back to "SMART" when the account has no STOCK entry (A2) or is absent
    // entirely (A3). stock_route_of_current gives no value in those cases.
    EXPECT_EQ(stock_route_for(s, "A2"), "SMART");
    EXPECT_EQ(stock_route_for(s, "A3"), "SMART");
}

TEST(DefaultRoute, SettingsMessage) {
    // The key is "DEFAULT_ORDER_ROUTE_", then the account id verbatim, then " STOCK". A colon in
    // the id is kept as it is.
    EXPECT_EQ(default_route_key("default:demo_5005"), "DEFAULT_ORDER_ROUTE_default:demo_5005 STOCK");
    EXPECT_EQ(save_user_settings_message(default_route_key("A1"), "SMART"),
              R"({"body":{"settings":{"DEFAULT_ORDER_ROUTE_A1 STOCK":"SMART"}},"type":"SAVE_USER_SETTINGS"})");
    // An account id from the server cannot break out of its string.
    EXPECT_EQ(save_user_settings_message(default_route_key("a\"}},\"type\":\"X"), "R\\"),
              R"({"body":{"settings":{"DEFAULT_ORDER_ROUTE_a\"}},\"type\":\"X STOCK":"R\\"}},"type":"SAVE_USER_SETTINGS"})");
}

TEST(CookieKeys, NamesOnly) {
    // An empty map still yields a list holding one empty string. Only the cookie names appear,
    // never their values, and a quote inside a name is escaped.
    EXPECT_EQ(cookie_keys_text({}), R"([""])");
    EXPECT_EQ(cookie_keys_text({{"JSESSIONID", "secret"}, {"lb", "a=b"}}), R"(["JSESSIONID", "lb"])");
    EXPECT_EQ(cookie_keys_text({{"q\"x", "v"}}), R"(["q\"x"])");
}

}  // namespace
}  // namespace velquor
