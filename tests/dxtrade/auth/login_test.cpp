// The page and login requests against the stand-in server.
#include "velquor/dxtrade/auth/login.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fakes/dxtrade_server.hpp"
#include "fakes/test_ca.hpp"
#include "freed_bytes_watch.hpp"
#include "support/temp_dir.hpp"
#include "velquor/dxtrade/auth/header_sets.hpp"

namespace velquor {
namespace {

using fake::DxTradeServer;
using fake::RecordedRequest;
using fake::Reply;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

const char* kPage = R"(<html><head><meta name="csrf" content="tok-123"></head></html>)";
const char* kLoggedIn = R"({"loginInfoTO":{"successful":true,"user":"u"}})";

// Room for a loaded machine: the waits only bound a test that went wrong.
net::AgentSettings login_settings() {
    auto s = dx_agent_settings();
    s.request_timeout = 120s;
    s.connect_timeout = 60s;
    return s;
}

const Credentials kCredentials{"trader", "pa\"ss\\word"};

TEST(DxLogin, PageThenLoginWithCookiesAndToken) {
    DxTradeServer server;
    server.on("GET", "/app", [](const RecordedRequest&) {
        return Reply{200, {{"Set-Cookie", "JSESSIONID=s1; Path=/; HttpOnly"}, {"Set-Cookie", "lb=a"}}, kPage};
    });
    server.on("POST", "/app/api/auth/login",
              [](const RecordedRequest&) { return Reply{200, {{"Set-Cookie", "auth=yes"}}, kLoggedIn}; });
    auto session = dx_login(server.base_url() + "/app///", kCredentials, login_settings());
    ASSERT_TRUE(session) << session.error().display();
    EXPECT_EQ(session->base_url, server.base_url() + "/app");
    EXPECT_EQ(session->csrf_token, "tok-123");
    EXPECT_EQ(session->cookies, (CookieMap{{"JSESSIONID", "s1"}, {"auth", "yes"}, {"lb", "a"}}));

    auto page = server.wait_request("/app");
    auto login = server.wait_request("/app/api/auth/login");
    ASSERT_TRUE(page && login);
    EXPECT_EQ(page->method, "GET");
    EXPECT_THAT(page->header_names(),
                ElementsAre("Host", "User-Agent", "Accept", "Accept-Language", "Accept-Encoding", "Sec-CH-UA",
                            "Sec-CH-UA-Mobile", "Sec-CH-UA-Platform", "Sec-Fetch-Dest", "Sec-Fetch-Mode",
                            "Sec-Fetch-Site", "Sec-Fetch-User", "Upgrade-Insecure-Requests"));
    EXPECT_EQ(page->header("User-Agent"), std::string(kDxUserAgent));

    EXPECT_EQ(login->method, "POST");
    EXPECT_THAT(login->header_names(),
                ElementsAre("Host", "User-Agent", "Content-Type", "Accept", "Accept-Language", "Accept-Encoding",
                            "X-Requested-With", "Sec-CH-UA", "Sec-CH-UA-Mobile", "Sec-CH-UA-Platform",
                            "Sec-Fetch-Dest", "Sec-Fetch-Mode", "Sec-Fetch-Site", "Origin", "Referer", "Cookie",
                            "Cookie", "Content-Length"));
    EXPECT_THAT(login->header_values("Cookie"), ElementsAre("JSESSIONID=s1; lb=a", "JSESSIONID=s1;lb=a"))
        << "the jar's header, then the agent's own";
    EXPECT_EQ(login->header("Origin"), server.base_url() + "/app");
    EXPECT_EQ(login->header("Referer"), server.base_url() + "/app/");
    EXPECT_EQ(login->body, R"({"password":"pa\"ss\\word","username":"trader"})");
}

TEST(DxLogin, APageWithoutTokenStillLogsIn) {
    DxTradeServer server;
    server.on("GET", "/", [](const RecordedRequest&) { return Reply{200, {}, "<html>no meta</html>"}; });
    server.on("POST", "/api/auth/login", [](const RecordedRequest&) { return Reply{200, {}, kLoggedIn}; });
    auto session = dx_login(server.base_url(), kCredentials, login_settings());
    ASSERT_TRUE(session) << session.error().display();
    EXPECT_EQ(session->csrf_token, "");
    EXPECT_TRUE(session->cookies.empty());
    auto login = server.wait_request("/api/auth/login");
    ASSERT_TRUE(login);
    EXPECT_THAT(login->header_values("Cookie"), ElementsAre("")) << "an empty jar still sends its header";
}

TEST(DxLogin, FailuresCarryTheirTexts) {
    struct Case {
        const char* name;
        Reply page;
        Reply login;
        BrokerError::Kind kind;
        std::string display;  // "{url}" stands for the server's base URL
    };
    const Case cases[] = {
        {"page refused", Reply{503, {}, "down"}, Reply{200, {}, kLoggedIn}, BrokerError::Kind::Http,
         "HTTP error: HTTP 503 from {url}: down"},
        {"login refused", Reply{200, {}, kPage}, Reply{401, {{"Set-Cookie", "x=1"}}, "bad password"},
         BrokerError::Kind::Http, "HTTP error: HTTP 401 from {url}/api/auth/login: bad password"},
        {"successful as text", Reply{200, {}, kPage}, Reply{200, {}, R"({"loginInfoTO":{"successful":"true"}})"},
         BrokerError::Kind::Login,
         "login failed: Login failed: {\n  \"loginInfoTO\": {\n    \"successful\": \"true\"\n  }\n}"},
        {"successful false", Reply{200, {}, kPage},
         Reply{200, {}, R"({"loginInfoTO":{"successful":false,"reason":[1,2.5,{}],"e":[]}})"},
         BrokerError::Kind::Login,
         "login failed: Login failed: {\n  \"loginInfoTO\": {\n    \"e\": [],\n    \"reason\": [\n      1,\n      "
         "2.5,\n      {}\n    ],\n    \"successful\": false\n  }\n}"},
        {"successful missing", Reply{200, {}, kPage}, Reply{200, {}, "{}"}, BrokerError::Kind::Login,
         "login failed: Login failed: {}"},
        {"successful as number", Reply{200, {}, kPage}, Reply{200, {}, R"({"loginInfoTO":{"successful":1}})"},
         BrokerError::Kind::Login, "login failed: Login failed: {\n  \"loginInfoTO\": {\n    \"successful\": 1\n  }\n}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DxTradeServer server;
        server.on_sequence("GET", "/", {c.page});
        server.on_sequence("POST", "/api/auth/login", {c.login});
        auto session = dx_login(server.base_url(), kCredentials, login_settings());
        ASSERT_FALSE(session);
        EXPECT_EQ(session.error().kind(), c.kind);
        std::string expected = c.display;
        if (auto at = expected.find("{url}"); at != std::string::npos) expected.replace(at, 5, server.base_url());
        EXPECT_EQ(session.error().display(), expected);
    }
}

TEST(DxLogin, AnHtmlAnswerIsAJsonReadFailure) {
    DxTradeServer server;
    server.on("GET", "/", [](const RecordedRequest&) { return Reply{200, {}, kPage}; });
    server.on("POST", "/api/auth/login", [](const RecordedRequest&) { return Reply{200, {}, "<html>login</html>"}; });
    auto session = dx_login(server.base_url(), kCredentials, login_settings());
    ASSERT_FALSE(session);
    EXPECT_EQ(session.error().kind(), BrokerError::Kind::Io);
    EXPECT_THAT(session.error().text(), StartsWith("Failed to read JSON: "));
    EXPECT_THAT(session.error().text(), HasSubstr("line 1 column 1"));
}

TEST(DxLogin, BodiesThatBreakOffAreIoFailures) {
    for (const char* path : {"/", "/api/auth/login"}) {
        SCOPED_TRACE(path);
        DxTradeServer server;
        server.on("GET", "/", [](const RecordedRequest&) { return Reply{200, {}, kPage}; });
        server.on("POST", "/api/auth/login", [](const RecordedRequest&) { return Reply{200, {}, kLoggedIn}; });
        const std::string method = std::string(path) == "/" ? "GET" : "POST";
        server.on(method, path, [](const RecordedRequest&) {
            Reply r;
            r.raw = "HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\n{\"partial";
            r.hold = fake::kUntilStop;
            return r;
        });
        auto s = login_settings();
        s.request_timeout = 3s;  // the head arrives in time on a loaded machine too
        auto session = dx_login(server.base_url(), kCredentials, s);
        ASSERT_FALSE(session);
        EXPECT_EQ(session.error().kind(), BrokerError::Kind::Io);
        EXPECT_THAT(session.error().text(), HasSubstr("Timeout")) << "the time-out's own text";
    }
}

TEST(DxLogin, NoServerIsATransportFailure) {
    auto session = dx_login("http://127.0.0.1:1", kCredentials, login_settings());
    ASSERT_FALSE(session);
    EXPECT_EQ(session.error().kind(), BrokerError::Kind::Http);
    EXPECT_THAT(session.error().text(), HasSubstr("127.0.0.1"));
}

TEST(DxLogin, CredentialsFromTheStoreAndRefusedBaseUrls) {
    DxTradeServer server;
    server.on("GET", "/", [](const RecordedRequest&) { return Reply{200, {}, kPage}; });
    server.on("POST", "/api/auth/login", [](const RecordedRequest&) { return Reply{200, {}, kLoggedIn}; });

    MemoryCredentialStore store;
    auto missing = dx_login(server.base_url(), store, login_settings());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind(), BrokerError::Kind::Config);
    EXPECT_TRUE(server.requests().empty()) << "nothing is sent without credentials";

    ASSERT_TRUE(save_credentials(store, "u", "p"));
    const std::string with_user = "http://u:p@127.0.0.1:" + std::to_string(server.port());
    auto refused = dx_login(with_user, store, login_settings());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), BrokerError::Kind::Config);
    EXPECT_TRUE(server.requests().empty());

    auto session = dx_login(server.base_url() + "/", store, login_settings());
    ASSERT_TRUE(session) << session.error().display();
    auto login = server.wait_request("/api/auth/login");
    ASSERT_TRUE(login);
    EXPECT_EQ(login->body, R"({"password":"p","username":"u"})");
}

