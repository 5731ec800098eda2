/*
 * Sends HTTP requests through libcurl and follows redirects itself, one hop at a time. Every
 * HttpAgent copy points to one Shared object holding the settings, a curl share handle for DNS and
 * TLS sessions, a small pool of idle easy handles and the cookie store, so copies use the same
 * connections and cookies. send_body loops over hops: it reads stored cookies for the hop's URL,
 * borrows a handle, runs perform, gives the handle back, stores every Set-Cookie of the answer,
 * and then either returns or builds the next hop with next_hop. perform configures one transfer
 * and gathers its head and body into a Transfer through the on_header and on_body callbacks.
 */
#include "velquor/net/http_agent.hpp"


#include <algorithm>
#include <array>
#include <ctime>
#include <mutex>

#include <fmt/format.h>

#include "curl_owners.hpp"
#include "redirects.hpp"
#include "response_head.hpp"
#include "velquor/net/cookie_store.hpp"
#include "velquor/net/url.hpp"
#include "velquor/net/websocket_request.hpp"

namespace velquor::net {

// std::call_once lets the first caller run curl_global_init while any concurrent caller waits
// until it has finished.
void curl_global_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Shared is neither copied nor assigned: its own address is handed to curl as the lock callbacks'
// user data.
struct HttpAgent::Shared {
    explicit Shared(AgentSettings s) : settings(std::move(s)) {
        curl_global_once();
        share.reset(curl_share_init());
        if (share) {
            curl_share_setopt(share.get(), CURLSHOPT_LOCKFUNC, &Shared::lock);
            curl_share_setopt(share.get(), CURLSHOPT_UNLOCKFUNC, &Shared::unlock);
            curl_share_setopt(share.get(), CURLSHOPT_USERDATA, this);
            curl_share_setopt(share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
            curl_share_setopt(share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        }
    }
    Shared(const Shared&) = delete;
    Shared& operator=(const Shared&) = delete;

    // curl calls these from whichever thread uses the share handle; each kind of shared data has
    // its own mutex, so a DNS lookup does not wait on a TLS session lookup.
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
        static_cast<Shared*>(self)->locks[index(data)].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* self) {
        static_cast<Shared*>(self)->locks[index(data)].unlock();
    }
    // A kind outside the array falls back to mutex 0 instead of indexing past the end.
    static std::size_t index(curl_lock_data data) {
        const auto i = static_cast<std::size_t>(data);
        return i < CURL_LOCK_DATA_LAST ? i : 0;
    }

    AgentSettings settings;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
    // Idle easy handles, each with the connections it keeps alive. curl
    // cannot share one connection cache between threads that run at the
    // same time, so a request borrows a handle, connections included, for
    // itself; a reset clears its options and keeps connections and caches.
    CurlEasy borrow() {
        {
            std::lock_guard lock(pool_mutex);
            if (!idle.empty()) {
                CurlEasy h = std::move(idle.back());
                idle.pop_back();
                return h;
            }
        }
        // With no idle handle, a new one is made outside the pool lock; curl_easy_init may return
        // null, which send_body reports as a failure.
        return CurlEasy(curl_easy_init());
    }
    // The request's header list, buffers and callbacks are gone by now:
    // forget them before the handle waits or is cleaned up.
    void give_back(CurlEasy h) {
        curl_easy_reset(h.get());
        std::lock_guard lock(pool_mutex);
        // Beyond kMaxIdleHandles the handle is not kept, and its deleter cleans it up when h goes
        // out of scope.
        if (idle.size() < kMaxIdleHandles) idle.push_back(std::move(h));
    }
    static constexpr std::size_t kMaxIdleHandles = 4;

    CurlShare share;  // DNS and TLS sessions; after the locks, before the handles using it
    std::mutex pool_mutex;
    std::vector<CurlEasy> idle;
    std::mutex cookie_mutex;
    // Every read and write of cookies in this file holds cookie_mutex.
    CookieStore cookies;
};

namespace {

using Clock = std::chrono::steady_clock;

bool has_header(const HttpHeaders& headers, const char* name) {
    return std::any_of(headers.begin(), headers.end(), [&](const HttpHeader& h) { return iequals(h.name, name); });
}

// A header name is a token; a value must not end or split its line.
bool valid_header(const HttpHeader& h) {
    // Besides the token rules, ";" is refused in a name because perform writes a header with an
    // empty value as "Name;".
    if (h.name.empty()) return false;
    for (char ch : h.name) {
        const auto c = static_cast<unsigned char>(ch);
        if (c <= 0x20 || c >= 0x7F || ch == ':' || ch == ';') return false;
    }
    return std::none_of(h.value.begin(), h.value.end(), [](char ch) { return ch == '\r' || ch == '\n' || ch == '\0'; });
}

// What one curl transfer collects.
struct Transfer {
    // too_large records that the body went past kMaxBodyBytes and was cut there.
    ResponseHead head;
    std::string body;
    bool too_large = false;
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    // curl passes every head line, including interim heads and trailers; read_head_line sorts them
    // out. Returning n tells curl every byte was taken, and any other count would abort the
    // transfer.
    read_head_line(t.head, std::string_view(data, n));
    return n;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    // body never grows past kMaxBodyBytes, so room cannot underflow. With a limit of 10, 8 bytes
    // held and 5 arriving, room is 2: two bytes are kept, too_large is set and 5 is returned.
    const std::size_t room = kMaxBodyBytes - t.body.size();
    if (n > room) t.too_large = true;
    t.body.append(data, std::min(n, room));
    return n;  // the rest is read and dropped: the status still counts
}

// curl's text for the code, then the error buffer's detail with trailing newlines removed, as
// "text: detail".
std::string curl_failure(CURLcode code, const char* detail) {
    std::string text = curl_easy_strerror(code);
    if (detail && *detail) {
        std::string_view d(detail);
        while (!d.empty() && d.back() == '\n') d.remove_suffix(1);
        text += ": ";
        text += d;
    }
    return text;
}

HttpTransportFailure failure(std::string text) { return HttpTransportFailure{std::move(text)}; }

}  // namespace

// Copies of the agent share this one Shared through the shared_ptr.
HttpAgent::HttpAgent(AgentSettings settings) : shared_(std::make_shared<Shared>(std::move(settings))) {}

const AgentSettings& HttpAgent::settings() const { return shared_->settings; }

std::string HttpAgent::stored_cookies_for(std::string_view url) const {
    const auto parts = parse_url(url);
    // A URL that parse_url rejects has no cookies.
    if (!parts) return {};
    std::lock_guard lock(shared_->cookie_mutex);
    return shared_->cookies.header_for(*parts, std::time(nullptr));
}

namespace {

// One request and its one response, no redirect followed.
Expected<HttpResponse, HttpTransportFailure> perform(CURL* c, CURLSH* share, const AgentSettings& settings,
                                                     const Hop& hop, const std::string& store_cookies,
                                                     Clock::time_point deadline, bool fresh) {
    // Every header is checked before any list is built, so one bad header fails the request before
    // anything is sent.
    for (const auto& h : hop.headers)
        if (!valid_header(h))
            return unexpected(failure("invalid request header: a name or value that cannot go on the wire"));

    // Deletions first: curl's own Expect and form Content-Type stay out.
    CurlSlist list;
    auto add = [&](const std::string& line) {
        // curl_slist_append returns the list head, which changes only on the first append, so list
        // takes ownership once. Because of the && chain, nothing more is appended after the first
        // failure.
        curl_slist* head = curl_slist_append(list.get(), line.c_str());  // the same head once there is one
        if (!head) return false;
        if (!list) list.reset(head);
        return true;
    };
    // A header line with nothing after the colon removes the header curl would add on its own.
    bool ok = add("Expect:");
    // "Content-Type:" is removed only when the caller supplies none of its own.
    if (!has_header(hop.headers, "Content-Type")) ok = ok && add("Content-Type:");
    // Decoding stays on for every answer (a server may compress unasked),
    // but curl's own "Accept-Encoding" would go out with it: only a request
    // that names the header sends one, in its listed place.
    const auto accept_encoding = std::find_if(hop.headers.begin(), hop.headers.end(),
                                              [](const HttpHeader& h) { return iequals(h.name, "Accept-Encoding"); });
    const bool asks_encoding = accept_encoding != hop.headers.end();
    if (!asks_encoding) ok = ok && add("Accept-Encoding:");
    // curl sends "Name;" as the header with an empty value, whereas "Name:" would delete it.
    for (const auto& h : hop.headers) ok = ok && add(h.value.empty() ? h.name + ";" : h.name + ": " + h.value);
    // The stored cookies follow the caller's headers as a separate Cookie line.
    if (!store_cookies.empty()) ok = ok && add("Cookie: " + store_cookies);
    if (!ok) return unexpected(failure("out of memory building the request headers"));

    // The deadline covers the whole request, redirects included, so each hop gets only what is
    // left. A deadline already passed gives 1 ms, not 0, because curl reads 0 as no timeout; the
    // connect timeout never exceeds the remainder.
    const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    const long timeout_ms = static_cast<long>(std::max<std::chrono::milliseconds::rep>(1, remaining.count()));
    const long connect_ms = std::min(timeout_ms, static_cast<long>(settings.connect_timeout.count()));

    Transfer t;
    // curl writes its detailed failure text here during curl_easy_perform; curl_failure appends it
    // to the code's text.
    char error_buffer[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(c, CURLOPT_URL, hop.url.c_str());
    // With the share handle, DNS results and TLS sessions are reused across handles; if
    // curl_share_init failed, each handle keeps its own.
    if (share) curl_easy_setopt(c, CURLOPT_SHARE, share);
    // Turns off curl's use of signals, needed when several threads run transfers.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // Only http and https are allowed.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    // An empty proxy plus NOPROXY "*" keeps any proxy setting from the environment from applying.
    curl_easy_setopt(c, CURLOPT_PROXY, "");
    curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
    // curl never follows redirects here, because send_body follows them itself so that cookies and
    // headers are handled per hop.
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    // The peer certificate is verified and must match the host name; ca_file, when set, names the
    // CA bundle to use.
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!settings.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, settings.ca_file.c_str());
    if (!settings.user_agent.empty()) curl_easy_setopt(c, CURLOPT_USERAGENT, settings.user_agent.c_str());
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, timeout_ms);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, connect_ms);
    // "" is every encoding curl can decode; an explicit header replaces the text.
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, asks_encoding ? accept_encoding->value.c_str() : "");
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, list.get());
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    // fresh takes a new connection and closes it after the transfer, so it neither reuses a pooled
    // connection nor leaves one behind.
    if (fresh) {
        curl_easy_setopt(c, CURLOPT_FRESH_CONNECT, 1L);
        curl_easy_setopt(c, CURLOPT_FORBID_REUSE, 1L);
    }

    // Never a null pointer: curl would read the body from stdin instead.
    const std::string_view body = hop.body && hop.body->data() != nullptr ? *hop.body : std::string_view("");
    // GET never sends a body, even if one was given.
    if (hop.method == "GET") {
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    } else if (hop.method == "POST" || hop.body) {
        // POSTFIELDS, not COPYPOSTFIELDS: curl reads the caller's bytes.
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        // The size is set explicitly, so bodies containing NUL bytes are sent whole.
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
        // PUT and any other method with a body go out as a POST whose request word is replaced.
        if (hop.method != "POST") curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, hop.method.c_str());
    } else {
        // A method without a body, such as DELETE, only changes the request word.
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, hop.method.c_str());
    }

    const CURLcode code = curl_easy_perform(c);
    // A failure after the final head arrived still yields a response, with body_error set; only
    // failures before that point become transport failures.
    if (code != CURLE_OK && !t.head.done) {
        HttpTransportFailure failed = failure(curl_failure(code, error_buffer));
        // request_sent tells the caller whether any request bytes went out, and so whether the
        // server may have seen the request.
        long request_bytes = 0;  // what curl wrote of the request itself
        failed.request_sent =
            curl_easy_getinfo(c, CURLINFO_REQUEST_SIZE, &request_bytes) == CURLE_OK && request_bytes > 0;
        return unexpected(std::move(failed));
    }

    HttpResponse r;
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    // curl's status is preferred; the parsed status line is the fallback when curl reports none.
    r.status = status > 0 ? static_cast<int>(status) : t.head.status;
    r.url = hop.url;
    r.headers = std::move(t.head.headers);
    r.body = std::move(t.body);
    r.body_too_large = t.too_large;
    if (code != CURLE_OK) r.body_error = curl_failure(code, error_buffer);
    return r;
}

