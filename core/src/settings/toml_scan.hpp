#pragma once
// A light scan of a TOML text, before and beside the real parser, for two
// things the parser cannot be asked: how deep the document nests (the parser
// and the tree it builds recurse once per level, so a key of tens of
// thousands of parts runs the stack out), and where the values of the
// `username` and `password` keys lie (so an error message that echoes a line
// never shows them). The scan never fails: on malformed text it keeps going
// as best it can and leaves the verdict on the syntax to the parser.

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace velquor {

// Deeper than this no sane config.toml goes; far below what the stack holds.
inline constexpr std::size_t max_toml_depth = 512;

struct TomlSpan {
    std::size_t begin = 0;  // byte offsets into the text, [begin, end)
    std::size_t end = 0;
};

struct TomlScan {
    // Byte offset of the key part or bracket that first goes past the depth.
    std::optional<std::size_t> too_deep_at;
    // Each value of a key whose last part is `username` or `password`, with
    // whatever else follows it up to the end of its line (top level) or up to
    // its separator (inside an inline table): a malformed value is masked
    // whole.
    std::vector<TomlSpan> secret_values;
};

TomlScan scan_toml(std::string_view text, std::size_t max_depth = max_toml_depth);

}  // namespace velquor
