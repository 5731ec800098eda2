#pragma once
// Pieces of HTTP/1.1 text the stand-in servers share. Written here on their
// own, apart from the client's, so a stand-in never checks the client
// against the client's own rules.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velquor::fake {

// Header fields as name and value, in wire order.
using HeaderList = std::vector<std::pair<std::string, std::string>>;

// Header names match without regard to ASCII case.
inline bool iequal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// The usual reason phrase of a status line; "Status" for one not listed.
inline const char* reason_phrase(int status) {
    switch (status) {
        case 101: return "Switching Protocols";
        case 200: return "OK";
        case 201: return "Created";
        case 204: return "No Content";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 303: return "See Other";
        case 307: return "Temporary Redirect";
        case 308: return "Permanent Redirect";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 500: return "Internal Server Error";
        default: return "Status";
    }
}

}  // namespace velquor::fake
