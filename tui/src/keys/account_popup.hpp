#pragma once
// The account popup: move the highlight over the broker's accounts and
// switch the session to the highlighted one.

#include "app/app.hpp"
#include "console/key_event.hpp"

namespace velquor {

// One key press while the popup is shown; modifiers are not looked at.
void handle_popup_key(App& app, const console::KeyEvent& key);

}  // namespace velquor
