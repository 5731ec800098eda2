/*
 * Checks that each broker subscription call sends the fake DXtrade server one PUT per endpoint,
 * with a fixed JSON body shape and call order. It also checks that the calls report success
 * whatever status comes back, or when no server is reachable at all. puts_of turns the server's
 * request log into path and body pairs. answer_all sets one reply for all four endpoints, so a
 * single status drives the whole run.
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

// Path and body of one recorded request. The defaulted equality lets a whole vector be compared
// with the expected list in one EXPECT_EQ, so order and count both matter.
struct Put {
    std::string path;
    std::string body;
    bool operator==(const Put&) const = default;
};

// Reads the whole request log, not only the PUTs: a request with any other method is kept and
// fails the test through EXPECT_EQ. ElementsAreArray also requires the header names in exactly the
// order api_wire_names(true) gives.
std::vector<Put> puts_of(const fake::DxTradeServer& server) {
    std::vector<Put> out;
    for (const auto& r : server.requests()) {
        EXPECT_EQ(r.method, "PUT");
        EXPECT_THAT(r.header_names(), ElementsAreArray(testing::api_wire_names(true)));
        out.push_back({r.path, r.body});
    }
    return out;
}

// Registers the same status and a meaningless body on all four paths a subscription can hit. The
// lambda captures status by value, so it stays valid after this call returns.
void answer_all(fake::DxTradeServer& server, int status) {
    for (const char* p : {"/api/instruments/subscribeInstrumentSymbols", "/api/marketdata", "/api/marketdepth",
                          "/api/timeandsale"})
        server.on("PUT", p, [status](const RecordedRequest&) { return Reply{status, {}, "whatever"}; });
}

// Expected PUTs follow in call order. subscribe_quotes sends two: instrument symbols, then
// marketdata. subscribe_depth sends one marketdepth PUT that pairs each symbol with ORDER and then
// COMPOSITE_REGIONAL. subscribe_time_and_sales sends one timeandsale PUT. Empty lists still send
// their PUTs, with empty arrays.
TEST(Subscriptions, BodiesInOrder) {
    for (int status : {200, 500}) {  // an error answer changes nothing
        SCOPED_TRACE(status);
        BrokerFixture f;
        answer_all(f.server, status);
        auto broker = f.broker();
        // Stderr is captured so the test can show that neither a 200 nor a 500 answer makes these
        // calls print anything.
        testing::StderrCapture err;
        // The quotes inside the second symbol must come out escaped as \" in every JSON body that
        // carries it.
        EXPECT_TRUE(broker->subscribe_quotes({"AAPL", "BRK \"B\""}));
        EXPECT_TRUE(broker->subscribe_depth({"AAPL"}, {}));
        EXPECT_TRUE(broker->subscribe_depth({}, {"X", "Y"}));
        EXPECT_TRUE(broker->subscribe_time_and_sales({"A"}, {"B", "C"}));
        EXPECT_TRUE(broker->subscribe_time_and_sales({}, {}));
        EXPECT_TRUE(broker->subscribe_quotes({}));
        EXPECT_EQ(err.finish(), "") << "subscriptions write nothing";
        const std::vector<Put> expected{
            {"/api/instruments/subscribeInstrumentSymbols", R"({"instruments":["AAPL","BRK \"B\""]})"},
            {"/api/marketdata", R"({"symbolsToAdd":["AAPL","BRK \"B\""],"symbolsToRemove":[]})"},
            {"/api/marketdepth",
             R"({"symbolsToAdd":[{"modelFilter":"ORDER","symbol":"AAPL"},{"modelFilter":"COMPOSITE_REGIONAL","symbol":"AAPL"}],"symbolsToRemove":[]})"},
            {"/api/marketdepth",
             R"({"symbolsToAdd":[],"symbolsToRemove":[{"modelFilter":"ORDER","symbol":"X"},{"modelFilter":"COMPOSITE_REGIONAL","symbol":"X"},{"modelFilter":"ORDER","symbol":"Y"},{"modelFilter":"COMPOSITE_REGIONAL","symbol":"Y"}]})"},
            {"/api/timeandsale", R"({"symbolsToAdd":["A"],"symbolsToRemove":["B","C"]})"},
            {"/api/timeandsale", R"({"symbolsToAdd":[],"symbolsToRemove":[]})"},
            {"/api/instruments/subscribeInstrumentSymbols", R"({"instruments":[]})"},
            {"/api/marketdata", R"({"symbolsToAdd":[],"symbolsToRemove":[]})"},
        };
        // Eight PUTs for six calls, because each of the two quote calls makes two.
        EXPECT_EQ(puts_of(f.server), expected);
    }
}

// With nothing answering at this address, every subscription call still returns true: the
// connection failure never reaches the caller's result.
TEST(Subscriptions, AnUnreachableServerIsStillSuccess) {
    BrokerFixture f;
    auto broker = f.broker("http://127.0.0.1:1");
    EXPECT_TRUE(broker->subscribe_quotes({"A"}));
    EXPECT_TRUE(broker->subscribe_depth({"A"}, {"B"}));
    EXPECT_TRUE(broker->subscribe_time_and_sales({"A"}, {}));
}

}  // namespace
}  // namespace velquor
