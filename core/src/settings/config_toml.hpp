#pragma once
// TOML text <-> Config, without any file access.

#include <string>
#include <string_view>

#include "velquor/expected.hpp"
#include "velquor/settings/config.hpp"

namespace velquor {

// On failure: the reader's error text, with the line, column and the offending
// line when the position is known; every line ends with a line break.
Expected<Config, std::string> read_config_text(std::string_view text);

// The whole file as save_config writes it; on failure the writer's reason.
Expected<std::string, std::string> config_file_text(const Config& config);

}  // namespace velquor
