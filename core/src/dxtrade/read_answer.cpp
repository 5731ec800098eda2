/*
 * Turns an HTTP result into its body or a broker error, and wraps a JSON reader's error as an Io
 * broker error.
 */
#include "read_answer.hpp"

#include "velquor/http_failure.hpp"

namespace velquor {

Result<std::string_view> answer_body(const net::HttpResult& result) {
    if (!result) return unexpected(http_error(result.error()));
    if (result->error_status()) return unexpected(http_error(result->status_failure()));
    return result->raw_body();
}

BrokerError json_read_failure(const JsonError& error) {
    return BrokerError::io("Failed to read JSON: " + error.display());
}

}  // namespace velquor
