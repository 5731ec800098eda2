#pragma once
// Value forms of the [state] diagnostic lines: quoted texts with escapes,
// None / Some(...) optionals, lists and maps.

#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "velquor/model/records.hpp"

namespace velquor {

// "text" with \" \\ \n \r \t \0 escaped and other control characters as
// \u{hex}.
std::string debug_quoted(std::string_view text);

// `text` as it is, but control characters (C0, DEL and the C1 set) as
// \u{hex}, so a text from outside cannot act on a terminal or log.
void append_controls_escaped(std::string& out, std::string_view text);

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
