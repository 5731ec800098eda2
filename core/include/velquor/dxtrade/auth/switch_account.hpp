#pragma once
// Asking the server to make an account current:
// POST {base}/api/accounts/switch?accountId={id}, switch header set, no body.

#include <optional>
#include <string_view>

#include "velquor/broker_error.hpp"
#include "velquor/dxtrade/auth/cookie_jar.hpp"
#include "velquor/http_failure.hpp"
#include "velquor/net/http_agent.hpp"

namespace velquor {

// The request and its answer of any status, whose cookies are merged into
// `jar` (held locked by the caller when shared; the headers are built from
// it, not through api_headers). Only a request without an answer fails, with
// http_error's text, marked BrokerError::outcome_unknown when the request
// had gone out (a time-out or a connection closed while waiting).
Result<net::HttpResponse> send_account_switch(const net::HttpAgent& agent, std::string_view base_url,
                                              std::string_view csrf_token, std::string_view account_id, CookieMap& jar);

// Writes "[auth] switch_account got {status} for account {id}: {body}".
void report_refused_switch(const net::HttpResponse& answer, std::string_view account_id);

// The server's reason for a refusal, short enough for the status line:
// "HTTP {status}: {body}" (body as text, invalid UTF-8 as U+FFFD), or
// "HTTP {status}" when the body is empty or unreadable.
BrokerError refused_switch_error(const net::HttpResponse& answer);

// The connect's switch: a refusal (status 400 and above) is reported by
// report_refused_switch and handed back for the connect to judge; nothing
// when the server accepted.
Result<std::optional<HttpStatusFailure>> switch_account(const net::HttpAgent& agent, std::string_view base_url,
                                                        std::string_view csrf_token, std::string_view account_id,
                                                        CookieMap& jar);

}  // namespace velquor
