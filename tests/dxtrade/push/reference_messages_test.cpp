/*
 * Checks how the reference push messages INSTRUMENTS, VEVE_DEFAULT_BROKERAGE_ROUTING and
 * USER_SETTINGS are decoded from a JSON body into a PushEvent, turned into broker events and
 * applied to a TradingState. Instruments come as a list whose elements may be keyed objects or
 * positional arrays. Routes and settings come as an object or as a one-element array holding the
 * map. Any part that fails to fit makes the whole event unhandled. The push_test helpers decode
 * the body and as<> pulls out the typed event, after which apply_push_event folds it into the
 * state, where a message replaces the earlier list or map as a whole.
 */
#include "velquor/dxtrade/push/reference_messages.hpp"

#include <gtest/gtest.h>

#include "push_cases.hpp"

namespace velquor {
namespace {

using nlohmann::json;
using push_test::as;
using push_test::decode;
using push_test::unhandled;
namespace pe = push_events;

// A numeric id is kept as text ("3412") and unknown keys such as unknownKey are skipped. A
// positional element ["3413", "MSFT"] fills id and then symbol, and an empty object yields a
// default Instrument.
TEST(InstrumentsMessage, InstrumentsAsRead) {
    const PushEvent e = decode("INSTRUMENTS", R"([
        {"id": 3412, "symbol": "AAPL", "description": "Apple Inc.", "type": "STOCK", "currency": "USD",
         "precision": 2, "priceIncrement": 0.01, "lotSize": 1, "open": true,
         "additionalFields": {"exchange": "NASDAQ"}, "tradingHours": "09:30-16:00", "unknownKey": [1, {"x": null}]},
        ["3413", "MSFT"],
        {}])");
    const auto list = as<pe::Instruments>(e).instruments;
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].id, "3412");
    EXPECT_EQ(list[0].precision, 2);
    EXPECT_EQ(list[0].additionalFields, (TextMap{{"exchange", "NASDAQ"}}));
    EXPECT_EQ(list[1].symbol, "MSFT");
    EXPECT_EQ(list[2], Instrument{});

    // The whole list travels in exactly one broker event, not in one event per instrument.
    auto events = to_broker_events(e);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(std::get<events::Instruments>(events[0]).instruments, list);

    // An empty list is a valid message, not an unhandled one.
    EXPECT_TRUE(as<pe::Instruments>(decode("INSTRUMENTS", "[]")).instruments.empty());
}

// Each body here breaks one element or the outer shape. The cases are a bare string element, an
// object not wrapped in a list, precision 2147483648 (one past the 32-bit signed maximum), open
// given as text, a non-text additionalFields value, and null.
TEST(InstrumentsMessage, OneBadElementLosesTheWholeMessage) {
    const char* bodies[] = {
        R"([{"symbol": "A"}, "B", {"symbol": "C"}])",
        R"({"symbol": "A"})",
        R"([{"precision": 2147483648}])",
        R"([{"open": "true"}])",
        R"([{"additionalFields": {"a": 1}}])",
        R"(null)",
    };
    for (const char* body : bodies) {
        TradingState s = trading_state_new();
        // Seeding a known list first shows that apply_push_event drops the unhandled event rather
        // than clearing instrument_list or replacing part of it.
        apply_push_event(s, decode("INSTRUMENTS", R"([{"symbol": "KEEP"}])"));
        const PushEvent e = decode("INSTRUMENTS", body);
        EXPECT_TRUE(unhandled(e)) << body;
        apply_push_event(s, e);
        ASSERT_EQ(s.instrument_list.size(), 1u) << body;
        EXPECT_EQ(s.instrument_list[0].symbol, "KEEP");
    }
}

