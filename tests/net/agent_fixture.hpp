#pragma once
// Agent settings for the loopback tests and the plain answer they serve.

#include <chrono>
#include <string>
#include <utility>

#include "fakes/dxtrade_server.hpp"
#include "velquor/net/http_agent.hpp"

namespace velquor::testing {

inline constexpr const char* kUserAgent = "velquor-test/1.0";

// The waits only bound a test that went wrong, so they leave a loaded
// machine (a sanitizer build sharing two cores) room for a 10 MiB body or a
// TLS handshake; a test of a time-out sets its own.
inline net::AgentSettings agent_settings() {
    using namespace std::chrono_literals;
    net::AgentSettings s;
    s.user_agent = kUserAgent;
    s.request_timeout = 120s;
    s.connect_timeout = 60s;
    return s;
}

inline fake::Reply ok(std::string body = "ok") { return fake::Reply{200, {}, std::move(body)}; }

}  // namespace velquor::testing
