#include "keys/account_popup.hpp"

#include <fmt/format.h>

#include "app/debug_log.hpp"
#include "app/session.hpp"

namespace velquor {
namespace {

void switch_to_highlighted(App& app) {
    const auto& accounts = app.state.account_list;
    if (!app.broker || app.popup_index >= accounts.size()) return;
    // A lost connection shows a screen that no longer follows the broker:
    // a switch now would leave the old account's rows under the new name.
    if (app.connection_lost) {
        app.status = "Connection lost — press d, then c to reconnect";
        return;
    }
    const Account account = accounts[app.popup_index];
    if (!app.config.account.allow_live && !account.is_paper()) {
        app.status = fmt::format("Blocked: {} is a live account (enable allow_live to trade live)", account.id);
        return;
    }
    // The account on screen: nothing to wait for once the broker agrees.
    const bool shown = current_account_id(app.state) == account.id;
    if (auto switched = app.broker->switch_account(account.id); switched) {
        // The old account's orders must not linger under the new one.
        start_account_switch(app, account.id);
        app.status = shown ? fmt::format("Switched to {}", account.id) : fmt::format("Switching to {}", account.id);
        const auto [from, to] = order_history_window();
        if (auto requested = app.broker->request_order_history(from, to); !requested)
            debug_log_line("request_order_history after switch failed: {}", requested.error().display());
    } else if (switched.error().outcome_unknown()) {
        // The request reached the server and its answer failed: the server
        // may have switched while the broker still names the old account.
        // The trading keys compare the two; a reconnect puts them in step.
        // The way on comes first, the server's reason after it.
        app.status = fmt::format(
            "Switch to {} failed — the server may have switched; press d, then c to reconnect ({})", account.id,
            switched.error().display());
    } else {
        app.status = fmt::format("Switch error: {}", switched.error().display());
    }
    app.mode = UiMode::Main;
}

}  // namespace

void handle_popup_key(App& app, const console::KeyEvent& key) {
    using console::Key;
    const std::size_t n = app.state.account_list.size();
    // Ctrl+Q or Ctrl+J is not the letter.
    const bool is_char = key.code.key == Key::Char && !key.mods.contains(console::Modifiers::CONTROL);
    if (key.code.key == Key::Esc || (is_char && key.code.ch == U'q')) {
        app.mode = UiMode::Main;
    } else if (key.code.key == Key::Down || (is_char && key.code.ch == U'j')) {
        if (n > 0) app.popup_index = (app.popup_index + 1) % n;
    } else if (key.code.key == Key::Up || (is_char && key.code.ch == U'k')) {
        if (n > 0) app.popup_index = app.popup_index == 0 ? n - 1 : app.popup_index - 1;
    } else if (key.code.key == Key::Enter) {
        switch_to_highlighted(app);
    }
}

}  // namespace velquor
