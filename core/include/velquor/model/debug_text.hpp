#pragma once
// Value forms of the [state] diagnostic lines: quoted texts with escapes,
// None / Some(...) optionals, lists and maps.

#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "velquor/model/records.hpp"
#include "velquor/text_escape.hpp"  // debug_quoted

namespace velquor {

// None, or Some("text").
std::string debug_opt_text(const OptText& text);

// None, or Some(number) in the diagnostic number form.
std::string debug_opt_number(const OptF64& number);

// ["a", "b"]
std::string debug_text_list(const std::vector<std::string>& texts);

// {"k": "v", "m": {"a": "b"}} in the map's own iteration order.
template <class Map>
std::string debug_text_map(const Map& map) {
    std::string out = "{";
    bool first = true;
    for (const auto& [key, value] : map) {
        if (!first) out += ", ";
        first = false;
        out += debug_quoted(key);
        out += ": ";
        if constexpr (std::is_convertible_v<decltype(value), std::string_view>)
            out += debug_quoted(value);
        else
            out += debug_text_map(value);
    }
    out += '}';
    return out;
}

}  // namespace velquor
