#pragma once
// Agent settings with short waits and the plain answer the HTTP tests serve.

#include <chrono>
#include <string>
#include <utility>

#include "fakes/dxtrade_server.hpp"
#include "velquor/net/http_agent.hpp"

namespace velquor::testing {

inline constexpr const char* kUserAgent = "velquor-test/1.0";

inline net::AgentSettings quick() {
    using namespace std::chrono_literals;
    net::AgentSettings s;
    s.user_agent = kUserAgent;
    s.request_timeout = 10s;
    s.connect_timeout = 5s;
    return s;
}

inline fake::Reply ok(std::string body = "ok") { return fake::Reply{200, {}, std::move(body)}; }

}  // namespace velquor::testing
