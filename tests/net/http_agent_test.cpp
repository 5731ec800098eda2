// The agent against the stand-in web server on loopback.
#include "velquor/net/http_agent.hpp"

#include <signal.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "agent_fixture.hpp"
#include "base/child_process.hpp"
#include "fakes/dxtrade_server.hpp"
#include "fakes/test_ca.hpp"
#include "support/temp_dir.hpp"

namespace velquor::net {
namespace {

using fake::DxTradeServer;
using fake::RecordedRequest;
using fake::Reply;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

using testing::agent_settings;
using testing::kUserAgent;
using testing::ok;

TEST(HttpAgent, SendsExplicitHeadersInOrderAfterHostAndUserAgent) {
    DxTradeServer server;
    server.on("GET", "/page", [](const RecordedRequest&) { return ok(); });
    HttpAgent agent(agent_settings());
    // The query stays part of the request target that the server sees.
    auto r = agent.get(server.base_url() + "/page?a=1",
                       {{"Accept-Language", "en-US"}, {"X-Empty", ""}, {"Accept-Encoding", "gzip, deflate, br, zstd"},
                        {"Cookie", "a=1"}, {"X-Last", "z"}});
    ASSERT_TRUE(r) << r.error().description;
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(*r->text(), "ok");
    auto req = server.wait_request("/page");
    ASSERT_TRUE(req);
    EXPECT_EQ(req->target, "/page?a=1");
    EXPECT_THAT(req->header_names(), ElementsAre("Host", "User-Agent", "Accept", "Accept-Language", "X-Empty",
                                                 "Accept-Encoding", "Cookie", "X-Last"));
    EXPECT_EQ(req->header("User-Agent"), kUserAgent);
    EXPECT_EQ(req->header("Accept"), "*/*");
    EXPECT_EQ(req->header("X-Empty"), "");
    EXPECT_EQ(req->header("Accept-Encoding"), "gzip, deflate, br, zstd");
}

TEST(HttpAgent, AnExplicitAcceptKeepsItsPlaceAndIsNotDoubled) {
    DxTradeServer server;
    server.on("POST", "/api", [](const RecordedRequest&) { return ok(); });
    HttpAgent agent(agent_settings());
    auto r = agent.post(server.base_url() + "/api", {{"Content-Type", "application/json"}, {"Accept", "text/html"}},
                        "{\"a\":1}");
    ASSERT_TRUE(r);
    auto req = server.wait_request("/api");
    ASSERT_TRUE(req);
    EXPECT_EQ(req->method, "POST");
    // The caller's Accept keeps its place, and no default is added. Content-Length is placed after
    // all the caller's headers.
    EXPECT_THAT(req->header_names(),
                ElementsAre("Host", "User-Agent", "Content-Type", "Accept", "Content-Length"));
    EXPECT_EQ(req->body, "{\"a\":1}");
}

TEST(HttpAgent, MethodsAndBodies) {
    DxTradeServer server;
    for (const char* m : {"GET", "POST", "PUT", "DELETE"}) server.on(m, "/m", [](const RecordedRequest&) { return ok(); });
    HttpAgent agent(agent_settings());
    struct Case {
        HttpRequest request;
        const char* content_length;  // "" when absent
    };
    const std::string url = server.base_url() + "/m";
    // A POST with no body still sends "0". GET and DELETE without a body send no Content-Length.
    // Bodies send their byte count, so "body" gives "4" and "[]" gives "2".
    const Case cases[] = {
        {{"GET", url, {}, std::nullopt}, ""},
        {{"POST", url, {}, std::nullopt}, "0"},
        {{"POST", url, {}, std::string("body")}, "4"},
        {{"PUT", url, {{"Content-Type", "application/json"}}, std::string("[]")}, "2"},
        {{"DELETE", url, {}, std::nullopt}, ""},
    };
    std::size_t count = 0;
    for (const auto& c : cases) {
        auto r = agent.send(c.request);
        ASSERT_TRUE(r) << c.request.method;
        // All cases share one path, so the count selects this case's request among those recorded
        // for /m.
        auto req = server.wait_request("/m", ++count);
        ASSERT_TRUE(req);
        EXPECT_EQ(req->method, c.request.method);
        EXPECT_EQ(req->header("Content-Length"), c.content_length) << c.request.method;
        EXPECT_EQ(req->body, c.request.body.value_or(""));
        // Only the PUT case names a Content-Type. Any value on the other requests would have been
        // added by the transport.
        EXPECT_EQ(req->header("Content-Type"), c.request.method == "PUT" ? "application/json" : "")
            << "no form content type of curl's own";
        // A request with a body must not carry an Expect header, so the body goes out without
        // waiting for an interim answer.
        EXPECT_EQ(req->header("Expect"), "");
    }
}

TEST(HttpAgent, SendsTheCallersBytesWhereTheyLie) {
    // A slice of a larger buffer, without a terminating NUL: the body is read
    // by its length, on every hop that keeps it.
    const std::string buffer = "xx{\"password\":\"p\"}yy";
    // The buffer is 20 bytes. The slice skips "xx" and "yy" and keeps the 16 bytes of the JSON.
    const std::string_view body = std::string_view(buffer).substr(2, buffer.size() - 4);
    DxTradeServer server;
    for (const char* m : {"POST", "PUT"}) {
        // A 307 keeps both the method and the body, so the second hop must carry the same 16 bytes
        // again.
        server.on(m, "/first", [](const RecordedRequest&) { return Reply{307, {{"Location", "/second"}}, ""}; });
        server.on(m, "/second", [](const RecordedRequest&) { return ok(); });
    }
    HttpAgent agent(agent_settings());
    ASSERT_TRUE(agent.post(server.base_url() + "/first", {}, body));
    ASSERT_TRUE(agent.put(server.base_url() + "/first", {}, body));
    // The POST round ran first, so the first request to each path is the POST and the second is
    // the PUT.
    for (std::size_t n : {1, 2}) {
        auto first = server.wait_request("/first", n);
        auto second = server.wait_request("/second", n);
        ASSERT_TRUE(first && second);
        EXPECT_EQ(first->method, n == 1 ? "POST" : "PUT");
        EXPECT_EQ(first->body, body);
        EXPECT_EQ(second->body, body);
        // The second hop's length is the slice's 16, not the buffer's 20.
        EXPECT_EQ(second->header("Content-Length"), std::to_string(body.size()));
    }
}

TEST(HttpAgent, GivesEveryValueOfARepeatedHeaderAndErrorStatuses) {
    DxTradeServer server;
    server.on("GET", "/h", [](const RecordedRequest&) {
        // The Set-Cookie name is spelled in two cases and is split by an unrelated header. The
        // last value "c" has no equals sign.
        return Reply{404, {{"Set-Cookie", "a=1"}, {"X-Other", "o"}, {"set-cookie", "b=2; Path=/"}, {"Set-Cookie", "c"}},
                     "gone"};
    });
    HttpAgent agent(agent_settings());
    auto r = agent.get(server.base_url() + "/h", {});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 404);
    EXPECT_TRUE(r->error_status());
    // Lookup ignores case and keeps every value in arrival order, including "c", which a cookie
    // store would refuse.
    EXPECT_THAT(r->header_values("SET-COOKIE"), ElementsAre("a=1", "b=2; Path=/", "c"));
    // The display form prefixes "HTTP error: " and ends with the body. failure_text gives the URL
    // and the status code without the body.
    EXPECT_EQ(http_error(r->status_failure()).display(),
              "HTTP error: HTTP 404 from " + server.base_url() + "/h: gone");
    EXPECT_EQ(failure_text(r), server.base_url() + "/h: status code 404");
}

TEST(HttpAgent, OwnCookieStoreAddsASecondCookieHeaderLast) {
    DxTradeServer server;
    // The first answer sets two cookies and the second sets none, so the second request shows what
    // the first one stored.
    server.on_sequence("GET", "/c", {Reply{200, {{"Set-Cookie", "sid=abc; Path=/"}, {"Set-Cookie", "lb=1"}}, ""}, ok()});
    HttpAgent agent(agent_settings());
    ASSERT_TRUE(agent.get(server.base_url() + "/c", {{"Cookie", "mine=1"}}));
    const HttpAgent copy = agent;  // copies share the store
    ASSERT_TRUE(copy.get(server.base_url() + "/c", {{"Cookie", "mine=1"}, {"X-After", "x"}}));
    auto first = server.wait_request("/c", 1);
    auto second = server.wait_request("/c", 2);
    ASSERT_TRUE(first && second);
    EXPECT_THAT(first->header_values("Cookie"), ElementsAre("mine=1"));
    // Stored cookies go in a second Cookie header after the caller's own, joined by ";" with no
    // blank. They are placed even after X-After, as the last header.
    EXPECT_THAT(second->header_values("Cookie"), ElementsAre("mine=1", "sid=abc;lb=1"));
    EXPECT_EQ(second->header_names().back(), "Cookie");
    // Both cookies apply to another path: sid has Path=/, and lb takes the default path "/" from
    // the request to /c.
    EXPECT_EQ(agent.stored_cookies_for(server.base_url() + "/other"), "sid=abc;lb=1");
}

TEST(HttpAgent, DecodesGzipAnswers) {
    DxTradeServer server;
    const std::string text(100'000, 'q');
    server.on("GET", "/z", [&](const RecordedRequest&) {
        Reply r = ok(text);
        r.gzip = true;
        return r;
    });
    HttpAgent agent(agent_settings());
    // Asked for or not, a compressed answer reads as text; the request carries
    // "Accept-Encoding" only when it names one.
    struct Case {
        HttpHeaders headers;
        std::vector<std::string> names_sent;
        std::vector<std::string> accept_encoding_sent;
    };
    // Whether or not the caller names an encoding, the body comes back decoded. Accept-Encoding
    // goes out only when the caller gives it, with the caller's value and in the caller's
    // position.
    const Case cases[] = {
        {{}, {"Host", "User-Agent", "Accept"}, {}},
        {{{"X-A", "a"}, {"Accept-Encoding", "gzip, deflate, br, zstd"}, {"X-B", "b"}},
         {"Host", "User-Agent", "Accept", "X-A", "Accept-Encoding", "X-B"},
         {"gzip, deflate, br, zstd"}},
        {{{"Accept-Encoding", "gzip"}}, {"Host", "User-Agent", "Accept", "Accept-Encoding"}, {"gzip"}},
    };
    std::size_t count = 0;
    for (const auto& c : cases) {
        auto r = agent.get(server.base_url() + "/z", c.headers);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->body, text);
        auto req = server.wait_request("/z", ++count);
        ASSERT_TRUE(req);
        EXPECT_EQ(req->header_names(), c.names_sent);
        EXPECT_EQ(req->header_values("Accept-Encoding"), c.accept_encoding_sent);
    }
}

TEST(HttpAgent, BodiesAreCappedAtTenMebibytesAndTheStatusKept) {
    DxTradeServer server;
    // A body of exactly the cap is read whole and not flagged.
    server.on("GET", "/exact", [](const RecordedRequest&) { return ok(std::string(kMaxBodyBytes, 'a')); });
    // One byte over the cap, with an error status, so the test can show that the status survives
    // the truncation.
    server.on("GET", "/over", [](const RecordedRequest&) { return Reply{500, {}, std::string(kMaxBodyBytes + 1, 'b')}; });
    server.on("GET", "/after", [](const RecordedRequest&) { return ok("next"); });
    HttpAgent agent(agent_settings());

    auto exact = agent.get(server.base_url() + "/exact", {});
    ASSERT_TRUE(exact);
    EXPECT_FALSE(exact->body_too_large);
    const auto exact_text = exact->text();  // read once: a slow walk under the sanitizers
    ASSERT_TRUE(exact_text);
    EXPECT_EQ(exact_text->size(), kMaxBodyBytes);

    auto over = agent.get(server.base_url() + "/over", {});
    ASSERT_TRUE(over);
    EXPECT_EQ(over->status, 500);
    EXPECT_TRUE(over->body_too_large);
    // The body is cut at the cap, the flag is set and the 500 status is kept.
    EXPECT_EQ(over->body.size(), kMaxBodyBytes);
    // text() refuses a truncated body with an Io error instead of returning part of it.
    ASSERT_FALSE(over->text());
    EXPECT_EQ(over->text().error().kind(), BrokerError::Kind::Io);
    // The status text ends at ": " with no body, because a truncated body is left out.
    EXPECT_EQ(http_error(over->status_failure()).text(), "HTTP 500 from " + server.base_url() + "/over: ");

    auto after = agent.get(server.base_url() + "/after", {});  // the connection is still usable
    ASSERT_TRUE(after);
    EXPECT_EQ(after->body, "next");
}

TEST(HttpAgent, InvalidUtf8ReadAsTextBecomesReplacementCharacters) {
    DxTradeServer server;
    server.on("GET", "/u", [](const RecordedRequest&) { return ok("ok \xff\xfe end \xe2\x82"); });
    HttpAgent agent(agent_settings());
    auto r = agent.get(server.base_url() + "/u", {});
    ASSERT_TRUE(r);
    // 0xFF and 0xFE each become one U+FFFD (EF BF BD). The unfinished sequence E2 82 at the end
    // becomes a single U+FFFD.
    EXPECT_EQ(*r->text(), "ok \xEF\xBF\xBD\xEF\xBF\xBD end \xEF\xBF\xBD");
}

TEST(HttpAgent, TransportFailuresAndTimeouts) {
    DxTradeServer server;
    server.on("GET", "/slow", [](const RecordedRequest&) {
        Reply r = ok();
        // The request is read, but no answer comes before the 3 s limit.
        r.delay = fake::kUntilStop;
        return r;
    });
    server.on("GET", "/stall", [](const RecordedRequest&) {
        Reply r;
        // The head promises 100 bytes, only the 7 bytes of "partial" follow, and then the
        // connection is held open.
        r.raw = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nSet-Cookie: s=1\r\n\r\npartial";
        r.hold = fake::kUntilStop;
        return r;
    });
    server.on("GET", "/cut", [](const RecordedRequest&) {
        Reply r;
        // The same short body, but the connection closes instead of stalling.
        r.raw = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npartial";
        return r;
    });
    server.on("POST", "/hang-up", [](const RecordedRequest&) {
        Reply r;
        r.raw = "";  // the request was read; the connection closes without an answer
        return r;
    });
    // Long enough for a loaded machine to send the request and take the
    // stalled head in before it runs out.
    AgentSettings s = agent_settings();
    s.request_timeout = 3s;
    HttpAgent agent(s);

    // Whether the request had gone out tells an order that may stand on the
    // server from one that never left.
    auto slow = agent.get(server.base_url() + "/slow", {});
    ASSERT_FALSE(slow);
    EXPECT_THAT(slow.error().description, HasSubstr("Timeout"));
    // A timeout after the request was written counts as sent.
    EXPECT_TRUE(slow.error().request_sent);

    auto hung_up = agent.post(server.base_url() + "/hang-up", {}, "order");
    ASSERT_FALSE(hung_up);
    EXPECT_TRUE(hung_up.error().request_sent) << hung_up.error().description;
    // The server holds the body "order" even though the agent got no answer.
    EXPECT_EQ(server.requests("/hang-up").at(0).body, "order");

    auto stall = agent.get(server.base_url() + "/stall", {});
    ASSERT_TRUE(stall) << "the head arrived: an answer whose body broke off";
    EXPECT_EQ(stall->status, 200);
    ASSERT_TRUE(stall->body_error);
    // The timeout is reported on the answer's body_error, and text() returns that same text as its
    // error.
    EXPECT_THAT(*stall->body_error, HasSubstr("Timeout"));
    ASSERT_FALSE(stall->text());
    EXPECT_EQ(stall->text().error().text(), *stall->body_error);
    // A Set-Cookie in the head of an answer whose body broke off is still stored.
    EXPECT_EQ(agent.stored_cookies_for(server.base_url() + "/"), "s=1");

    auto cut = agent.get(server.base_url() + "/cut", {});
    ASSERT_TRUE(cut);
    // A connection closed mid-body also yields an answer carrying a body_error, not a failed call.
    EXPECT_TRUE(cut->body_error);

    // Port 1 on loopback is expected to refuse the connection. That fails before anything is
    // written, so request_sent is false, and http_error of a transport failure is its description
    // alone.
    auto refused = HttpAgent(agent_settings()).get("http://127.0.0.1:1/x", {});
    ASSERT_FALSE(refused);
    EXPECT_THAT(refused.error().description, HasSubstr("connect"));
    EXPECT_FALSE(refused.error().request_sent);
    EXPECT_EQ(http_error(refused.error()).text(), refused.error().description);
}

TEST(HttpAgent, RefusesHeadersThatWouldSplitTheRequest) {
    DxTradeServer server;
    HttpAgent agent(agent_settings());
    // The four headers are a CR LF inside a value, a blank in a name, an empty name, and a NUL
    // inside a value. The three-argument string keeps the NUL as the middle of three bytes.
    for (const HttpHeader& h : {HttpHeader{"X-CSRF-Token", "a\r\nX-Evil: 1"}, HttpHeader{"Bad Name", "v"},
                                HttpHeader{"", "v"}, HttpHeader{"X", std::string("a\0b", 3)}}) {
        auto r = agent.get(server.base_url() + "/x", {h});
        EXPECT_FALSE(r);
    }
    // Each bad header fails the call before any request reaches the server.
    EXPECT_TRUE(server.requests().empty());
}

TEST(HttpAgent, FreshConnectionsAreNeitherReusedNorKept) {
    DxTradeServer server;
    server.on("POST", "/o", [](const RecordedRequest&) { return ok(); });
    HttpAgent agent(agent_settings());
    auto send = [&](bool fresh) {
        HttpRequest req{"POST", server.base_url() + "/o", {}, std::string("{}")};
        req.fresh_connection = fresh;
        EXPECT_TRUE(agent.send(req));
    };
    send(false);
    send(false);
    send(true);
    send(true);
    send(false);
    auto log = server.requests("/o");
    ASSERT_EQ(log.size(), 5u);
    // Two ordinary sends share one kept-alive connection. Each fresh send opens its own.
    EXPECT_EQ(log[0].connection, log[1].connection) << "keep-alive reuse";
    EXPECT_NE(log[2].connection, log[1].connection);
    EXPECT_NE(log[3].connection, log[2].connection);
    // The last ordinary send does not find the fresh connection open, because a fresh one is
    // closed once used.
    EXPECT_NE(log[4].connection, log[3].connection) << "a fresh connection is closed after use";
}

// A server that takes a POST and hangs up without answering: on a reused
// connection curl sends the request again by itself; on a fresh one it
// reports the empty answer.
TEST(HttpAgent, AFreshConnectionIsNeverSentTwice) {
    for (bool fresh : {false, true}) {
        SCOPED_TRACE(fresh);
        DxTradeServer server;
        server.on("GET", "/warm", [](const RecordedRequest&) { return ok(); });
        server.on("POST", "/order", [](const RecordedRequest&) {
            Reply r;
            r.raw = "";
            return r;
        });
        HttpAgent agent(agent_settings());
        // The warm-up GET leaves a connection open that the ordinary POST can reuse.
        ASSERT_TRUE(agent.get(server.base_url() + "/warm", {}));
        HttpRequest req{"POST", server.base_url() + "/order", {}, std::string("{\"order\":1}")};
        req.fresh_connection = fresh;
        auto r = agent.send(req);
        EXPECT_FALSE(r);
        // A reused connection gives two recorded POSTs and a fresh connection gives one.
        EXPECT_EQ(server.requests("/order").size(), fresh ? 1u : 2u);
    }
}

TEST(HttpAgent, SharedBetweenThreads) {
    DxTradeServer server;
    std::atomic<int> n{0};
    server.on("GET", "/t", [&](const RecordedRequest&) {
        const int i = ++n;
        // Each answer sets one of three names, k0 to k2, so the threads keep overwriting the same
        // entries in the shared store.
        return Reply{200, {{"Set-Cookie", "k" + std::to_string(i % 3) + "=" + std::to_string(i)}}, "x"};
    });
    HttpAgent agent(agent_settings());
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([agent, &server, &failures] {
            for (int i = 0; i < 15; ++i) {
                auto r = agent.get(server.base_url() + "/t", {});
                if (!r || r->body != "x") ++failures;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
    // Four threads times 15 requests each gives 60.
    EXPECT_EQ(server.requests("/t").size(), 60u);
    // Sixty requests over at most eight connections shows that connections are reused across the
    // threads.
    EXPECT_LE(server.connection_count(), 8u) << "connections are shared and reused";
}

TEST(HttpAgent, TlsWithTheTestAuthorityAndRefusedWithoutIt) {
    DxTradeServer server(DxTradeServer::Options{true, "127.0.0.1"});
    server.on("GET", "/s", [](const RecordedRequest&) { return ok("secure"); });
    // The callback receives the raw TLS connection and writes its own answer, bypassing the routed
    // replies.
    server.take_over("/raw", [](fake::RawConnection c) {
        EXPECT_NE(c.ssl(), nullptr);
        EXPECT_GE(c.fd(), 0);
        const std::string body = "taken " + c.request().target;
        c.write_all("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    });
    testing::TempDir dir("velquor-tls");

    AgentSettings trusting = agent_settings();
    // Only an agent given this file trusts the server's certificate.
    trusting.ca_file = fake::TestCa::instance().write_ca_file(dir.path().string());
    auto r = HttpAgent(trusting).get(server.base_url() + "/s", {});
    ASSERT_TRUE(r) << r.error().description;
    EXPECT_EQ(r->body, "secure");
    auto raw = HttpAgent(trusting).get(server.base_url() + "/raw?x=1", {});
    ASSERT_TRUE(raw) << raw.error().description;
    EXPECT_EQ(raw->body, "taken /raw?x=1") << "a taken-over connection speaks for itself";

    auto refused = HttpAgent(agent_settings()).get(server.base_url() + "/s", {});  // the system roots only
    ASSERT_FALSE(refused);
    EXPECT_THAT(refused.error().description, HasSubstr("certificate"));
    EXPECT_FALSE(refused.error().request_sent) << "nothing left before the handshake failed";
    // The single /s request is the trusting agent's; the failed handshake adds none.
    EXPECT_EQ(server.requests("/s").size(), 1u);
}

TEST(HttpAgent, AServerThatHangsUpMidUploadDoesNotRaiseSigpipe) {
    struct sigaction old {};
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigaction(SIGPIPE, &dfl, &old);  // a signal would end this test program
    DxTradeServer server;
    server.take_over("/up", [](fake::RawConnection) {});  // closes at once, body unread
    HttpAgent agent(agent_settings());
    for (int i = 0; i < 3; ++i) {
        // An 8 MiB body, so the upload is still being written when the server closes.
        auto r = agent.post(server.base_url() + "/up", {}, std::string(8 << 20, 'x'));
        EXPECT_FALSE(r);
    }
    // The previous SIGPIPE handling is put back for the tests that follow.
    sigaction(SIGPIPE, &old, nullptr);
}

// Run in a child with proxy variables set: they must not be read.
TEST(HttpAgent, DISABLED_IgnoresProxyEnvironment) {
    DxTradeServer server;
    server.on("GET", "/p", [](const RecordedRequest&) { return ok("direct"); });
    auto r = HttpAgent(agent_settings()).get(server.base_url() + "/p", {});
    ASSERT_TRUE(r) << r.error().description;
    EXPECT_EQ(r->body, "direct");
}

TEST(HttpAgent, ProxyVariablesAreNotRead) {
    // Every proxy variable points at port 1 on loopback, so a read variable would make the child's
    // fetch fail.
    const std::optional<std::string> proxy = "http://127.0.0.1:1";
    auto child = testing::run_test_in_child("HttpAgent.DISABLED_IgnoresProxyEnvironment",
                                            {{"http_proxy", proxy}, {"HTTP_PROXY", proxy}, {"https_proxy", proxy},
                                             {"ALL_PROXY", proxy}, {"all_proxy", proxy}, {"no_proxy", std::nullopt},
                                             {"NO_PROXY", std::nullopt}});
    // The child's output and errors are shown when the check fails.
    EXPECT_TRUE(testing::ran_one_test(child)) << child.out << child.err;
}

}  // namespace
}  // namespace velquor::net
