/*
 * Reads an HttpResponse on behalf of callers: looks up headers by name, hands out the body only
 * when it arrived whole, and formats the status for error text.
 */
#include <strings.h>

#include <fmt/format.h>

#include "velquor/net/http_agent.hpp"
#include "velquor/utf8.hpp"

namespace velquor::net {

// Names match case-insensitively by equal length plus strncasecmp; every match is kept in wire
// order, so repeated Set-Cookie lines all come back.
std::vector<std::string> HttpResponse::header_values(std::string_view name) const {
    std::vector<std::string> out;
    for (const auto& h : headers)
        if (h.name.size() == name.size() && strncasecmp(h.name.data(), name.data(), name.size()) == 0)
            out.push_back(h.value);
    return out;
}

Result<std::string_view> HttpResponse::raw_body() const {
    // A transfer error is reported ahead of a cut body.
    if (body_error) return unexpected(BrokerError::io(*body_error));
    if (body_too_large)
        return unexpected(BrokerError::io(fmt::format("response body is larger than {} bytes", kMaxBodyBytes)));
    return std::string_view(body);
}

Result<std::string> HttpResponse::text() const {
    auto raw = raw_body();
    if (!raw) return unexpected(std::move(raw).error());
    return utf8_lossy(*raw);
}

HttpStatusFailure HttpResponse::status_failure() const {
    HttpStatusFailure f;
    f.status = status;
    f.url = url;
    // The body is attached only when it arrived complete.
    if (!body_error && !body_too_large) f.body = body;
    return f;
}

std::string HttpResponse::status_text() const { return fmt::format("{}: status code {}", url, status); }

std::string failure_text(const HttpResult& result) {
    if (!result) return result.error().description;
    return result->status_text();
}

}  // namespace velquor::net
