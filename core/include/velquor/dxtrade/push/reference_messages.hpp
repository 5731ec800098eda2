#pragma once
// The reference-data kinds of the DXtrade push channel: "INSTRUMENTS",
// "VEVE_DEFAULT_BROKERAGE_ROUTING" (the server's default order routes) and
// "USER_SETTINGS". They only read: nothing is filtered or filled in.

#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "velquor/model/broker_event.hpp"
#include "velquor/model/records.hpp"

namespace velquor {

// The instruments in body order, or nothing when the body is not an array
// of instruments.
std::optional<std::vector<Instrument>> decode_instruments_body(const nlohmann::json& body);
// The same from the body's text; nothing also for a key repeated inside an
// instrument (the caller then reads the parsed value).
std::optional<std::vector<Instrument>> decode_instruments_body_text(std::string_view body);

// {"defaultRoutes": {outer: {inner: "route"}}} or [{...}]: the map, or
// nothing when the body has another shape.
std::optional<RouteMap> decode_default_routes_body(const nlohmann::json& body);

// {"settings": {name: "text"}} or [{...}]: the map, or nothing.
std::optional<SettingsMap> decode_user_settings_body(const nlohmann::json& body);

}  // namespace velquor
