/*
 * Tests search_symbols against the fake server's /api/suggest/multiasset endpoint. It covers how
 * suggestions in object or array form become SymbolMatch values, and how malformed JSON fails the
 * whole search as an Io error. It also covers how the search text becomes one query parameter
 * beside fixed instrument-type and grouping parameters, and how an HTTP error status becomes an
 * Http error. Each case builds its own BrokerFixture, so registered replies and request logs never
 * carry over from one case to the next.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "broker_fixture.hpp"

namespace velquor {
namespace {

using fake::RecordedRequest;
using fake::Reply;
using testing::BrokerFixture;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// Builds an expected SymbolMatch in the struct's field order: id, name, description, type,
// exchange, tick size. Every trailing field defaults to empty, so a case lists only what the
// answer sets.
SymbolMatch match(OptText id, OptText name, OptText description = {}, OptText type = {}, OptText exchange = {},
                  OptF64 tick = {}) {
    return SymbolMatch{std::move(id), std::move(name), std::move(description), std::move(type), std::move(exchange), tick};
}

TEST(SearchSymbols, ReadsTheSuggestions) {
    struct Case {
        const char* name;
        const char* answer;
        std::vector<SymbolMatch> matches;
    };
    // The id is always kept as text: numbers and booleans are rendered, and null or a missing id
    // gives nothing. An object id comes back with its keys sorted, so {"b":1,"a":[2]} becomes
    // {"a":[2],"b":1}. Unknown keys at any level are ignored. An array suggestion is read by
    // position, so ["id1","NAME"] fills id and name.
    const Case cases[] = {
        {"full hit",
         R"({"root":{"suggests":[{"id":123,"name":"AAPL","description":"Apple Inc.","type":"STOCK","exchange":"NASDAQ","tickSize":0.01}]}})",
         {match("123", "AAPL", "Apple Inc.", "STOCK", "NASDAQ", 0.01)}},
        {"ids of every kind",
         R"({"root":{"suggests":[{"id":"abc"},{"id":null},{},{"id":true},{"id":1.5},{"id":{"b":1,"a":[2]}},{"id":-7}]}})",
         {match("abc", {}), match({}, {}), match({}, {}), match("true", {}), match("1.5", {}),
          match(R"({"a":[2],"b":1})", {}), match("-7", {})}},
        {"extra keys and nulls", R"({"root":{"suggests":[{"name":null,"tickSize":1,"extra":[1]}],"more":1},"x":2})",
         {match({}, {}, {}, {}, {}, 1.0)}},
        {"array form", R"({"root":{"suggests":[["id1","NAME"]]}})", {match("id1", "NAME")}},
        {"object order free", R"({"root":{"suggests":[{"tickSize":0.5,"id":9}]}})", {match("9", {}, {}, {}, {}, 0.5)}},
        {"no suggestions", R"({"root":{"suggests":[]}})", {}},
        {"no suggests key", R"({"root":{}})", {}},
        {"no root key", R"({})", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BrokerFixture f;
        // Copied into a std::string so that the handler owns the body it returns on every request.
        const std::string answer = c.answer;
        f.server.on("GET", "/api/suggest/multiasset", [answer](const RecordedRequest&) { return Reply{200, {}, answer}; });
        auto r = f.broker()->search_symbols("AA");
        ASSERT_TRUE(r) << r.error().display();
        EXPECT_EQ(*r, c.matches);
    }
}

TEST(SearchSymbols, MalformedAnswersFailTheWholeSearch) {
    struct Case {
        const char* answer;
        const char* message;
    };
    // One bad suggestion fails the whole search instead of being skipped. Only a fragment of the
    // decoder's message is checked after the fixed prefix. For example, a seventh element in the
    // array form reports trailing characters, because a suggestion holds six fields.
    const Case cases[] = {
        {R"({"root":null})", "invalid type: null, expected struct MultiAssetRoot at line 1 column 12"},
        {R"({"root":{"suggests":null}})", "invalid type: null, expected a sequence"},
        {R"({"root":{"suggests":[{"name":"A","name":"B"}]}})", "duplicate field `name`"},
        {R"({"root":{"suggests":[{"tickSize":"0.01"}]}})", "expected f64"},
        {R"({"root":{"suggests":[{"name":5}]}})", "expected a string"},
        {R"({"root":{"suggests":[[1,"n","d","t","e",0.1,"extra"]]}})", "trailing characters"},
        {"<html>", "expected value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        BrokerFixture f;
        const std::string answer = c.answer;
        f.server.on("GET", "/api/suggest/multiasset", [answer](const RecordedRequest&) { return Reply{200, {}, answer}; });
        auto r = f.broker()->search_symbols("AA");
        ASSERT_FALSE(r);
        // Unreadable JSON is an Io error, not an Http one, even though the server answered 200.
        EXPECT_EQ(r.error().kind(), BrokerError::Kind::Io);
        EXPECT_THAT(r.error().text(), ::testing::StartsWith("Failed to read JSON: "));
        EXPECT_THAT(r.error().text(), HasSubstr(c.message));
    }
}

// The search text is percent-encoded as a single value, so '&' and '=' become %26 and %3D and
// cannot add an accountId parameter of their own. '.' passes through unchanged, and the fixed
// parameters always follow the text in this order.
TEST(SearchSymbols, TheTextIsOneQueryValue) {
    BrokerFixture f;
    f.server.on("GET", "/api/suggest/multiasset", [](const RecordedRequest&) { return Reply{200, {}, "{}"}; });
    auto broker = f.broker();
    testing::StderrCapture err;
    ASSERT_TRUE(broker->search_symbols("X&accountId=LIVE-1"));
    ASSERT_TRUE(broker->search_symbols("BRK.B"));
    EXPECT_EQ(err.finish(), "");
    const auto log = f.server.requests("/api/suggest/multiasset");
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].target,
              "/api/suggest/multiasset?text=X%26accountId%3DLIVE-1&instrumentTypes=STOCK&instrumentTypes=ETF&groupBy=NONE");
    EXPECT_EQ(log[1].target, "/api/suggest/multiasset?text=BRK.B&instrumentTypes=STOCK&instrumentTypes=ETF&groupBy=NONE");
    EXPECT_EQ(log[0].method, "GET");
    // The GET carries the header set for api_wire_names(false), whereas the subscription PUTs use
    // the true variant.
    EXPECT_THAT(log[0].header_names(), ElementsAreArray(testing::api_wire_names(false)));
}

// A 502 becomes an Http error whose text starts with the status and ends with ': ' and the
// response body. Whatever lies between is not pinned down here.
TEST(SearchSymbols, HttpFailures) {
    BrokerFixture f;
    f.server.on("GET", "/api/suggest/multiasset", [](const RecordedRequest&) { return Reply{502, {}, "gateway"}; });
    auto r = f.broker()->search_symbols("A");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), BrokerError::Kind::Http);
    EXPECT_THAT(r.error().text(), ::testing::StartsWith("HTTP 502 from "));
    EXPECT_THAT(r.error().text(), ::testing::EndsWith(": gateway"));
}

}  // namespace
}  // namespace velquor
