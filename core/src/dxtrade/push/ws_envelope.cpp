/*
 * Reads a push envelope into EnvelopeText. The envelope is either an object with "type",
 * "accountId" and "body" keys or an array [type, accountId, body]. The body is kept as a
 * well-formed slice of the input text, not parsed, so the input must outlive the result.
 * envelope_value later parses that slice into a WsEnvelope, and read_ws_envelope runs both steps.
 */
#include "velquor/dxtrade/push/ws_envelope.hpp"

#include <utility>

#include "envelope_text.hpp"
#include "velquor/model/json_reader.hpp"

namespace velquor {
namespace {

// The next value's text, checked for well-formedness.
std::optional<std::string_view> value_text(JsonReader& r, std::string_view text) {
    // -1 means end of input. The offsets before and after skip_value bound the slice.
    if (r.peek() == -1) return std::nullopt;
    const std::size_t start = r.offset();
    if (!r.skip_value()) return std::nullopt;
    return text.substr(start, r.offset() - start);
}

bool read_type(JsonReader& r, EnvelopeText& out) {
    if (r.peek() != '"') return false;
    auto s = r.read_string();
    if (!s) return false;
    out.type.assign(*s);
    return true;
}

bool read_account(JsonReader& r, EnvelopeText& out) {
    auto v = r.read_value();
    if (!v) return false;
    out.accountId = std::move(*v);
    return true;
}

bool read_body(JsonReader& r, std::string_view text, EnvelopeText& out) {
    auto body = value_text(r, text);
    if (!body) return false;
    out.body = *body;
    return true;
}

// Keys may come in any order and unknown keys are skipped. A repeated type, accountId or body
// fails the envelope. Only type is required.
bool read_object(JsonReader& r, std::string_view text, EnvelopeText& out) {
    if (!r.begin_object()) return false;
    bool first = true, has_type = false, has_account = false, has_body = false;
    std::string_view key;
    for (;;) {
        auto more = r.next_key(first, key);
        if (!more) return false;
        if (!*more) break;
        // The view dies with the next read: decide on the key first.
        enum { Type, Account, Body, Other } which = key == "type"        ? Type
                                                   : key == "accountId" ? Account
                                                   : key == "body"      ? Body
                                                                        : Other;
        if (!r.expect_colon()) return false;
        switch (which) {
            case Type:
                if (has_type || !read_type(r, out)) return false;
                has_type = true;
                break;
            case Account:
                if (has_account || !read_account(r, out)) return false;
                has_account = true;
                break;
            case Body:
                if (has_body || !read_body(r, text, out)) return false;
                has_body = true;
                break;
            case Other:
                if (!r.skip_value()) return false;
                break;
        }
    }
    return has_type;
}

// One to three elements in fixed order, so ["x"] is a valid envelope with no account and no body.
bool read_array(JsonReader& r, std::string_view text, EnvelopeText& out) {
    if (!r.begin_array()) return false;
    bool first = true;
    auto more = r.next_element(first);
    if (!more || !*more || !read_type(r, out)) return false;  // [] is no envelope
    more = r.next_element(first);
    if (!more) return false;
    if (!*more) return true;
    if (!read_account(r, out)) return false;
    more = r.next_element(first);
    if (!more) return false;
    if (!*more) return true;
    if (!read_body(r, text, out)) return false;
    return bool(r.end_array_here());  // a fourth element fails
}

}  // namespace

// The first character picks the shape. finish() must succeed, so any trailing text fails the read.
std::optional<EnvelopeText> read_envelope_text(std::string_view text) {
    JsonReader r(text);
    EnvelopeText out;
    const int c = r.peek();
    const bool read = c == '{' ? read_object(r, text, out) : c == '[' ? read_array(r, text, out) : false;
    if (!read || !r.finish()) return std::nullopt;
    return out;
}

// An absent body leaves an empty slice, and the envelope's body stays null.
WsEnvelope envelope_value(EnvelopeText&& e) {
    WsEnvelope out{std::move(e.type), std::move(e.accountId), nullptr};
    if (!e.body.empty()) {
        JsonReader r(e.body);
        if (auto v = r.read_value()) out.body = std::move(*v);  // checked already when the envelope was read
    }
    return out;
}

std::optional<WsEnvelope> read_ws_envelope(std::string_view text) {
    auto e = read_envelope_text(text);
    if (!e) return std::nullopt;
    return envelope_value(std::move(*e));
}

}  // namespace velquor
