#pragma once
// A DxTradeBroker on a stand-in server, as the connect would hand it over,
// and the header names its requests carry.

#include <memory>
#include <string>
#include <vector>

#include "base/child_process.hpp"
#include "fakes/dxtrade_server.hpp"
#include "velquor/dxtrade/auth/session_settings.hpp"
#include "velquor/dxtrade/dxtrade_broker.hpp"

namespace velquor::testing {

struct BrokerFixture {
    struct Session {
        std::string csrf_token = "tok-1";
        std::string tracking_id = "trk-9";
        std::optional<std::string> route = "ROUTE1";
        std::optional<std::string> account = "ACC-1";
        CookieMap cookies{{"JSESSIONID", "s1"}, {"lb", "a"}};
    };

    BrokerFixture() = default;
    explicit BrokerFixture(Session s) : session(std::move(s)) {}

    std::shared_ptr<DxTradeBroker> broker(std::string base_url = {}) {
        auto settings = dx_agent_settings();
        settings.request_timeout = request_timeout;
        settings.connect_timeout = std::chrono::seconds(60);
        jar = CookieJar(session.cookies);
        account = std::make_shared<CurrentAccount>(session.account);
        return std::make_shared<DxTradeBroker>(base_url.empty() ? server.base_url() : base_url, session.csrf_token,
                                               session.tracking_id, session.route, net::HttpAgent(settings), jar,
                                               account);
    }

    std::string url(const std::string& path) const { return server.base_url() + path; }

    Session session;
    // Room for a loaded machine; a test of the time-out sets a short one.
    std::chrono::milliseconds request_timeout{120'000};
    fake::DxTradeServer server;
    CookieJar jar;
    CurrentAccountHandle account;
};

// The API header names as they reach the server, after Host and User-Agent.
inline std::vector<std::string> api_wire_names(bool with_body) {
    std::vector<std::string> names{"Host",         "User-Agent",         "Content-Type",     "Accept",
                                   "Accept-Language", "Accept-Encoding", "X-Requested-With", "X-CSRF-Token",
                                   "X-Atmosphere-tracking-id", "Sec-CH-UA", "Sec-CH-UA-Mobile", "Sec-CH-UA-Platform",
                                   "Sec-Fetch-Dest", "Sec-Fetch-Mode",   "Sec-Fetch-Site",   "Origin",
                                   "Referer",      "Cookie"};
    if (with_body) names.push_back("Content-Length");
    return names;
}

}  // namespace velquor::testing
