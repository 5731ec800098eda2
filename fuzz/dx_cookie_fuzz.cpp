// Set-Cookie values of any shape through the session jar's merge and the
// HTTP agent's own cookie store, and any page through the CSRF scrape. What
// comes out goes back on the wire as header values, so it must never hold a
// line break or a NUL.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "velquor/dxtrade/auth/cookie_jar.hpp"
#include "velquor/dxtrade/auth/csrf_token.hpp"
#include "velquor/net/cookie_store.hpp"
#include "velquor/net/url.hpp"

namespace {

void require(bool ok) {
    if (!ok) std::abort();
}

bool fits_a_header(std::string_view s) {
    return s.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

const velquor::net::UrlParts& origin(std::size_t i) {
    static const std::vector<velquor::net::UrlParts> origins = [] {
        std::vector<velquor::net::UrlParts> out;
        for (const char* u : {"https://trade.example.com/app/login", "http://trade.example.com/",
                              "http://127.0.0.1:8080/x/y", "https://a.b.example.com/api/v1/"})
            out.push_back(*velquor::net::parse_url(u));
        return out;
    }();
    return origins[i % origins.size()];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    // The page: a token is a piece of the page without control characters.
    const std::string token = velquor::scrape_csrf_token(input);
    require(token.empty() || input.find(token) != std::string_view::npos);
    for (char ch : token) require(static_cast<unsigned char>(ch) >= 0x20 && ch != 0x7F);

    // One Set-Cookie value per line (the line break itself stays in the value
    // when it is a lone CR).
    std::vector<std::string> values;
    for (std::size_t start = 0; start <= input.size();) {
        const auto end = input.find('\n', start);
        values.emplace_back(input.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }

    velquor::CookieMap jar;
    velquor::store_set_cookies(jar, values);
    for (const auto& [name, value] : jar) require(fits_a_header(name) && fits_a_header(value));
    const std::string header = velquor::cookie_header(jar);
    require(fits_a_header(header));
    for (const auto& [name, value] : jar)
        require(header.find(velquor::format_cookie_pair(name, value)) != std::string::npos);

    velquor::net::CookieStore store;
    std::time_t now = 1'700'000'000;
    for (std::size_t i = 0; i < values.size(); ++i) {
        store.set_cookie(origin(i), values[i], now);
        now += static_cast<std::time_t>(i % 7);
        require(store.size() <= velquor::net::CookieStore::kMaxCookies);
    }
    for (std::size_t i = 0; i < 4; ++i) {
        const std::string sent = store.header_for(origin(i), now);
        require(fits_a_header(sent));
    }
    return 0;
}
