#pragma once
// The configuration screen: edit the broker settings and save them to
// config.toml and the credential store.

#include <cstdint>
#include <optional>
#include <string_view>

#include "app/app.hpp"
#include "console/key_event.hpp"

namespace velquor {

// One key press while the screen is shown; modifiers count only for Tab.
void handle_config_key(App& app, const console::KeyEvent& key);

// Flips the broker type or allow_live when one of them has the focus.
void toggle_config_field(App& app);

// Focus after Tab (forwards) or Shift+Tab; the broker fields are skipped
// that the chosen broker type does not use.
ConfigField next_config_field(ConfigField from, BrokerType broker);
ConfigField previous_config_field(ConfigField from, BrokerType broker);

// A signed 32-bit decimal with an optional leading "+" or "-"; nothing for
// anything else or a value out of range.
std::optional<std::int32_t> parse_client_id(std::string_view text);

}  // namespace velquor
