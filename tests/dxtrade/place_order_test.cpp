// place_order against the stand-in server: pre-check, order, lines, results.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "broker_fixture.hpp"
#include "support/stderr_lines.hpp"
#include "velquor/number_text.hpp"

namespace velquor {
namespace {

using fake::RecordedRequest;
using fake::Reply;
using testing::BrokerFixture;
using testing::stderr_lines;
using testing::StderrCapture;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::MatchesRegex;
using namespace std::chrono_literals;

// Posted with the same body before each order; its failure does not stop the order.
constexpr const char* kPrecheck = "/api/prospectiveMetrics/orders/single";
constexpr const char* kOrder = "/api/orders/single";

// The order most cases send: a limit buy of quantity 10 at 150, with no stop price, position
// effect or instrument id.
Result<std::string> limit_buy(DxTradeBroker& b) {
    return b.place_order("AAPL", "BUY", "LIMIT", 10, 150.0, std::nullopt, "DAY", std::nullopt, std::nullopt);
}

// Checks that both posts carry one body whose requestId ends with the fixture's tracking id after
// a four-digit number from 1000 up. Both posts use the API headers, and four stderr lines appear
// in order.
TEST(PlaceOrder, PrecheckThenOrderWithOneBodyAndTheApiHeaders) {
    BrokerFixture f;
    f.server.on("POST", kPrecheck, [](const RecordedRequest&) {
        // The summary rounds resultingBP to two places (1234.567 to 1234.57) and estimatedBPEffect
        // to four (-12.34567 to -12.3457).
        return Reply{200, {}, R"({"resultingBP":1234.567,"estimatedBPEffect":-12.34567,"metrics":{"potentialDayTrader":true}})"};
    });
    f.server.on("POST", kOrder, [](const RecordedRequest&) { return Reply{200, {}, R"({"orderId":77})"}; });
    auto broker = f.broker();
    StderrCapture err;
    auto r = limit_buy(*broker);
    const auto lines = stderr_lines(err.finish());
    ASSERT_TRUE(r) << r.error().display();
    // The result is the order reply's body text as received.
    EXPECT_EQ(*r, R"({"orderId":77})");

    auto pre = f.server.wait_request(kPrecheck);
    auto order = f.server.wait_request(kOrder);
    ASSERT_TRUE(pre && order);
    // The pre-check therefore describes exactly the order that follows it.
    EXPECT_EQ(pre->body, order->body);
    EXPECT_THAT(order->body, MatchesRegex(R"(\{"accountId":"ACC-1","additionalParameters":\{"DXBRO_ROUTING":"ROUTE1"\},)"
                                          R"("legs":\[\{"positionEffect":"OPENING","ratioQuantity":1,"symbol":"AAPL"\}\],)"
                                          R"("limitPrice":150\.0,"orderSide":"BUY","orderType":"LIMIT","quantity":10,)"
                                          R"("requestId":"gwt-uid-[1-9][0-9]{3}-trk-9","timeInForce":"DAY"\})"));
    for (const auto* req : {&*pre, &*order}) {
        // Both posts use the same fixed header order, with the tokens, the jar's cookies, and
        // Origin and Referer built from the base URL.
        EXPECT_THAT(req->header_names(), ElementsAreArray(testing::api_wire_names(true)));
        EXPECT_EQ(req->header("X-CSRF-Token"), "tok-1");
        EXPECT_EQ(req->header("X-Atmosphere-tracking-id"), "trk-9");
        EXPECT_EQ(req->header("Cookie"), "JSESSIONID=s1; lb=a");
        EXPECT_EQ(req->header("Origin"), f.server.base_url());
        EXPECT_EQ(req->header("Referer"), f.server.base_url() + "/");
    }
    EXPECT_THAT(lines, ElementsAre("[order] payload: " + order->body,
                                   "[order] POST " + f.url(kPrecheck) + " (pre-check)",
                                   "[order] pre-check: resultingBP=1234.57, estimatedBPEffect=-12.3457, PDT=true",
                                   "[order] POST " + f.url(kOrder) + " (order)"));
}

TEST(PlaceOrder, PrecheckLineForEachAnswer) {
    // The expected line keeps the first 501 bytes of this text, so the cut to 500 counts
    // characters, not bytes.
    const std::string long_text = "\xc3\xa9" + std::string(600, 'x');  // é then x...: 500 characters, 501 bytes
    struct Case {
        const char* name;
        Reply precheck;
        std::string line;  // "{url}" stands for the pre-check URL
    };
    // A summary line needs resultingBP as a number. With it, a missing or non-numeric effect
    // prints 0.0000, PDT is true only for the JSON boolean true, and -0.004 rounds to -0.00.
    // Without it, the raw body is logged, cut to 500 characters. An error status logs the URL and
    // code, and the order still goes out.
    const Case cases[] = {
        {"whole number, nothing else", Reply{200, {}, R"({"resultingBP":100})"},
         "[order] pre-check: resultingBP=100.00, estimatedBPEffect=0.0000, PDT=false"},
        {"effect not a number, PDT not the boolean",
         Reply{200, {}, R"({"resultingBP":-0.004,"estimatedBPEffect":"1","metrics":{"potentialDayTrader":"true"}})"},
         "[order] pre-check: resultingBP=-0.00, estimatedBPEffect=0.0000, PDT=false"},
        {"resultingBP as text", Reply{200, {}, R"({"resultingBP":"100"})"},
         R"([order] pre-check response: {"resultingBP":"100"})"},
        {"resultingBP missing", Reply{200, {}, R"([1,2])"}, "[order] pre-check response: [1,2]"},
        {"not JSON, cut to 500 characters", Reply{200, {}, long_text},
         "[order] pre-check response: " + long_text.substr(0, 501)},
        {"empty body", Reply{204, {}, ""}, "[order] pre-check response: "},
        {"error status", Reply{500, {}, "boom"}, "[order] pre-check failed (continuing): {url}: status code 500"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BrokerFixture f;
        f.server.on_sequence("POST", kPrecheck, {c.precheck});
        f.server.on("POST", kOrder, [](const RecordedRequest&) { return Reply{200, {}, "placed"}; });
        auto broker = f.broker();
        StderrCapture err;
        auto r = limit_buy(*broker);
        const auto lines = stderr_lines(err.finish());
        ASSERT_TRUE(r);
        EXPECT_EQ(*r, "placed") << "the order's answer alone";
        // Four lines whatever the pre-check answered; the third is the one under test.
        ASSERT_EQ(lines.size(), 4u);
        std::string expected = c.line;
        // Puts the real pre-check URL in place of the {url} marker.
        if (auto at = expected.find("{url}"); at != std::string::npos) expected.replace(at, 5, f.url(kPrecheck));
        EXPECT_EQ(lines[2], expected);
    }
}

// Nothing answers at port 1, so both posts fail to connect. The pre-check failure is only logged,
// the order is still posted, and its failure is returned as Http.
TEST(PlaceOrder, PrecheckWithoutServerStillTriesTheOrder) {
    BrokerFixture f;
    auto broker = f.broker("http://127.0.0.1:1");
    StderrCapture err;
    auto r = limit_buy(*broker);
    const auto lines = stderr_lines(err.finish());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), BrokerError::Kind::Http);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_THAT(lines[2], MatchesRegex(R"(\[order\] pre-check failed \(continuing\): .*127\.0\.0\.1.*)"));
    EXPECT_EQ(lines[3], "[order] POST http://127.0.0.1:1/api/orders/single (order)");
}

// A non-2xx order reply becomes an Http error showing the status, the URL and the body text. A
// redirect is reported with its resolved target instead of being followed, and bytes that are not
// valid UTF-8 are replaced in the text.
TEST(PlaceOrder, OrderFailures) {
    struct Case {
        const char* name;
        Reply order;
        std::string display;  // "{base}" stands for the base URL
    };
    const Case cases[] = {
        {"error status", Reply{400, {}, "rejected: no funds"},
         "HTTP error: HTTP 400 from {base}/api/orders/single: rejected: no funds"},
        {"lapsed session redirects to the login page", Reply{302, {{"Location", "/login"}}, ""},
         "HTTP error: HTTP 302 from {base}/api/orders/single: redirected to {base}/login"},
        {"invalid UTF-8 in the error body", Reply{500, {}, "bad \xff"},
         "HTTP error: HTTP 500 from {base}/api/orders/single: bad \xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BrokerFixture f;
        f.server.on("POST", kPrecheck, [](const RecordedRequest&) { return Reply{200, {}, "{}"}; });
        f.server.on_sequence("POST", kOrder, {c.order});
        // A login page is served so that following the redirect would leave a request in the log.
        f.server.on("GET", "/login", [](const RecordedRequest&) { return Reply{200, {}, "<html>login</html>"}; });
        auto broker = f.broker();
        StderrCapture err;
        auto r = limit_buy(*broker);
        err.finish();
        ASSERT_FALSE(r);
        std::string expected = c.display;
        // Replaces every {base} marker, since a redirect display holds two.
        for (std::size_t at; (at = expected.find("{base}")) != std::string::npos;)
            expected.replace(at, 6, f.server.base_url());
        EXPECT_EQ(r.error().display(), expected);
        EXPECT_TRUE(f.server.requests("/login").empty()) << "the redirect is not followed";
        EXPECT_EQ(f.server.requests(kOrder).size(), 1u) << "no request is retried";
    }
}

// The order left and only its answer failed: the server may have placed it,
// so the error says so and the trader is not invited to send it again.
TEST(PlaceOrder, AnAnswerThatCannotBeReadLeavesTheOutcomeOpen) {
    // Builds a reply sent as raw bytes, with the connection optionally held open for the given
    // time after them.
    auto raw = [](std::string bytes, std::chrono::milliseconds hold = {}) {
        Reply r;
        r.raw = std::move(bytes);
        r.hold = hold;
        return r;
    };
    Reply late{200, {}, "ok"};
    // Delayed until the server stops, so no head arrives before the client's timeout.
    late.delay = fake::kUntilStop;
    // A time-out the case waits for is short, yet long enough for a loaded
    // machine to send the order and take a stalled head in; the others only
    // bound a failure.
    struct Case {
        const char* name;
        Reply order;
        bool outcome_unknown;
        BrokerError::Kind kind;
        std::chrono::milliseconds timeout = 120s;
    };
    // The outcome stays open when the order may have been received but no refusing status came
    // back. That covers a 200 head whose body breaks off, stalls or exceeds the size limit, or no
    // head at all. A refusing status settles it even when its body breaks off. Body faults give
    // Io; a missing answer or a status gives Http.
    const Case cases[] = {
        {"body breaks off", raw("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"orderId\""), true,
         BrokerError::Kind::Io},
        {"body stalls past the time-out", raw("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{", fake::kUntilStop),
         true, BrokerError::Kind::Io, 3s},
        {"body over 10 MiB", Reply{200, {}, std::string(net::kMaxBodyBytes + 1, 'x')}, true, BrokerError::Kind::Io},
        {"no answer within the time-out", late, true, BrokerError::Kind::Http, 2s},
        {"connection closed without an answer", raw(""), true, BrokerError::Kind::Http},
        {"refused by status", Reply{400, {}, "no funds"}, false, BrokerError::Kind::Http},
        {"refused by status, body broken off", raw("HTTP/1.1 400 Bad\r\nContent-Length: 100\r\n\r\nno"), false,
         BrokerError::Kind::Http},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BrokerFixture f;
        // Set before the broker is built from the fixture, so each case gets its own timeout.
        f.request_timeout = c.timeout;
        f.server.on("POST", kPrecheck, [](const RecordedRequest&) { return Reply{200, {}, "{}"}; });
        f.server.on_sequence("POST", kOrder, {c.order});
        auto broker = f.broker();
        StderrCapture err;
        auto r = limit_buy(*broker);
        err.finish();
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().outcome_unknown(), c.outcome_unknown) << r.error().display();
        EXPECT_EQ(r.error().kind(), c.kind) << r.error().display();
        EXPECT_EQ(f.server.requests(kOrder).size(), 1u) << "no request is retried";
    }

    // Nothing left: the order surely is not placed.
    BrokerFixture f;
    StderrCapture err;
    // The connection is refused before anything is sent, so the outcome is known.
    auto refused = limit_buy(*f.broker("http://127.0.0.1:1"));
    err.finish();
    ASSERT_FALSE(refused);
    EXPECT_FALSE(refused.error().outcome_unknown());
}

// Each order post uses a connection that no other order or pre-check used. The account is read
// from the shared cell on each call, so emptying the cell between orders empties the second body's
// accountId.
TEST(PlaceOrder, EveryOrderOnItsOwnConnectionAndTheCellReadPerCall) {
    BrokerFixture f;
    f.server.on("POST", kPrecheck, [](const RecordedRequest&) { return Reply{200, {}, "{}"}; });
    f.server.on("POST", kOrder, [](const RecordedRequest&) { return Reply{200, {}, "ok"}; });
    auto broker = f.broker();
    StderrCapture err;
    ASSERT_TRUE(limit_buy(*broker));
    // Empties the shared account cell after the broker was built; the next order must see that.
    f.account->set(std::nullopt);
    ASSERT_TRUE(broker->place_order("AAPL", "SELL", "MARKET", 5, std::nullopt, std::nullopt, "DAY", std::nullopt,
                                    std::nullopt));
    err.finish();
    const auto log = f.server.requests();
    ASSERT_EQ(log.size(), 4u);
    // Two distinct connection ids for two order posts mean no order reused a connection.
    std::set<std::size_t> order_connections;
    for (const auto& r : log)
        if (r.path == kOrder) order_connections.insert(r.connection);
    EXPECT_EQ(order_connections.size(), 2u);
    for (const auto& r : log) {
        if (r.path == kPrecheck) {
            // No pre-check shares a connection with an order.
            EXPECT_FALSE(order_connections.count(r.connection));
        }
    }
    // The route stays in the body even without an account, and SELL 5 goes out as -5.
    EXPECT_THAT(f.server.requests(kOrder)[1].body, ::testing::StartsWith(R"({"accountId":"","additionalParameters")"));
    EXPECT_THAT(f.server.requests(kOrder)[1].body, ::testing::HasSubstr(R"("quantity":-5,)"));
}

// A hotkey price is the sum of quote and offset taken to their places; the
// body carries it as that decimal, not the binary tail of the plain sum.
TEST(PlaceOrder, ARoundedPriceGoesOutAsItsDecimal) {
    // Each price is rounded as a hotkey would be before sending. For example, 187.27 + 0.05
    // rounded to 2 places goes out as 187.32, while the plain sum prints 187.32000000000002. A
    // whole price such as 188 keeps its ".0", unlike a whole quantity.
    const struct {
        double price;
        const char* json;
    } cases[] = {
        {round_to_places(187.27 + 0.05, 2), R"("limitPrice":187.32,)"},
        {round_to_places(0.1 + 0.2, 1), R"("limitPrice":0.3,)"},
        {round_to_places(1.08347 + 0.001, 5), R"("limitPrice":1.08447,)"},
        {round_to_places(3.3 - 0.0001, 4), R"("limitPrice":3.2999,)"},
        {round_to_places(187.0 + 1.0, 0), R"("limitPrice":188.0,)"},
        // What the plain sum would have sent.
        {187.27 + 0.05, R"("limitPrice":187.32000000000002,)"},
    };
    BrokerFixture f;
    f.server.on("POST", kPrecheck, [](const RecordedRequest&) { return Reply{200, {}, "{}"}; });
    f.server.on("POST", kOrder, [](const RecordedRequest&) { return Reply{200, {}, "ok"}; });
    auto broker = f.broker();
    StderrCapture err;
    std::size_t n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        ASSERT_TRUE(broker->place_order("AAPL", "SELL", "LIMIT", 1, c.price, std::nullopt, "DAY", std::nullopt,
                                        std::nullopt));
        // ++n selects this case's order among those recorded so far, so each case reads its own
        // body.
        const auto order = f.server.wait_request(kOrder, ++n);
        ASSERT_TRUE(order);
        EXPECT_THAT(order->body, ::testing::HasSubstr(c.json));
    }
    err.finish();
}

}  // namespace
}  // namespace velquor
