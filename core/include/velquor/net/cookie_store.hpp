#pragma once
// The HTTP agent's own cookie store: what a browser keeps from "Set-Cookie"
// answers (host-only and domain cookies, path, expiry, Secure) and the
// "Cookie" header it sends back. Not locked: the agent guards it.

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velquor/net/url.hpp"

namespace velquor::net {

class CookieStore {
public:
    // More cookies than this push out the oldest; a name and value longer
    // than kMaxPairBytes together are not kept.
    static constexpr std::size_t kMaxCookies = 1000;
    static constexpr std::size_t kMaxPairBytes = 4096;

    // Records one "Set-Cookie" value received from `origin` at `now`.
    // Malformed values, foreign domains, Secure cookies over plain http and
    // names or values holding control characters are dropped; an expiry in
    // the past removes the cookie.
    void set_cookie(const UrlParts& origin, std::string_view set_cookie, std::time_t now);

    // The "Cookie" value for a request to `target`: name=value pairs joined
    // by ";" without a blank, longer paths first, then older cookies first;
    // "" when nothing matches.
    std::string header_for(const UrlParts& target, std::time_t now);

    std::size_t size() const { return cookies_.size(); }

private:
    struct Cookie {
        std::string name;
        std::string value;
        std::string domain;  // the host, for a host-only cookie
        std::string path;
        bool host_only = true;
        bool secure = false;
        std::optional<std::time_t> expires;  // none: until the agent goes
        std::uint64_t created = 0;           // order of arrival
    };
    void drop_expired(std::time_t now);

    std::vector<Cookie> cookies_;
    std::uint64_t next_seq_ = 0;
};

}  // namespace velquor::net
