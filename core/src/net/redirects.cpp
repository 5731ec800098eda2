/*
 * Builds the request for the next redirect hop: is_redirect_status names the statuses that count,
 * and next_hop copies the current hop and adjusts its method, body and headers.
 */
#include "redirects.hpp"

#include <algorithm>

#include "velquor/net/url.hpp"
#include "velquor/net/websocket_request.hpp"

namespace velquor::net {
namespace {

bool leaves_site(const std::string& from, const std::string& to) {
    const auto a = parse_url(from);
    const auto b = parse_url(to);
    if (!a || !b) return true;
    return a->host != b->host || (a->secure() && !b->secure());
}

}  // namespace

bool is_redirect_status(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

Hop next_hop(const Hop& current, int status, const std::string& target) {
    Hop next = current;
    next.url = target;
    const bool to_get =
        (status == 303 && current.method != "GET") || ((status == 301 || status == 302) && current.method == "POST");
    if (to_get) {
        next.method = "GET";
        next.body.reset();
        std::erase_if(next.headers, [](const HttpHeader& h) { return iequals(h.name, "Content-Type"); });
    }
    if (leaves_site(current.url, target)) {
        std::erase_if(next.headers, [](const HttpHeader& h) { return iequals(h.name, "Cookie") || iequals(h.name, "X-CSRF-Token"); });
    }
    return next;
}

}  // namespace velquor::net
