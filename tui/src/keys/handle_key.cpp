#include "keys/handle_key.hpp"

#include "keys/account_popup.hpp"
#include "keys/config_screen.hpp"
#include "keys/main_keys.hpp"
#include "keys/order_entry.hpp"

namespace velquor {

bool handle_key(App& app, const console::KeyEvent& key) {
    if (key.kind != console::KeyKind::Press) return false;
    // Raw mode turns Ctrl+C into a key instead of a signal: it quits from
    // every screen, as a console program's users expect.
    if (key.code.is_char(U'c') && key.mods == console::Modifiers::CONTROL) return true;
    switch (app.mode) {
        case UiMode::Main: return handle_main_key(app, key);
        case UiMode::OrderEntry: handle_order_entry_key(app, key); return false;
        case UiMode::AccountPopup: handle_popup_key(app, key); return false;
        case UiMode::Configuration: handle_config_key(app, key); return false;
    }
    return false;
}

}  // namespace velquor
