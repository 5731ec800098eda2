/*
 * Reads and checks a server's answer to a WebSocket upgrade request. find_answer_end finds where
 * the answer's head ends in the received bytes, and parse_ws_answer splits that head into a
 * status, a reason and headers. check_ws_answer accepts only an upgrade to a plain WebSocket:
 * status 101, the Upgrade and Connection tokens, a Sec-WebSocket-Accept that matches the request's
 * key, and no extension or subprotocol. is_redirect lets a caller handle a 3xx answer before that
 * check.
 */
#include "velquor/net/websocket_handshake.hpp"

#include <fmt/format.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include "ascii_text.hpp"

namespace velquor::net {

namespace {

// Every failure in this file is a Handshake error carrying the given text.
NetError refused(std::string why) { return NetError{NetError::Kind::Handshake, std::move(why)}; }

// True when the comma-separated list holds `token` (any case).
bool has_token(std::string_view list, std::string_view token) {
    while (!list.empty()) {
        auto comma = list.find(',');
        // Each item is trimmed and compared ignoring case, so "keep-alive, Upgrade" holds
        // "upgrade"; a list without commas is one item.
        if (iequals(trim_blanks(list.substr(0, comma)), token)) return true;
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    return false;
}


}  // namespace

// Returns the value of the first header whose name matches ignoring case, or null, so later copies
// of a repeated header are not seen.
const std::string* WsAnswer::header(std::string_view name) const {
    for (const auto& h : headers)
        if (iequals(h.name, name)) return &h.value;
    return nullptr;
}

std::optional<std::size_t> find_answer_end(std::string_view bytes) {
    // Tolerate bare line feeds, as most clients do.
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\n') continue;
        // The result is the head's length, one past its blank line: "\n\n" ends it, and so does
        // "\n\r\n", which sits inside a CRLF head's "\r\n\r\n".
        if (i + 1 < bytes.size() && bytes[i + 1] == '\n') return i + 2;
        if (i + 2 < bytes.size() && bytes[i + 1] == '\r' && bytes[i + 2] == '\n') return i + 3;
    }
    return std::nullopt;
}

// Lines are split at LF with a trailing CR dropped; the first line must read "HTTP/1.x NNN", and
// header lines follow until the first empty one.
NetResult<WsAnswer> parse_ws_answer(std::string_view head) {
    WsAnswer answer;
    bool first = true;
    while (!head.empty()) {
        auto nl = head.find('\n');
        std::string_view line = head.substr(0, nl);
        head.remove_prefix(nl == std::string_view::npos ? head.size() : nl + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (first) {
            first = false;
            // "HTTP/1.1 101 Switching Protocols"
            if (line.size() < 12 || line.substr(0, 7) != "HTTP/1." || line[8] != ' ')
                return unexpected(refused("the server's answer is not HTTP"));
            // The three characters after "HTTP/1.x " build the code: "101" gives 1, then 10, then
            // 101.
            int status = 0;
            for (std::size_t i = 9; i < 12; ++i) {
                if (line[i] < '0' || line[i] > '9') return unexpected(refused("the server's answer has no status"));
                status = status * 10 + (line[i] - '0');
            }
            // A fourth character after the code must be a space, so "HTTP/1.1 1010" is refused,
            // while "HTTP/1.1 101" alone gets an empty reason.
            if (line.size() > 12 && line[12] != ' ') return unexpected(refused("the server's answer has no status"));
            answer.status = status;
            // The reason comes from the server and goes into error text, so it passes through
            // printable_ascii with a bound of 100.
            answer.reason = printable_ascii(trim_blanks(line.size() > 12 ? line.substr(13) : std::string_view{}), 100);
            continue;
        }
        if (line.empty()) break;
        // Continuation lines that start with a blank or tab are refused rather than joined to the
        // header before them.
        if (line.front() == ' ' || line.front() == '\t')
            return unexpected(refused("the server's answer has a folded header line"));
        auto colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0)
            return unexpected(refused("the server's answer has a header line without a name"));
        answer.headers.push_back({std::string(trim_blanks(line.substr(0, colon))), std::string(trim_blanks(line.substr(colon + 1)))});
    }
    // A head with no lines at all leaves first still set.
    if (first) return unexpected(refused("the server's answer is empty"));
    return answer;
}

// Base64 of the SHA-1 of the key followed by the fixed WebSocket GUID. The 20-byte digest gives 28
// characters, and the buffer holds 29 for the NUL that EVP_EncodeBlock writes.
std::string ws_accept_for(std::string_view key) {
    static constexpr std::string_view kGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    std::string joined(key);
    joined += kGuid;
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(joined.data()), joined.size(), digest);
    unsigned char text[4 * ((SHA_DIGEST_LENGTH + 2) / 3) + 1];
    int n = EVP_EncodeBlock(text, digest, SHA_DIGEST_LENGTH);
    return std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(n));
}

bool is_redirect(const WsAnswer& answer) { return answer.status >= 300 && answer.status <= 399; }

// The checks run in this order, so the first broken rule is the one reported. A status other than
// 101 is reported with its code and reason.
NetResult<void> check_ws_answer(const WsAnswer& answer, std::string_view key) {
    if (answer.status != 101)
        return unexpected(refused(fmt::format("the server refused the upgrade: HTTP {} {}", answer.status, answer.reason)));
    const std::string* upgrade = answer.header("Upgrade");
    if (upgrade == nullptr || !has_token(*upgrade, "websocket"))
        return unexpected(refused("the server's answer has no \"Upgrade: websocket\""));
    const std::string* connection = answer.header("Connection");
    if (connection == nullptr || !has_token(*connection, "upgrade"))
        return unexpected(refused("the server's answer has no \"Connection: Upgrade\""));
    const std::string* accept = answer.header("Sec-WebSocket-Accept");
    if (accept == nullptr) return unexpected(refused("the server's answer has no Sec-WebSocket-Accept"));
    if (*accept != ws_accept_for(key)) return unexpected(refused("Sec-WebSocket-Accept does not match the key"));
    const std::string* ext = answer.header("Sec-WebSocket-Extensions");
    // An Extensions header that is present but blank is accepted.
    if (ext != nullptr && !trim_blanks(*ext).empty())
        return unexpected(refused("the server chose an extension the client did not offer"));
    if (answer.header("Sec-WebSocket-Protocol") != nullptr)
        return unexpected(refused("the server chose a subprotocol the client did not offer"));
    return {};
}

}  // namespace velquor::net
