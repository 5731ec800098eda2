#pragma once
// Hands one console key event to the screen that has the keyboard.

#include "app/app.hpp"
#include "console/key_event.hpp"

namespace velquor {

// Only presses count; repeats and releases are dropped. True when the
// trader quits ("q" on the main screen, Ctrl+C on any). A character pressed
// with Ctrl is never taken for the plain character on any screen.
bool handle_key(App& app, const console::KeyEvent& key);

}  // namespace velquor
