// The three short-locate operations: their requests, [sls] lines and results.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "broker_fixture.hpp"
#include "support/stderr_lines.hpp"

namespace velquor {
namespace {

using fake::RecordedRequest;
using fake::Reply;
using testing::BrokerFixture;
using testing::stderr_lines;
using ::testing::ElementsAreArray;

// The three operations under test; path_of and run give each one its endpoint path and a fixed
// call.
enum class Op { Issue, Accept, Decline };

const char* path_of(Op op) {
    switch (op) {
        case Op::Issue: return "/api/shortlocate/issue";
        case Op::Accept: return "/api/shortlocate/accept";
        case Op::Decline: return "/api/shortlocate/decline";
    }
    return "";
}

// Arguments are fixed so that each case's expected URL and log lines stay constant.
Result<void> run(DxTradeBroker& b, Op op) {
    switch (op) {
        case Op::Issue: return b.issue_short_locate("AAPL", 100);
        case Op::Accept: return b.accept_short_locate("SL-1");
        case Op::Decline: return b.decline_short_locate("L-1");
    }
    return {};
}

// Replaces every {url} placeholder with the real request URL, which is known only after the fake
// server has recorded the request.
std::string fill(std::string text, const std::string& url) {
    for (std::size_t at; (at = text.find("{url}")) != std::string::npos;) text.replace(at, 5, url);
    return text;
}

TEST(ShortLocate, LinesAndResults) {
    // Cookie-keys line printed before every request for the fixture's default session jar.
    const std::string keys = R"([sls] Cookie keys: ["JSESSIONID", "lb"] (len=19))";
    const std::string long_body = std::string(600, 'y');
    struct Case {
        const char* name;
        Op op;
        Reply answer;
        std::string error;  // "" for success
        std::vector<std::string> lines;
    };
    // On a 200 reply, only an exact uppercase status of FAILED or ERROR counts as a rejection,
    // with the message member or "unknown error" as the reason. Lowercase or non-text statuses and
    // non-JSON bodies count as success. Only issue logs the REJECTED-by-server line and the
    // Set-Cookie count.
    const Case cases[] = {
        {"issue accepted, cookies taken", Op::Issue,
         Reply{200, {{"Set-Cookie", "sls=1"}, {"Set-Cookie", "flag"}}, R"({"status":"OK"})"}, "",
         {"[sls] POST {url} (issue)", keys, "[sls] issue Set-Cookie received: 2 cookies updated",
          R"([sls] issue response (200): {"status":"OK"})"}},
        {"issue FAILED without message", Op::Issue, Reply{200, {}, R"({"status":"FAILED"})"},
         "HTTP error: Short locate issue rejected: unknown error",
         {"[sls] POST {url} (issue)", keys, R"([sls] issue response (200): {"status":"FAILED"})",
          "[sls] issue REJECTED by server: unknown error"}},
        {"issue ERROR with message", Op::Issue, Reply{200, {}, R"({"status":"ERROR","message":"no shares"})"},
         "HTTP error: Short locate issue rejected: no shares",
         {"[sls] POST {url} (issue)", keys, R"([sls] issue response (200): {"status":"ERROR","message":"no shares"})",
          "[sls] issue REJECTED by server: no shares"}},
        {"status in another case is success", Op::Issue, Reply{200, {}, R"({"status":"failed"})"}, "",
         {"[sls] POST {url} (issue)", keys, R"([sls] issue response (200): {"status":"failed"})"}},
        {"status not a text is success", Op::Accept, Reply{200, {}, R"({"status":1})"}, "",
         {"[sls] POST {url} (accept)", keys, R"([sls] accept response (200): {"status":1})"}},
        {"not JSON is success, line cut at 500", Op::Decline, Reply{200, {{"Set-Cookie", "x=1"}}, long_body}, "",
         {"[sls] POST {url} (decline)", keys, "[sls] decline response (200): " + long_body.substr(0, 500)}},
        {"accept rejected: no REJECTED-by-server line", Op::Accept,
         Reply{200, {}, R"({"status":"FAILED","message":"expired"})"}, "HTTP error: Short locate accept rejected: expired",
         {"[sls] POST {url} (accept)", keys, R"([sls] accept response (200): {"status":"FAILED","message":"expired"})"}},
        {"error status with an error member", Op::Issue, Reply{400, {}, R"({"message":"","error":"bad qty"})"},
         "HTTP error: REJECTED: bad qty",
         {"[sls] POST {url} (issue)", keys, R"([sls] HTTP 400 response body: {"message":"","error":"bad qty"})",
          R"([sls] issue FAILED: {url}: status code 400 body={"message":"","error":"bad qty"})"}},
        {"error status with a message", Op::Decline, Reply{409, {}, R"({"message":"taken","error":"e"})"},
         "HTTP error: REJECTED: taken",
         {"[sls] POST {url} (decline)", keys, R"([sls] HTTP 409 response body: {"message":"taken","error":"e"})",
          R"([sls] decline FAILED: {url}: status code 409 body={"message":"taken","error":"e"})"}},
        {"error status without JSON", Op::Accept, Reply{500, {}, "oops"},
         "HTTP error: Short locate accept failed: {url}: status code 500",
         {"[sls] POST {url} (accept)", keys, "[sls] HTTP 500 response body: oops",
          "[sls] accept FAILED: {url}: status code 500 body=oops"}},
        // Terminal sequences and a forged line in a body stay on their line as escapes.
        {"hostile bodies are escaped", Op::Accept, Reply{500, {}, "\x1b]52;c;eA==\x07\r\n[sls] forged\u202e"},
         "HTTP error: Short locate accept failed: {url}: status code 500",
         {"[sls] POST {url} (accept)", keys,
          "[sls] HTTP 500 response body: \\u{1b}]52;c;eA==\\u{7}\\u{d}\\u{a}[sls] forged\\u{202e}",
          "[sls] accept FAILED: {url}: status code 500 body=\\u{1b}]52;c;eA==\\u{7}\\u{d}\\u{a}[sls] forged\\u{202e}"}},
        {"hostile success body is escaped", Op::Issue, Reply{200, {}, "\x1b[2J\xc2\x9b" "31m"}, "",
         {"[sls] POST {url} (issue)", keys, "[sls] issue response (200): \\u{1b}[2J\\u{9b}31m"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BrokerFixture f;
        f.server.on_sequence("POST", path_of(c.op), {c.answer});
        auto broker = f.broker();
        testing::StderrCapture err;
        auto r = run(*broker, c.op);
        const auto lines = stderr_lines(err.finish());
        auto req = f.server.wait_request(path_of(c.op));
        ASSERT_TRUE(req);
        const std::string url = f.server.base_url() + req->target;
        std::vector<std::string> expected;
        for (const auto& l : c.lines) expected.push_back(fill(l, url));
        EXPECT_EQ(lines, expected);
        if (c.error.empty()) {
            EXPECT_TRUE(r) << r.error().display();
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().display(), fill(c.error, url));
        }
        // Every operation carries its parameters only in the URL and sends an empty body.
        EXPECT_EQ(req->body, "");
        EXPECT_THAT(req->header_names(), ElementsAreArray(testing::api_wire_names(true)));
        // Any cookie given as name=value must land in the jar whatever the operation; a bare
        // "flag" has no name to look up.
        for (const auto& [name, v] : c.answer.headers) {
            if (name == "Set-Cookie" && v.find('=') != std::string::npos) {
                EXPECT_TRUE(f.jar.lock()->count(v.substr(0, v.find('=')))) << v;
            }
        }
    }
}

// Query values are percent-encoded (space as %20, & as %26, / as %2F) and quantity -3 passes
// through unchanged. Once the account is cleared, accountId is sent empty. accept sends its id as
// shortLocateOrderId and decline sends it as locateId.
TEST(ShortLocate, UrlsCarryTheCurrentAccountEncoded) {
    BrokerFixture f;
    for (Op op : {Op::Issue, Op::Accept, Op::Decline})
        f.server.on("POST", path_of(op), [](const RecordedRequest&) { return Reply{200, {}, "{}"}; });
    auto broker = f.broker();
    testing::StderrCapture err;
    ASSERT_TRUE(broker->issue_short_locate("BRK B&x", -3));
    f.account->set(std::nullopt);
    ASSERT_TRUE(broker->accept_short_locate("SL/1"));
    ASSERT_TRUE(broker->decline_short_locate("L-1"));
    err.finish();
    const auto log = f.server.requests();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].target, "/api/shortlocate/issue?accountId=ACC-1&symbol=BRK%20B%26x&quantity=-3");
    EXPECT_EQ(log[1].target, "/api/shortlocate/accept?accountId=&shortLocateOrderId=SL%2F1");
    EXPECT_EQ(log[2].target, "/api/shortlocate/decline?accountId=&locateId=L-1");
}

// With the jar emptied, the keys line shows a single empty key and length 0. The test does not fix
// the transport error text, so it reads that text back from the log line. It then uses it to check
// the FAILED line, which has an empty body, and the returned error.
TEST(ShortLocate, EmptyJarAndNoServer) {
    BrokerFixture::Session s;
    s.cookies.clear();
    BrokerFixture f(s);
    auto broker = f.broker("http://127.0.0.1:1");
    testing::StderrCapture err;
    auto r = broker->decline_short_locate("L-1");
    const auto lines = stderr_lines(err.finish());
    ASSERT_FALSE(r);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "[sls] POST http://127.0.0.1:1/api/shortlocate/decline?accountId=ACC-1&locateId=L-1 (decline)");
    EXPECT_EQ(lines[1], R"([sls] Cookie keys: [""] (len=0))");
    const std::string transport = lines[2].substr(std::string("[sls] Non-HTTP error (connection/timeout): ").size());
    EXPECT_EQ(lines[2], "[sls] Non-HTTP error (connection/timeout): " + transport);
    EXPECT_FALSE(transport.empty());
    EXPECT_EQ(lines[3], "[sls] decline FAILED: " + transport + " body=");
    EXPECT_EQ(r.error().display(), "HTTP error: Short locate decline failed: " + transport);
}

}  // namespace
}  // namespace velquor
