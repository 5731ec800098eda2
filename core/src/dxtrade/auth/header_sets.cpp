/*
 * Builds the header lists for the DXtrade web requests. api_header_set is the full browser-like
 * API set. Login headers are that set without the CSRF and tracking headers, and switch headers
 * drop only the tracking header. Page and settings requests use their own fixed lists.
 */
#include "velquor/dxtrade/auth/header_sets.hpp"

#include <string>

namespace velquor {
namespace {

constexpr std::string_view kCsrf = "X-CSRF-Token";
constexpr std::string_view kTracking = "X-Atmosphere-tracking-id";

// Takes the list by value, removes each header whose name exactly matches one of `names`, and
// returns the rest in their original order.
net::HttpHeaders without(net::HttpHeaders headers, std::initializer_list<std::string_view> names) {
    std::erase_if(headers, [&](const net::HttpHeader& h) {
        for (auto n : names)
            if (h.name == n) return true;
        return false;
    });
    return headers;
}

net::HttpHeader pair(std::string_view name, std::string_view value) { return {std::string(name), std::string(value)}; }

}  // namespace

net::HttpHeaders page_headers() {
    return {
        pair("Accept",
             "text/html,application/xhtml+xml,application/xml;q=0.9,image/avif,image/webp,image/apng,*/*;q=0.8"),
        pair("Accept-Language", "en-US,en;q=0.9"),
        pair("Accept-Encoding", "gzip, deflate, br, zstd"),
        pair("Sec-CH-UA", kDxSecChUa),
        pair("Sec-CH-UA-Mobile", "?0"),
        pair("Sec-CH-UA-Platform", "\"Linux\""),
        pair("Sec-Fetch-Dest", "document"),
        pair("Sec-Fetch-Mode", "navigate"),
        pair("Sec-Fetch-Site", "none"),
        pair("Sec-Fetch-User", "?1"),
        pair("Upgrade-Insecure-Requests", "1"),
    };
}

net::HttpHeaders api_header_set(std::string_view base_url, std::string_view csrf_token, std::string_view tracking_id,
                                std::string_view cookie_header) {
    // The CSRF and tracking values are written as given, even when empty. Callers that must not
    // send them remove them afterwards with without.
    return {
        pair("Content-Type", kDxJsonContentType),
        pair("Accept", "*/*"),
        pair("Accept-Language", "en-US,en;q=0.9"),
        pair("Accept-Encoding", "gzip, deflate, br, zstd"),
        pair("X-Requested-With", "XMLHttpRequest"),
        pair(kCsrf, csrf_token),
        pair(kTracking, tracking_id),
        pair("Sec-CH-UA", kDxSecChUa),
        pair("Sec-CH-UA-Mobile", "?0"),
        pair("Sec-CH-UA-Platform", "\"Linux\""),
        pair("Sec-Fetch-Dest", "empty"),
        pair("Sec-Fetch-Mode", "cors"),
        pair("Sec-Fetch-Site", "same-origin"),
        pair("Origin", base_url),
        pair("Referer", std::string(base_url) + "/"),
        pair("Cookie", cookie_header),
    };
}

net::HttpHeaders login_headers(std::string_view base_url, std::string_view cookie_header) {
    // The empty token and tracking values are passed only to be removed, so a login request
    // carries neither header.
    return without(api_header_set(base_url, "", "", cookie_header), {kCsrf, kTracking});
}

net::HttpHeaders switch_headers(std::string_view base_url, std::string_view csrf_token,
                                std::string_view cookie_header) {
    // Keeps the CSRF header with the caller's token and drops only the tracking header.
    return without(api_header_set(base_url, csrf_token, "", cookie_header), {kTracking});
}

net::HttpHeaders settings_headers(std::string_view csrf_token, std::string_view cookie_header) {
    // A short list holding only the content type, the CSRF token and the cookies.
    return {pair("Content-Type", kDxJsonContentType), pair(kCsrf, csrf_token), pair("Cookie", cookie_header)};
}

}  // namespace velquor
