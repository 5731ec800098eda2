/*
 * Decodes reference push bodies: instrument lists through the model's readers, and default routes
 * and user settings as maps of strings. A route or settings body is an object holding the named
 * key or a one-element array. Any value that is not a string inside makes the whole body fail.
 */
#include "velquor/dxtrade/push/reference_messages.hpp"

#include <utility>

#include "velquor/model/json_read.hpp"

namespace velquor {
namespace {

// The one member of a single-field body: `name` of an object (other members
// skipped), or the only element of an array.
const nlohmann::json* single_field(const nlohmann::json& body, const char* name) {
    // Other members of an object are ignored. An array of any size other than one gives null.
    if (body.is_object()) {
        const auto it = body.find(name);
        return it == body.end() ? nullptr : &*it;
    }
    if (body.is_array() && body.size() == 1) return &body[0];
    return nullptr;
}

// All or nothing: a single value that is not a string makes the whole map nullopt.
std::optional<SettingsMap> text_map(const nlohmann::json& object) {
    if (!object.is_object()) return std::nullopt;
    SettingsMap out;
    out.reserve(object.size());
    for (auto it = object.cbegin(); it != object.cend(); ++it) {
        if (!it->is_string()) return std::nullopt;
        out.emplace(it.key(), it->get<std::string>());
    }
    return out;
}

}  // namespace

std::optional<std::vector<Instrument>> decode_instruments_body(const nlohmann::json& body) {
    auto list = instruments_from_value(body);  // fails for anything but an array
    if (!list) return std::nullopt;
    return std::move(*list);
}

std::optional<std::vector<Instrument>> decode_instruments_body_text(std::string_view body) {
    auto list = instruments_from_text(body);
    if (!list) return std::nullopt;
    return std::move(*list);
}

// Each route must itself map to strings, so {"defaultRoutes":{"A":{"b":"c"}}} gives A → {b → c}.
std::optional<RouteMap> decode_default_routes_body(const nlohmann::json& body) {
    const nlohmann::json* routes = single_field(body, "defaultRoutes");
    if (!routes || !routes->is_object()) return std::nullopt;
    RouteMap out;
    out.reserve(routes->size());
    for (auto it = routes->cbegin(); it != routes->cend(); ++it) {
        auto inner = text_map(*it);
        if (!inner) return std::nullopt;
        out.emplace(it.key(), std::move(*inner));
    }
    return out;
}

std::optional<SettingsMap> decode_user_settings_body(const nlohmann::json& body) {
    const nlohmann::json* settings = single_field(body, "settings");
    if (!settings) return std::nullopt;
    return text_map(*settings);
}

}  // namespace velquor
