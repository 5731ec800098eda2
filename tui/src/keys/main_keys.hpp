#pragma once
// The main screen's keys: table selection and focus, the other screens,
// connect and disconnect, refresh, cancel and close; every other key goes
// to the hotkeys.

#include "app/app.hpp"
#include "console/key_event.hpp"

namespace velquor {

// One key press on the main screen; true when the trader quits ("q").
bool handle_main_key(App& app, const console::KeyEvent& key);

}  // namespace velquor
