/*
 * Builds the client's WebSocket upgrade request and writes it as HTTP/1.1 text. build checks the
 * URI and every header before making a WsRequest, so wire_text can print headers as given.
 * redirect moves the request to another URI and adjusts the Cookie and Host headers.
 * ws_generate_key makes the random key that the handshake's accept check is later compared
 * against.
 */
#include "velquor/net/websocket_request.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace velquor::net {

namespace {

// HTTP token characters: the only ones build allows in a header name, since a colon, blank or CR
// in the name would change the request text.
bool is_token_char(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    switch (c) {
        case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+': case '-': case '.':
        case '^': case '_': case '`': case '|': case '~':
            return true;
        default: return false;
    }
}

// Visible ASCII, blank, tab and bytes of 0x80 and above; no CR, LF, NUL or DEL.
bool is_value_char(char c) {
    auto u = static_cast<unsigned char>(c);
    return u == '\t' || (u >= 0x20 && u != 0x7F);
}

NetError bad_request(std::string text) { return NetError{NetError::Kind::Request, std::move(text)}; }

}  // namespace

bool iequals(std::string_view a, std::string_view b) {
    // Folds only ASCII A to Z, so bytes of 0x80 and above must match exactly.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

// Refuses the first bad header. A name that is too long is cut to 64 characters in the message. A
// request must carry a non-empty Sec-WebSocket-Key, matched ignoring case; no Host header is added
// here.
NetResult<WsRequest> WsRequest::build(std::string_view uri_text, std::vector<WsHeader> headers) {
    auto uri = parse_ws_uri(uri_text);
    if (!uri) return unexpected(std::move(uri).error());
    bool has_key = false;
    for (const auto& h : headers) {
        if (h.name.empty() || !std::all_of(h.name.begin(), h.name.end(), is_token_char))
            return unexpected(bad_request(fmt::format("invalid header name \"{}\"", h.name.size() > 64 ? h.name.substr(0, 64) : h.name)));
        if (!std::all_of(h.value.begin(), h.value.end(), is_value_char))
            return unexpected(bad_request(fmt::format("invalid character in the value of header {}", h.name)));
        if (iequals(h.name, "Sec-WebSocket-Key") && !h.value.empty()) has_key = true;
    }
    if (!has_key) return unexpected(bad_request("no Sec-WebSocket-Key header"));
    return WsRequest(std::move(*uri), std::move(headers));
}

const std::string* WsRequest::header(std::string_view name) const {
    for (const auto& h : headers_)
        if (iequals(h.name, name)) return &h.value;
    return nullptr;
}

// Headers keep the caller's order: target "/chat" with Host "h" gives "GET /chat HTTP/1.1\r\nHost:
// h\r\n\r\n".
std::string WsRequest::wire_text() const {
    std::string out = fmt::format("GET {} HTTP/1.1\r\n", uri_.target);
    for (const auto& h : headers_) {
        out += h.name;
        out += ": ";
        out += h.value;
        out += "\r\n";
    }
    out += "\r\n";
    return out;
}

// Hosts are compared by name alone, so a move to another port or scheme on the same host keeps the
// cookie.
void WsRequest::redirect(WsUri to) {
    // The session cookie is for the host that set it, never for another one.
    if (!same_host(uri_, to))
        std::erase_if(headers_, [](const WsHeader& h) { return iequals(h.name, "Cookie"); });
    // Host names the server the request is for; the caller wrote the first one.
    for (auto& h : headers_)
        if (iequals(h.name, "Host")) h.value = to.authority;
    uri_ = std::move(to);
}

// Sixteen random bytes make 24 base64 characters; the buffer of 32 also holds the NUL that
// EVP_EncodeBlock writes.
NetResult<std::string> ws_generate_key() {
    unsigned char raw[16];
    if (RAND_bytes(raw, sizeof raw) != 1)
        return unexpected(bad_request("the random generator failed to make a Sec-WebSocket-Key"));
    unsigned char text[32];
    int n = EVP_EncodeBlock(text, raw, sizeof raw);
    return std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(n));
}

}  // namespace velquor::net
