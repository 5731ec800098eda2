#pragma once
// The first six steps of a DXtrade connect: agent, base URL, credentials,
// jar, the site page with its CSRF token, and the login request.

#include <string>
#include <string_view>

#include "velquor/broker_error.hpp"
#include "velquor/dxtrade/auth/cookie_jar.hpp"
#include "velquor/dxtrade/auth/session_settings.hpp"
#include "velquor/net/http_agent.hpp"
#include "velquor/settings/credentials.hpp"

namespace velquor {

// What the login leaves for the rest of the connect.
struct LoginSession {
    net::HttpAgent agent;
    std::string base_url;    // without trailing "/"
    CookieMap cookies;       // not shared yet: no lock
    std::string csrf_token;  // empty when the page had none
};

// Steps 1 to 6 with the user name and password read from `store`.
// Failures: the base URL's or the store's configuration error; the page's or
// the login's http_error (no answer, or a status of 400 and above); Io for a
// page body that cannot be read, and "Failed to read JSON: {}" for a login
// answer that is no JSON; Login "Login failed: {}" with the answer as
// indented JSON when /loginInfoTO/successful is not the boolean true.
Result<LoginSession> dx_login(std::string_view configured_base_url, CredentialStore& store,
                              net::AgentSettings settings = dx_agent_settings());

// The login answer's body: success when /loginInfoTO/successful is the
// boolean true; else Io "Failed to read JSON: {}" or Login "Login failed: {}".
Result<void> read_login_answer(std::string_view body);

// The same with credentials already loaded.
Result<LoginSession> dx_login(std::string_view configured_base_url, const Credentials& credentials,
                              net::AgentSettings settings = dx_agent_settings());

}  // namespace velquor