TEST(DxLogin, LeavesNoCopyOfThePasswordInFreedMemory) {
    const std::string secret = "velquor-Secret-4711-do-not-keep";
    {
        testing::FreedBytesWatch watch(secret);
        { const std::string copy = "{\"password\":\"" + secret + "\"}"; }
        ASSERT_GT(watch.hits(), 0) << "the watch sees a freed copy";
    }

    struct Case {
        const char* name;
        std::vector<Reply> login;  // answers to the login path, in turn
        bool logged_in;
    };
    const Case cases[] = {
        {"accepted", {Reply{200, {}, kLoggedIn}}, true},
        {"refused", {Reply{401, {}, "bad password"}}, false},
        {"not JSON", {Reply{200, {}, "<html>login</html>"}}, false},
        {"redirected with its body", {Reply{307, {{"Location", "/api/auth/login"}}, ""}, Reply{200, {}, kLoggedIn}},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DxTradeServer server;
        server.on("GET", "/", [](const RecordedRequest&) { return Reply{200, {}, kPage}; });
        server.on_sequence("POST", "/api/auth/login", c.login);
        const Credentials credentials{"trader", secret};
        const auto settings = login_settings();
        int hits = 0;
        {
            testing::FreedBytesWatch watch(secret);
            auto session = dx_login(server.base_url(), credentials, settings);
            EXPECT_EQ(session.has_value(), c.logged_in);
            hits = watch.hits();
        }
        EXPECT_EQ(hits, 0) << "freed buffers that still held the password";
        auto login = server.wait_request("/api/auth/login", c.login.size());
        ASSERT_TRUE(login);
        EXPECT_EQ(login->body, R"({"password":")" + secret + R"(","username":"trader"})");
    }
}

TEST(DxLogin, OverTlsOnlyWithAKnownAuthority) {
    DxTradeServer server(DxTradeServer::Options{true, "127.0.0.1"});
    server.on("GET", "/", [](const RecordedRequest&) { return Reply{200, {{"Set-Cookie", "s=1; Secure"}}, kPage}; });
    server.on("POST", "/api/auth/login", [](const RecordedRequest&) { return Reply{200, {}, kLoggedIn}; });

    auto refused = dx_login(server.base_url(), kCredentials, login_settings());
    ASSERT_FALSE(refused) << "the system roots do not know the test authority";
    EXPECT_EQ(refused.error().kind(), BrokerError::Kind::Http);
    EXPECT_TRUE(server.requests().empty());

    testing::TempDir dir("velquor-login-tls");
    auto trusting = login_settings();
    trusting.ca_file = fake::TestCa::instance().write_ca_file(dir.path().string());
    auto session = dx_login(server.base_url(), kCredentials, trusting);
    ASSERT_TRUE(session) << session.error().display();
    EXPECT_EQ(session->csrf_token, "tok-123");
    auto login = server.wait_request("/api/auth/login");
    ASSERT_TRUE(login);
    EXPECT_THAT(login->header_values("Cookie"), ElementsAre("s=1", "s=1")) << "a Secure cookie goes back over TLS";
}

}  // namespace
}  // namespace velquor
