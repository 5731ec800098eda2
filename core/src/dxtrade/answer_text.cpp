/*
 * Small helpers over answer bodies. They cut text after a count of code points, parse a whole body
 * as JSON, and read a top-level string member.
 */
#include "answer_text.hpp"

#include "velquor/model/json_reader.hpp"

namespace velquor {

std::string_view first_chars(std::string_view text, std::size_t count) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        // Only lead bytes are counted, so the cut falls before character number `count`: "héllo"
        // with 2 gives "hé".
        if (seen++ == count) return text.substr(0, i);
    }
    return text;
}

std::optional<nlohmann::json> json_of(std::string_view text) {
    JsonReader reader(text);
    auto value = reader.read_value();
    if (!value || !reader.finish()) return std::nullopt;
    return std::move(*value);
}

std::optional<std::string> string_member(const nlohmann::json& value, const char* key) {
    if (!value.is_object()) return std::nullopt;
    auto it = value.find(key);
    if (it == value.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

}  // namespace velquor
