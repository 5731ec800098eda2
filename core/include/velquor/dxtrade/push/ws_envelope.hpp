#pragma once
// WsEnvelope: one DXtrade push message as it comes out of a frame: its kind,
// the account it concerns and the kind's payload.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace velquor {

struct WsEnvelope {
    std::string type;
    nlohmann::json accountId;  // null when the message carried none
    nlohmann::json body;       // null when the message carried none

    bool operator==(const WsEnvelope&) const = default;
};

// One message text as an envelope: {"type": ..., "accountId": ..., "body":
// ...} with the keys in any order and other keys skipped, or [type,
// accountId, body] with the last two optional; white space around it.
// Nothing when the text is not one: not JSON, text after the value, a
// "type" that is missing or not a string, one of the three keys twice, an
// empty array or one of more than three elements, any other JSON value.
std::optional<WsEnvelope> read_ws_envelope(std::string_view text);

}  // namespace velquor
