#pragma once
// A failed request as the HTTP client reports it, and its BrokerError.

#include <optional>
#include <string>
#include <variant>

#include "velquor/broker_error.hpp"

namespace velquor {

// No HTTP answer: name lookup, connection, TLS, time-out, broken answer.
struct HttpTransportFailure {
    std::string description;
    // Bytes of the request had gone out when it failed (a time-out or a
    // closed connection while waiting for the answer): the server may have
    // acted on it.
    bool request_sent = false;
};

// The server answered with a status of 400 or above.
struct HttpStatusFailure {
    int status = 0;
    std::string url;                  // final URL, after redirects
    std::optional<std::string> body;  // raw bytes; absent when it could not be read
};

using HttpFailure = std::variant<HttpTransportFailure, HttpStatusFailure>;

// BrokerError::Http with the transport description, or
// "HTTP <status> from <url>: <body>" (body as lossy UTF-8; empty when it is
// unreadable or larger than 10 MiB).
BrokerError http_error(const HttpFailure& failure);

}  // namespace velquor
