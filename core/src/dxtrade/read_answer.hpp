#pragma once
// Reading a REST answer's body as JSON records.

#include <string>
#include <string_view>

#include "velquor/broker_error.hpp"
#include "velquor/model/json_reader.hpp"
#include "velquor/net/http_agent.hpp"

namespace velquor {

// http_error for no answer or an error status; otherwise the raw body (Io
// with the transfer's own text when it broke off).
Result<std::string_view> answer_body(const net::HttpResult& result);

// Io "Failed to read JSON: {}" with the reader's message.
BrokerError json_read_failure(const JsonError& error);

}  // namespace velquor
