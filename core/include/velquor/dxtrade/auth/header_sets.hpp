#pragma once
// The browser header sets every DXtrade request carries, in the order they
// go out. The agent adds "Host" and "User-Agent" ahead of them.

#include <string_view>

#include "velquor/net/http_agent.hpp"

namespace velquor {

inline constexpr std::string_view kDxUserAgent =
    "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/133.0.0.0 Safari/537.36";
inline constexpr std::string_view kDxSecChUa = R"("Not(A:Brand";v="99", "Google Chrome";v="133", "Chromium";v="133")";
inline constexpr std::string_view kDxJsonContentType = "application/json; charset=UTF-8";

// The first request of a login, a GET of the site page (11 pairs).
net::HttpHeaders page_headers();

// The REST calls of the broker (16 pairs, "Cookie" last, sent even when empty).
net::HttpHeaders api_header_set(std::string_view base_url, std::string_view csrf_token, std::string_view tracking_id,
                                std::string_view cookie_header);

// The login request: the API set without "X-CSRF-Token" and
// "X-Atmosphere-tracking-id" (14 pairs).
net::HttpHeaders login_headers(std::string_view base_url, std::string_view cookie_header);

// The account switch: the API set without "X-Atmosphere-tracking-id" (15 pairs).
net::HttpHeaders switch_headers(std::string_view base_url, std::string_view csrf_token, std::string_view cookie_header);

// The user-settings PUT: "Content-Type", "X-CSRF-Token", "Cookie".
net::HttpHeaders settings_headers(std::string_view csrf_token, std::string_view cookie_header);

}  // namespace velquor
