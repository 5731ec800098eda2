#pragma once
// Storing user settings over REST: PUT {base}/api/users/settings with the
// settings header set (the connect's fallback when its WebSocket message
// could not be sent).

#include <string>
#include <string_view>

#include "velquor/expected.hpp"
#include "velquor/net/http_agent.hpp"

namespace velquor {

// {"settings":{"<key>":"<value>"}}, compact.
std::string user_settings_body(std::string_view key, std::string_view value);

// Sends the body; the answer's body is read and dropped and its cookies are
// not merged. The client's error text when no answer came or its status was
// 400 and above (for the connect's WARNING line).
Expected<void, std::string> put_user_settings(const net::HttpAgent& agent, std::string_view base_url,
                                              std::string_view csrf_token, std::string_view cookie_header,
                                              std::string body);

}  // namespace velquor
