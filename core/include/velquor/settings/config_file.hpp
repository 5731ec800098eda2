#pragma once
// config.toml: where it lives, loading it into a Config and saving one back.
// Every failure is a BrokerError of kind Config.

#include <optional>
#include <string>

#include "velquor/broker_error.hpp"
#include "velquor/settings/config.hpp"

namespace velquor {

// $APPDATA/velquor/config.toml when APPDATA is set (an empty value gives the
// relative velquor/config.toml); otherwise $XDG_CONFIG_HOME/velquor/config.toml,
// else $HOME/.config/velquor/config.toml.
Result<std::string> default_config_path();
inline Result<std::string> config_path() { return default_config_path(); }

// Reads `path` as given (an empty text is kept and fails), or the default path
// when none is given.
Result<Config> load_config(const std::optional<std::string>& path = std::nullopt);

// Writes the whole file anew: comments, unknown keys and the plain-text
// username/password are gone afterwards. An absent or empty path selects the
// default path. The old file stays intact until the new one is complete,
// except in a folder where no new file can be made: the file is then
// rewritten in place.
Result<void> save_config(const Config& config, const std::optional<std::string>& path = std::nullopt);

}  // namespace velquor
