#pragma once
// Small readings of answer bodies shared by the operations.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace velquor {

// At most the first `count` characters (code points) of valid UTF-8 text.
std::string_view first_chars(std::string_view text, std::size_t count);

// The whole text as one JSON value; nothing when it is not JSON.
std::optional<nlohmann::json> json_of(std::string_view text);

// The top-level member `key` when the value is an object holding a string
// there.
std::optional<std::string> string_member(const nlohmann::json& value, const char* key);

}  // namespace velquor
