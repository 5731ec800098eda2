/*
 * Turns an HTTP failure into a broker HTTP error. Transport failures keep their description;
 * status failures report the status, the URL and the body.
 */
#include <cstddef>

#include <fmt/format.h>

#include "velquor/utf8.hpp"
#include "velquor/http_failure.hpp"

namespace velquor {
namespace {

constexpr std::size_t kMaxBodyBytes = 10 * 1024 * 1024;

struct HttpErrorText {
    std::string operator()(const HttpTransportFailure& f) const { return f.description; }
    std::string operator()(const HttpStatusFailure& f) const {
        std::string body;
        // With no body, or a body over 10 MiB, the text stays empty. A kept body has its invalid
        // UTF-8 replaced with U+FFFD.
        if (f.body && f.body->size() <= kMaxBodyBytes) body = utf8_lossy(*f.body);
        return fmt::format("HTTP {} from {}: {}", f.status, f.url, body);
    }
};

}  // namespace

BrokerError http_error(const HttpFailure& failure) {
    return BrokerError::http(std::visit(HttpErrorText{}, failure));
}

}  // namespace velquor
