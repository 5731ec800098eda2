#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "broker_fixture.hpp"

namespace velquor {
namespace {

using fake::RecordedRequest;
using fake::Reply;
using testing::BrokerFixture;
using ::testing::HasSubstr;
using ::testing::StartsWith;

TEST(InstrumentInfo, ReadsTheInstrument) {
    BrokerFixture f;
    f.server.on("GET", "/api/instruments/info", [](const RecordedRequest&) {
        // The id arrives as a JSON number but is read back as the text "42", and the unknown key
        // "unknown" is skipped without error.
        return Reply{200, {},
                     R"({"id":42,"symbol":"AAPL","type":"STOCK","lotSize":1,"open":true,"additionalFields":{"a":"b"},"unknown":[1]})"};
    });
    auto r = f.broker()->instrument_info("AAPL");
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_EQ(r->id, "42");
    EXPECT_EQ(r->symbol, "AAPL");
    EXPECT_EQ(r->type, "STOCK");
    EXPECT_EQ(r->lotSize, 1.0);
    EXPECT_EQ(r->open, true);
    EXPECT_EQ(r->additionalFields, (TextMap{{"a", "b"}}));
    auto req = f.server.wait_request("/api/instruments/info");
    ASSERT_TRUE(req);
    // The symbol comes first in the query, followed by the two fixed parameters the broker always
    // adds.
    EXPECT_EQ(req->target, "/api/instruments/info?symbol=AAPL&timezoneOffset=-300&withExDividends=true");
}

TEST(InstrumentInfo, Failures) {
    struct Case {
        Reply answer;
        BrokerError::Kind kind;
        const char* start;
        const char* part;
    };
    // Each case gives a reply, the expected error kind, the start of the message and a piece found
    // in it. A body that cannot be read (a duplicate key, a string where a number belongs, or
    // nothing at all) gives Io. A non-2xx status gives Http, with the body text after the URL.
    const Case cases[] = {
        {Reply{200, {}, R"({"symbol":"A","symbol":"B"})"}, BrokerError::Kind::Io, "Failed to read JSON: ",
         "duplicate field `symbol` at line 1"},
        {Reply{200, {}, R"({"lotSize":"1"})"}, BrokerError::Kind::Io, "Failed to read JSON: ", "invalid type"},
        {Reply{200, {}, ""}, BrokerError::Kind::Io, "Failed to read JSON: ", "EOF"},
        {Reply{404, {}, "unknown symbol"}, BrokerError::Kind::Http, "HTTP 404 from ", ": unknown symbol"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer.body);
        // A fresh fixture per case keeps requests()[0] the single request of that case.
        BrokerFixture f;
        f.server.on_sequence("GET", "/api/instruments/info", {c.answer});
        // The space in the symbol checks encoding: it goes out as %20.
        auto r = f.broker()->instrument_info("A B");
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind(), c.kind);
        EXPECT_THAT(r.error().text(), StartsWith(c.start));
        EXPECT_THAT(r.error().text(), HasSubstr(c.part));
        EXPECT_EQ(f.server.requests()[0].target, "/api/instruments/info?symbol=A%20B&timezoneOffset=-300&withExDividends=true");
    }
}

TEST(InstrumentInfo, ABodyCutOffByTheTimeOutCarriesItsOwnText) {
    BrokerFixture f;
    f.server.on("GET", "/api/instruments/info", [](const RecordedRequest&) {
        Reply r;
        // The head promises 40 bytes but only 10 arrive, and the connection is held until the
        // server stops, so the read can only end by the timeout.
        r.raw = "HTTP/1.1 200 OK\r\nContent-Length: 40\r\n\r\n{\"symbol\":";
        r.hold = fake::kUntilStop;
        return r;
    });
    auto settings = dx_agent_settings();
    settings.request_timeout = std::chrono::seconds(3);  // the head arrives in time on a loaded machine too
    // Built directly rather than by the fixture, so that the shortened request timeout is the one
    // in force.
    DxTradeBroker broker(f.server.base_url(), "", "", std::nullopt, net::HttpAgent(settings), CookieJar(), nullptr);
    auto r = broker.instrument_info("A");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), BrokerError::Kind::Io);
    // Although the status was 200, the error is Io and begins with the timeout text rather than a
    // JSON read message.
    EXPECT_THAT(r.error().text(), StartsWith("Timeout was reached"));
}

}  // namespace
}  // namespace velquor
