/*
 * Tests DxTradeBroker::close_position. The close is a POST whose JSON body holds a positionKey and
 * a generated requestId. The positionKey is built from the broker's shared current account, the
 * position code and the symbol. Failures map to a BrokerError. A reply cut short marks the outcome
 * as unknown, while an error status does not.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "broker_fixture.hpp"

namespace velquor {
namespace {

using fake::RecordedRequest;
using fake::Reply;
using testing::BrokerFixture;
using ::testing::MatchesRegex;

TEST(ClosePosition, PostsTheKeyWithTheCurrentAccount) {
    BrokerFixture f;
    f.server.on("POST", "/api/positions/close", [](const RecordedRequest&) { return Reply{200, {}, "closing"}; });
    auto broker = f.broker();
    testing::StderrCapture err;
    auto r = broker->close_position("P-1", "AAPL");
    // The CurrentAccount handle is shared with the broker, so clearing it here changes the next
    // request. The second body then has no accountId key at all, as opposed to an empty one.
    f.account->set(std::nullopt);
    auto r2 = broker->close_position("", "MSFT");
    EXPECT_EQ(err.finish(), "");
    ASSERT_TRUE(r && r2);
    EXPECT_EQ(*r, "closing");
    const auto log = f.server.requests("/api/positions/close");
    ASSERT_EQ(log.size(), 2u);
    // A version-4 UUID: the third group starts with 4 and the fourth group starts with 8, 9, a or
    // b.
    const std::string uuid = "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}";
    // The requestId is "gwt-uid-", then a four-digit number without a leading zero, then a dash
    // and the UUID.
    EXPECT_THAT(log[0].body, MatchesRegex(R"(\{"positionKey":\{"accountId":"ACC-1","positionCode":"P-1","symbol":"AAPL"\},)"
                                          R"("requestId":"gwt-uid-[1-9][0-9]{3}-)" + uuid + "\"\\}"));
    EXPECT_THAT(log[1].body, MatchesRegex(R"(\{"positionKey":\{"positionCode":"","symbol":"MSFT"\},"requestId":".*"\})"));
    EXPECT_EQ(log[0].header("Content-Type"), "application/json; charset=UTF-8");
    // The fake server records which connection carried each request. The two closes must arrive on
    // different ones.
    EXPECT_NE(log[0].connection, log[1].connection) << "a fresh connection each";
}

TEST(ClosePosition, AnAnswerThatBreaksOffLeavesTheOutcomeOpen) {
    BrokerFixture f;
    f.server.on("POST", "/api/positions/close", [](const RecordedRequest&) {
        Reply r;
        // Content-Length promises 50 bytes, but only 4 arrive before the reply ends. The server
        // may already have acted, so the error must leave the outcome open rather than claim the
        // close failed.
        r.raw = "HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\nclos";
        return r;
    });
    auto r = f.broker()->close_position("P", "S");
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().outcome_unknown()) << r.error().display();
}

TEST(ClosePosition, ErrorStatusIsAnHttpError) {
    BrokerFixture f;
    f.server.on("POST", "/api/positions/close", [](const RecordedRequest&) { return Reply{409, {}, "flat"}; });
    auto r = f.broker()->close_position("P", "S");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), "HTTP error: HTTP 409 from " + f.url("/api/positions/close") + ": flat");
    // A complete reply with an error status is a definite refusal, so outcome_unknown stays false.
    EXPECT_FALSE(r.error().outcome_unknown()) << "the server answered: it did not close";
}

}  // namespace
}  // namespace velquor
