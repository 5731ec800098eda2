#pragma once
// A browser-like HTTP/1.1 client over libcurl.
//
// One HttpAgent is a shared handle: copies share its connections, DNS and TLS
// session caches and its own cookie store, and may be used from several
// threads at once. Each request gets its own curl handle.
//
// What the agent does itself rather than through curl's engines:
// - its cookie store: the "Set-Cookie" answers of every response (each
//   redirect hop included) are recorded, and a request whose URL they match
//   carries one more "Cookie" header after all explicit headers, joined by
//   ";" without a blank;
// - redirects: at most `max_redirects`, POST becomes GET on 301, 302 and 303
//   (303 turns every method but GET into GET), 307 and 308 keep method and
//   body; a hop to another host drops the explicit "Cookie" and
//   "X-CSRF-Token" headers, and so does a hop from https to http;
// - bodies: at most kMaxBodyBytes are kept; the rest is read and dropped and
//   the status kept.
// Never: a proxy from the environment, HTTP/2, unverified TLS, a signal.
//
// On the wire: "Host", "User-Agent", "Accept: */*" unless the request names
// an "Accept", then the explicit headers in the caller's order (a header with
// an empty value is sent as "Name:"), then the store's "Cookie", then
// "Content-Length" when there is a body. "Accept-Encoding" goes out only when
// the request names it; a compressed answer is decoded either way.
//
// A body is read where the caller keeps it and never copied by the agent: the
// login's holds the password, and the caller wipes the one buffer it owns.

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velquor/broker_error.hpp"
#include "velquor/expected.hpp"
#include "velquor/http_failure.hpp"

namespace velquor::net {

struct HttpHeader {
    std::string name;
    std::string value;

    bool operator==(const HttpHeader&) const = default;
};
// Ordered; a name may repeat.
using HttpHeaders = std::vector<HttpHeader>;

inline constexpr std::size_t kMaxBodyBytes = 10 * 1024 * 1024;

struct AgentSettings {
    std::string user_agent;
    std::chrono::milliseconds request_timeout{30'000};  // a whole request, redirects included
    std::chrono::milliseconds connect_timeout{30'000};
    int max_redirects = 5;
    // Internal, for tests only: a PEM file of the certificate authorities to
    // trust instead of the system's roots. Never read from the configuration.
    std::string ca_file;
};

struct HttpRequest {
    std::string method = "GET";  // GET, POST, PUT or DELETE
    std::string url;
    HttpHeaders headers;
    // POST always sends a body, the empty one when none is given.
    std::optional<std::string> body;
    // Off: a redirect answer is returned as it came (see HttpResponse::redirect).
    bool follow_redirects = true;
    // A new connection, closed afterwards: curl re-sends a request, POST
    // included, when a reused connection turns out to be dead, and an order
    // must not go out twice.
    bool fresh_connection = false;
};

struct Redirect {
    int status = 0;
    std::string target;  // absolute URL
};

struct HttpResponse {
    int status = 0;
    std::string url;      // the final URL, after redirects
    HttpHeaders headers;  // of the final response, in wire order, repeats kept
    std::string body;     // decoded bytes, at most kMaxBodyBytes
    bool body_too_large = false;
    // The transfer broke after the headers (e.g. a time-out while reading the
    // body): the client's words for it.
    std::optional<std::string> body_error;
    // The first redirect of the chain when this answer was reached through
    // one, or the redirect this answer is when redirects were not followed.
    std::optional<Redirect> redirect;

    // Every value of a header, names matched without regard to case.
    std::vector<std::string> header_values(std::string_view name) const;
    bool error_status() const { return status >= 400; }

    // The whole body, or BrokerError::Io when it is too large or broke off.
    Result<std::string_view> raw_body() const;
    // The body as text, every invalid UTF-8 sequence replaced by U+FFFD.
    Result<std::string> text() const;

    // For an error status: the failure http_error turns into
    // "HTTP {status} from {url}: {body}".
    HttpStatusFailure status_failure() const;
    // The client's own words for an error status: "{url}: status code {status}".
    std::string status_text() const;
};

// A response of any status, or no response at all.
using HttpResult = Expected<HttpResponse, HttpTransportFailure>;

// The client's own words for a failed request: the transport failure's
// description, or status_text() of an error status.
std::string failure_text(const HttpResult& result);

class HttpAgent {
public:
    explicit HttpAgent(AgentSettings settings);

    HttpResult send(const HttpRequest& request) const;

    HttpResult get(std::string url, HttpHeaders headers) const;
    // The body must stay in place until the call returns.
    HttpResult post(std::string url, HttpHeaders headers, std::string_view body) const;
    HttpResult put(std::string url, HttpHeaders headers, std::string_view body) const;
    HttpResult del(std::string url, HttpHeaders headers) const;

    const AgentSettings& settings() const;

    // The "Cookie" value the agent's own store would add to a request for
    // `url` now ("" when none).
    std::string stored_cookies_for(std::string_view url) const;

private:
    // `request` without its body; `body` is sent in its place.
    HttpResult send_body(const HttpRequest& request, std::optional<std::string_view> body) const;

    struct Shared;
    std::shared_ptr<Shared> shared_;
};

}  // namespace velquor::net