// The first Location header counts; later ones are ignored.
std::optional<std::string> location_of(const HttpResponse& r) {
    for (const auto& h : r.headers)
        if (iequals(h.name, "Location")) return h.value;
    return std::nullopt;
}

}  // namespace

HttpResult HttpAgent::send(const HttpRequest& request) const {
    std::optional<std::string_view> body;
    if (request.body) body = *request.body;
    return send_body(request, body);
}

HttpResult HttpAgent::send_body(const HttpRequest& request, std::optional<std::string_view> body) const {
    // Holding this shared_ptr keeps Shared, with its handles and cookies, alive through every hop.
    const auto shared = shared_;  // the agent may be copied and dropped meanwhile
    const auto& settings = shared->settings;
    // One deadline for all hops together, fixed before the first.
    const auto deadline = Clock::now() + settings.request_timeout;
    Hop hop{request.method, request.url, request.headers, body};
    // A POST without a body gets an empty one, so perform takes its body path and posts zero
    // bytes.
    if (hop.method == "POST" && !hop.body) hop.body = std::string_view("");
    std::optional<Redirect> first_redirect;

    for (int followed = 0;; ++followed) {
        const auto parts = parse_url(hop.url);
        std::string store_cookies;
        // A URL that parse_url rejects neither reads nor stores cookies, but is still handed to
        // curl.
        if (parts) {
            std::lock_guard lock(shared->cookie_mutex);
            store_cookies = shared->cookies.header_for(*parts, std::time(nullptr));
        }
        CurlEasy handle = shared->borrow();
        if (!handle) return unexpected(failure("could not create a curl handle"));
        auto response = perform(handle.get(), shared->share.get(), settings, hop, store_cookies, deadline,
                                request.fresh_connection);
        // The handle goes back before the result is checked, so a failed transfer also returns it
        // to the pool.
        shared->give_back(std::move(handle));
        if (!response) return unexpected(std::move(response).error());
        if (parts) {
            const auto now = std::time(nullptr);
            std::lock_guard lock(shared->cookie_mutex);
            // Cookies from every answer, redirects included, are stored against that hop's URL
            // before the next hop reads the store.
            for (const auto& value : response->header_values("Set-Cookie"))
                shared->cookies.set_cookie(*parts, value, now);
        }
        const auto location = location_of(*response);
        std::optional<std::string> target;
        // A redirect status without a Location, or with one resolve_url cannot resolve, is
        // returned as the final answer.
        if (is_redirect_status(response->status) && location) target = resolve_url(hop.url, *location);
        if (!target) {
            // redirect holds the first redirect followed on the way, or stays empty if none was.
            response->redirect = first_redirect;
            return response;
        }
        if (!request.follow_redirects) {
            // When redirects are not followed, the answer carries its own target for the caller.
            response->redirect = Redirect{response->status, *target};
            return response;
        }
        // followed counts redirects already taken, so max_redirects is how many may be followed:
        // with 2, the third redirect answer fails.
        if (followed >= settings.max_redirects)
            return unexpected(
                failure(fmt::format("too many redirects: more than {} from {}", settings.max_redirects, request.url)));
        if (!first_redirect) first_redirect = Redirect{response->status, *target};
        // next_hop decides the method, body and headers of the next hop.
        hop = next_hop(hop, response->status, *target);
    }
}

HttpResult HttpAgent::get(std::string url, HttpHeaders headers) const {
    return send(HttpRequest{"GET", std::move(url), std::move(headers), std::nullopt});
}

// post and put pass the body as a view, so send_body does not copy it; request.body stays empty.
HttpResult HttpAgent::post(std::string url, HttpHeaders headers, std::string_view body) const {
    return send_body(HttpRequest{"POST", std::move(url), std::move(headers), std::nullopt}, body);
}

HttpResult HttpAgent::put(std::string url, HttpHeaders headers, std::string_view body) const {
    return send_body(HttpRequest{"PUT", std::move(url), std::move(headers), std::nullopt}, body);
}

HttpResult HttpAgent::del(std::string url, HttpHeaders headers) const {
    return send(HttpRequest{"DELETE", std::move(url), std::move(headers), std::nullopt});
}

}  // namespace velquor::net
