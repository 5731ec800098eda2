#pragma once
// An envelope whose body is still text: the frame parser reads the common
// kinds straight from it and parses a generic value only when it must.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "velquor/dxtrade/push/ws_envelope.hpp"

namespace velquor {

struct EnvelopeText {
    std::string type;
    nlohmann::json accountId;  // null when missing
    std::string_view body;     // one well-formed JSON value; empty when missing
};

// The rules of read_ws_envelope; the body view points into `text`.
std::optional<EnvelopeText> read_envelope_text(std::string_view text);

// The envelope with its body parsed (repeated keys keep their last value).
WsEnvelope envelope_value(EnvelopeText&& envelope);

}  // namespace velquor

#include "velquor/dxtrade/push/push_event.hpp"

namespace velquor {

// decode_push_message of the envelope: the common bulky kinds are read
// straight from the body's text; whenever that does not succeed (a repeated
// key included) the body is parsed and decoded as a value, so the outcome is
// always the one decode_push_message gives.
PushEvent decode_envelope_text(EnvelopeText&& envelope);

}  // namespace velquor
