/*
 * Builds the requests for orders, cancels and closes, and turns their results into either the body
 * text or a BrokerError. It keeps failures that left the request unsent apart from those whose
 * outcome is unknown.
 */
#include "order_answer.hpp"

#include <fmt/format.h>

#include "velquor/http_failure.hpp"

namespace velquor {

net::HttpRequest order_request(std::string method, std::string url, net::HttpHeaders headers,
                               std::optional<std::string> body) {
    net::HttpRequest request{std::move(method), std::move(url), std::move(headers), std::move(body)};
    // A redirect is left for order_answer to report instead of being followed.
    request.follow_redirects = false;
    request.fresh_connection = true;
    return request;
}

Result<std::string> order_answer(const net::HttpResult& result) {
    if (!result) {
        BrokerError failed = http_error(result.error());
        // A failure after sending is wrapped as unknown outcome, so a caller does not resend and
        // risk doubling the order.
        if (result.error().request_sent) return unexpected(BrokerError::unknown_outcome(std::move(failed)));
        return unexpected(std::move(failed));
    }
    // Checked before the status, so a redirect is caught here whatever its code.
    if (result->redirect)
        return unexpected(BrokerError::http(fmt::format("HTTP {} from {}: redirected to {}", result->redirect->status,
                                                        result->url, result->redirect->target)));
    if (result->error_status()) return unexpected(http_error(result->status_failure()));
    // The server took the request; only its answer broke off or overflowed.
    auto text = result->text();
    if (!text) return unexpected(BrokerError::unknown_outcome(std::move(text).error()));
    return text;
}

}  // namespace velquor
