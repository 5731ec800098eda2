#pragma once
// How an order, cancel or close request ends.

#include <string>

#include "velquor/broker_error.hpp"
#include "velquor/net/http_agent.hpp"

namespace velquor {

// The request for these: a fresh connection (curl would otherwise re-send it
// on a dead kept-alive one) and no redirect followed.
net::HttpRequest order_request(std::string method, std::string url, net::HttpHeaders headers,
                               std::optional<std::string> body);

// The answer's body as text; http_error for no answer or a status of 400 and
// above; Io for a body that cannot be read. A redirect is a failure too
// ("HTTP {status} from {url}: redirected to {target}"): a lapsed session
// answers an order with the login page, which is no confirmation.
// When the request had gone out and only its answer failed (a body that
// broke off or overflowed, a time-out or a closed connection while waiting),
// the error is marked BrokerError::outcome_unknown: the server may have
// acted on it, and sending it again could double it.
Result<std::string> order_answer(const net::HttpResult& result);

// The one line the pre-check's answer leaves on standard error; it never
// stops the order.
std::string precheck_line(const net::HttpResult& answer);

}  // namespace velquor
