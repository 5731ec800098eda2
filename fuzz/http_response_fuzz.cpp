// A hostile server's response head, line by line as curl hands it over, and
// the redirect it asks for. Checks what the agent relies on: a status that a
// status line can carry, header values without line breaks, every value of a
// repeated header found again by name, and a redirect that goes only to an
// http or https URL curl can take, leaves the site's secrets on the site and
// drops the body exactly where the method turns into GET.
#include <strings.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "redirects.hpp"
#include "response_head.hpp"
#include "velquor/net/url.hpp"

namespace {

using namespace velquor::net;

void check(bool ok) {
    if (!ok) __builtin_trap();
}

bool named(const HttpHeader& h, const char* name) { return strcasecmp(h.name.c_str(), name) == 0; }

std::size_t count_named(const HttpHeaders& headers, const char* name) {
    std::size_t n = 0;
    for (const auto& h : headers) n += named(h, name);
    return n;
}

constexpr const char* kOrigins[] = {"https://trade.example.com/api/orders/single", "http://127.0.0.1:8080/a/b?x=1",
                                    "https://[::1]:8443/", "https://Trade.Example.com./login"};
constexpr const char* kMethods[] = {"GET", "POST", "PUT", "DELETE"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::uint8_t choice = data[0];
    std::string_view stream(reinterpret_cast<const char*>(data + 1), size - 1);

    // curl hands over one line at a time, its line break included.
    ResponseHead head;
    while (!stream.empty()) {
        const auto end = stream.find('\n');
        const std::size_t n = end == std::string_view::npos ? stream.size() : end + 1;
        read_head_line(head, stream.substr(0, n));
        stream.remove_prefix(n);
    }
    check(head.status >= 0 && head.status <= 999);
    check(!head.done || head.status >= 200);
    for (const auto& h : head.headers) {
        check(!h.name.empty());
        for (char c : h.name)
            check(static_cast<unsigned char>(c) > 0x20 && static_cast<unsigned char>(c) < 0x7F && c != ':');
        check(h.value.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos);
    }

    HttpResponse response;
    response.status = head.status;
    response.headers = head.headers;
    for (const char* name : {"Set-Cookie", "Location"})
        check(response.header_values(name).size() == count_named(head.headers, name));

    // The redirect, as the agent follows it.
    const std::string origin = kOrigins[choice % 4];
    const std::string method = kMethods[(choice >> 2) % 4];
    if (!is_redirect_status(response.status)) return 0;
    const auto locations = response.header_values("Location");
    if (locations.empty()) return 0;
    const auto target = resolve_url(origin, locations.front());
    if (!target) return 0;
    const auto to = parse_url(*target);
    check(to.has_value());
    // Nothing that would end or split the request line (an 8-bit host name
    // stays: curl turns it into its IDN form when it connects).
    for (char c : *target) check(static_cast<unsigned char>(c) > 0x20 && c != 0x7F);

    const std::string body = "{\"orderCode\":\"x\"}";
    const HttpHeaders headers = {{"Content-Type", "application/json; charset=UTF-8"},
                                 {"X-CSRF-Token", "token"},
                                 {"Cookie", "JSESSIONID=s"},
                                 {"Accept", "*/*"}};
    const Hop hop{method, origin, headers, method == "GET" ? std::nullopt : std::optional<std::string_view>(body)};
    const Hop next = next_hop(hop, response.status, *target);
    check(next.url == *target);

    const auto from = parse_url(origin);
    check(from.has_value());
    const bool leaves = from->host != to->host || (from->secure() && !to->secure());
    if (leaves) {
        check(count_named(next.headers, "Cookie") == 0 && count_named(next.headers, "X-CSRF-Token") == 0);
    } else {
        check(count_named(next.headers, "Cookie") == 1 && count_named(next.headers, "X-CSRF-Token") == 1);
    }
    const bool to_get = (response.status == 303 && method != "GET") ||
                        ((response.status == 301 || response.status == 302) && method == "POST");
    if (to_get) {
        check(next.method == "GET" && !next.body && count_named(next.headers, "Content-Type") == 0);
    } else {
        check(next.method == method && next.body == hop.body);
    }
    return 0;
}