// Routes map account to instrument type to route name. Extra keys such as version are skipped and
// an account may carry an empty map. A one-element array holding the map is read the same way as
// the defaultRoutes member.
TEST(DefaultRoutesMessage, RoutesByAccountAndInstrumentType) {
    struct Case {
        const char* body;
        RouteMap routes;
    } cases[] = {
        {R"({"defaultRoutes": {"A1": {"STOCK": "SMART", "OPTION": "CBOE"}}, "version": 3})",
         {{"A1", {{"STOCK", "SMART"}, {"OPTION", "CBOE"}}}}},
        {R"({"defaultRoutes": {}})", {}},
        {R"({"defaultRoutes": {"A1": {}, "A2": {"STOCK": "ARCA"}}})", {{"A1", {}}, {"A2", {{"STOCK", "ARCA"}}}}},
        {R"([{"A1": {"STOCK": "SMART"}}])", {{"A1", {{"STOCK", "SMART"}}}}},
    };
    for (const Case& c : cases) {
        const PushEvent e = decode("VEVE_DEFAULT_BROKERAGE_ROUTING", c.body);
        EXPECT_EQ(as<pe::DefaultRoutes>(e).routes, c.routes) << c.body;
        auto events = to_broker_events(e);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(std::get<events::DefaultRoutes>(events[0]).routes, c.routes);
    }
}

// Rejected shapes are a missing or null defaultRoutes, an account mapped to text, a null or
// numeric route, a list where a map belongs, and arrays with zero or two elements.
TEST(DefaultRoutesMessage, ShapesThatDoNotFit) {
    const char* bodies[] = {
        R"({})",
        R"({"defaultRoutes": null})",
        R"({"defaultRoutes": {"A1": "SMART"}})",
        R"({"defaultRoutes": {"A1": {"STOCK": null}}})",
        R"({"defaultRoutes": {"A1": {"STOCK": 1}}})",
        R"({"defaultRoutes": []})",
        R"([])",
        R"([{}, {}])",
        R"("routes")",
        R"(null)",
    };
    for (const char* body : bodies) EXPECT_TRUE(unhandled(decode("VEVE_DEFAULT_BROKERAGE_ROUTING", body))) << body;
}

// Setting values must be text. A number, boolean, object or null value, a missing or null settings
// key, or an array without exactly one element leaves the message unhandled.
TEST(UserSettingsMessage, SettingsMap) {
    struct Case {
        const char* body;
        std::optional<SettingsMap> settings;  // nothing: the message does not fit
    } cases[] = {
        {R"({"settings": {"DEFAULT_ORDER_ROUTE_5005 STOCK": "SMART"}, "other": 1})",
         SettingsMap{{"DEFAULT_ORDER_ROUTE_5005 STOCK", "SMART"}}},
        {R"({"settings": {}})", SettingsMap{}},
        {R"([{"theme": "dark", "lang": "en"}])", SettingsMap{{"theme", "dark"}, {"lang", "en"}}},
        {R"({"settings": {"n": 1}})", std::nullopt},
        {R"({"settings": {"b": true}})", std::nullopt},
        {R"({"settings": {"o": {}}})", std::nullopt},
        {R"({"settings": null})", std::nullopt},
        {R"({})", std::nullopt},
        {R"([])", std::nullopt},
        {R"([{}, {}])", std::nullopt},
        {R"(null)", std::nullopt},
    };
    for (const Case& c : cases) {
        const PushEvent e = decode("USER_SETTINGS", c.body);
        if (!c.settings) {
            EXPECT_TRUE(unhandled(e)) << c.body;
            continue;
        }
        EXPECT_EQ(as<pe::UserSettings>(e).settings, *c.settings) << c.body;
    }
}

// Each applied message replaces the whole map, so an empty defaultRoutes empties default_routes,
// while an unhandled message leaves the previous map in place.
TEST(ReferenceMessages, ReplaceTheStatesMaps) {
    TradingState s = trading_state_new();
    apply_push_event(s, decode("VEVE_DEFAULT_BROKERAGE_ROUTING", R"({"defaultRoutes": {"A1": {"STOCK": "SMART"}}})"));
    apply_push_event(s, decode("USER_SETTINGS", R"({"settings": {"a": "1"}})"));
    EXPECT_EQ(s.default_routes.at("A1").at("STOCK"), "SMART");
    apply_push_event(s, decode("VEVE_DEFAULT_BROKERAGE_ROUTING", R"({"defaultRoutes": {}})"));
    apply_push_event(s, decode("USER_SETTINGS", R"({"settings": {"n": 2}})"));  // does not fit: kept
    EXPECT_TRUE(s.default_routes.empty());
    EXPECT_EQ(s.user_settings, (SettingsMap{{"a", "1"}}));
}

}  // namespace
}  // namespace velquor
