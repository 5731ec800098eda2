/*
 * Paints one frame. The main screen is drawn first, and the overlay for the current mode is then
 * drawn over it.
 */
#include "render/draw_ui.hpp"

#include "render/account_popup_overlay.hpp"
#include "render/config_overlay.hpp"
#include "render/main_screen.hpp"
#include "render/order_entry_overlay.hpp"

namespace velquor {

void draw_ui(ui::Frame& frame, App& app) {
    render::draw_main_screen(frame, app);
    switch (app.mode) {
        // The main mode has no overlay; the main screen above is the whole frame.
        case UiMode::Main: break;
        case UiMode::OrderEntry: render::draw_order_entry(frame, app); break;
        case UiMode::AccountPopup: render::draw_account_popup(frame, app); break;
        case UiMode::Configuration: render::draw_config_screen(frame, app); break;
    }
}

}  // namespace velquor
