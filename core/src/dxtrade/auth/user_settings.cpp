/*
 * Builds the {"settings":{key:value}} body for one user setting and sends it with PUT to
 * /api/users/settings, reporting any failure as plain text.
 */
#include "velquor/dxtrade/auth/user_settings.hpp"

#include "velquor/dxtrade/auth/header_sets.hpp"
#include "velquor/model/json_text.hpp"

namespace velquor {

// Key and value are both quoted as JSON strings, so key "k" and value "SMART" give
// {"settings":{"k":"SMART"}}.
std::string user_settings_body(std::string_view key, std::string_view value) {
    std::string out = "{\"settings\":{";
    append_json_quoted(out, key);
    out += ':';
    append_json_quoted(out, value);
    out += "}}";
    return out;
}

Expected<void, std::string> put_user_settings(const net::HttpAgent& agent, std::string_view base_url,
                                              std::string_view csrf_token, std::string_view cookie_header,
                                              std::string body) {
    auto answer = agent.put(std::string(base_url) + "/api/users/settings", settings_headers(csrf_token, cookie_header),
                            std::move(body));
    // No answer and an error status both end in the failure text that net::failure_text makes of
    // the result.
    if (!answer || answer->error_status()) return unexpected(net::failure_text(answer));
    return {};
}

}  // namespace velquor
