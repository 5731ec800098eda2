#include "response_head.hpp"

#include <string>

namespace velquor::net {
namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// A header name is a token (RFC 9110): visible ASCII without separators.
bool is_token(std::string_view name) {
    static constexpr std::string_view kSeparators = "\"(),/:;<=>?@[\\]{}";
    if (name.empty()) return false;
    for (char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        if (c <= 0x20 || c >= 0x7F || kSeparators.find(ch) != std::string_view::npos) return false;
    }
    return true;
}

// CR, LF and NUL inside a value become blanks, as RFC 9110 asks of a
// recipient: nothing a server sends can end or split a line we write later.
std::string field_value(std::string_view value) {
    std::string out(value);
    for (char& ch : out)
        if (ch == '\r' || ch == '\n' || ch == '\0') ch = ' ';
    return out;
}

// Exactly three digits after "HTTP/x ", else 0.
int status_of(std::string_view line) {
    const auto sp = line.find(' ');
    if (sp == std::string_view::npos || line.size() < sp + 4) return 0;
    int status = 0;
    for (std::size_t i = sp + 1; i < sp + 4; ++i) {
        if (line[i] < '0' || line[i] > '9') return 0;
        status = status * 10 + (line[i] - '0');
    }
    if (line.size() > sp + 4 && line[sp + 4] >= '0' && line[sp + 4] <= '9') return 0;
    return status;
}

}  // namespace

void read_head_line(ResponseHead& head, std::string_view line) {
    if (line.size() >= 5 && line.substr(0, 5) == "HTTP/") {
        // A new response: an interim 1xx one comes before the final one.
        head.headers.clear();
        head.done = false;
        head.status = status_of(line);
        return;
    }
    if (head.done) return;  // trailers
    if (trim(line).empty()) {
        head.done = head.status >= 200;
        return;
    }
    if (line.front() == ' ' || line.front() == '\t') {
        if (head.headers.empty()) return;
        auto& last = head.headers.back().value;
        last += ' ';
        last += field_value(trim(line));
        return;
    }
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return;
    auto name = line.substr(0, colon);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
    if (!is_token(name)) return;  // no header of any name we look for
    head.headers.push_back({std::string(name), field_value(trim(line.substr(colon + 1)))});
}

}  // namespace velquor::net
