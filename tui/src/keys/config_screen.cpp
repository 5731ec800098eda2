/*
 * Handles key presses on the configuration form. The focus moves through a cycle of fields that
 * depends on the chosen broker type. Typed characters go into the focused text field, and the
 * broker type and allow_live flip in place. Enter validates the form, stores the dxtrade
 * credentials in the keyring, copies the fields into app.config and writes the file. Any failure
 * leaves the form open with its error text set.
 */
#include "keys/config_screen.hpp"

#include <charconv>
#include <string>

#include <fmt/format.h>

#include "app/debug_log.hpp"
#include "keys/text_edit.hpp"
#include "velquor/settings/config_file.hpp"

namespace velquor {
namespace {

using console::Key;
using console::KeyEvent;
using console::Modifiers;

// The field's text, or nothing for the two toggles.
std::string* text_of(ConfigForm& form) {
    switch (form.focus) {
        case ConfigField::Url: return &form.url;
        case ConfigField::Username: return &form.username;
        case ConfigField::Password: return &form.password;
        case ConfigField::Gateway: return &form.gateway;
        case ConfigField::ClientId: return &form.client_id;
        case ConfigField::Account: return &form.account;
        case ConfigField::DebugLog: return &form.debug_log;
        case ConfigField::Broker:
        case ConfigField::AllowLive: return nullptr;
    }
    return nullptr;
}

// Keys typed while a toggle has the focus are dropped. The client id field accepts digits only, so
// "4x2" typed key by key becomes "42".
void type_into_config(ConfigForm& form, char32_t c) {
    std::string* text = text_of(form);
    if (!text) {
        return;
    }
    if (form.focus == ConfigField::ClientId && !(c >= U'0' && c <= U'9')) return;
    keys::append_char(*text, c);
}

// An empty field is stored as no value rather than as an empty string.
std::optional<std::string> non_empty(std::string_view text) {
    if (text.empty()) return std::nullopt;
    return std::string(text);
}

// A complaint goes into the form's error text and leaves the screen open.
void save(App& app) {
    ConfigForm& form = app.config_form;
    // Every text field is trimmed before it is checked, so an address of only spaces counts as
    // missing.
    const std::string url(keys::trim(form.url));
    const std::string gateway(keys::trim(form.gateway));
    const std::string client_id(keys::trim(form.client_id));
    const std::string account(keys::trim(form.account));
    const std::string debug_log(keys::trim(form.debug_log));
    Config& config = app.config;

    // Each check that fails returns before app.config is touched. The fields of the other broker
    // are cleared, so the saved config names only one back-end.
    if (form.broker == BrokerType::ibkr) {
        if (gateway.empty()) {
            form.error = "Gateway address is required";
            return;
        }
        config.broker.broker_type = BrokerType::ibkr;
        config.broker.gateway_address = gateway;
        config.broker.client_id = parse_client_id(client_id);
        config.broker.base_url.clear();
    } else {
        if (url.empty()) {
            form.error = "URL is required";
            return;
        }
        // The keyring write comes before any config change, so a keyring error leaves both the
        // config and the file untouched.
        if (auto stored = save_credentials(*app.credentials, form.username, form.password); !stored) {
            form.error = fmt::format("Keyring error: {}", stored.error().display());
            return;
        }
        config.broker.broker_type = BrokerType::dxtrade;
        config.broker.base_url = url;
        config.broker.gateway_address.reset();
        config.broker.client_id.reset();
    }

    config.account.id = non_empty(account);
    config.account.allow_live = form.allow_live;
    config.tui.debug_log = non_empty(debug_log);
    // A non-empty debug log path is opened at once rather than at the next start.
    if (!debug_log.empty()) open_debug_log(debug_log);

    // Back into the file the program was started with, so the edits are
    // there at the next start with the same options.
    std::string path;
    // An empty path given at start counts as none and falls through to the default location.
    if (app.config_path && !app.config_path->empty()) {
        path = *app.config_path;
    } else if (auto default_path = default_config_path()) {
        path = std::move(*default_path);
    } else {
        form.error = fmt::format("Save error: {}", default_path.error().display());
        return;
    }
    if (auto saved = save_config(config, path); !saved) {
        form.error = fmt::format("Save error: {}", saved.error().display());
        return;
    }
    app.mode = UiMode::Main;
    // The reconnect hint appears only while a broker session exists, because the running session
    // keeps its old settings.
    app.status = fmt::format("Config saved to {}{}", path, app.broker ? " — reconnect to apply" : "");
}

}  // namespace

// For ibkr the cycle is Broker, Gateway, ClientId, Account, AllowLive, DebugLog and back to
// Broker. For dxtrade, Url, Username and Password take the place of Gateway and ClientId.
ConfigField next_config_field(ConfigField from, BrokerType broker) {
    switch (from) {
        case ConfigField::Broker: return broker == BrokerType::ibkr ? ConfigField::Gateway : ConfigField::Url;
        case ConfigField::Url: return ConfigField::Username;
        case ConfigField::Username: return ConfigField::Password;
        case ConfigField::Password: return ConfigField::Account;
        case ConfigField::Gateway: return ConfigField::ClientId;
        case ConfigField::ClientId: return ConfigField::Account;
        case ConfigField::Account: return ConfigField::AllowLive;
        case ConfigField::AllowLive: return ConfigField::DebugLog;
        case ConfigField::DebugLog: return ConfigField::Broker;
    }
    // This is reached only for a value outside the enum.
    return ConfigField::Broker;
}

ConfigField previous_config_field(ConfigField from, BrokerType broker) {
    switch (from) {
        case ConfigField::Broker: return ConfigField::DebugLog;
        case ConfigField::Url: return ConfigField::Broker;
        case ConfigField::Username: return ConfigField::Url;
        case ConfigField::Password: return ConfigField::Username;
        case ConfigField::Gateway: return ConfigField::Broker;
        case ConfigField::ClientId: return ConfigField::Gateway;
        // Account is the single field whose predecessor depends on the broker, because the two
        // broker branches rejoin there.
        case ConfigField::Account: return broker == BrokerType::ibkr ? ConfigField::ClientId : ConfigField::Password;
        case ConfigField::AllowLive: return ConfigField::Account;
        case ConfigField::DebugLog: return ConfigField::AllowLive;
    }
    return ConfigField::Broker;
}

// from_chars accepts a leading '-' but not '+', so a '+' is removed by hand. As a result "+42"
// gives 42, while "+-5" and "+" give nothing.
std::optional<std::int32_t> parse_client_id(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') return std::nullopt;  // one sign only
    }
    std::int32_t value = 0;
    const auto res = std::from_chars(text.data(), text.data() + text.size(), value);
    // Trailing characters are refused, so "42x" gives nothing, and so does "3000000000", which is
    // out of range.
    if (res.ec != std::errc() || res.ptr != text.data() + text.size()) return std::nullopt;
    return value;
}

void toggle_config_field(App& app) {
    ConfigForm& form = app.config_form;
    if (form.focus == ConfigField::Broker)
        form.broker = form.broker == BrokerType::ibkr ? BrokerType::dxtrade : BrokerType::ibkr;
    else if (form.focus == ConfigField::AllowLive)
        form.allow_live = !form.allow_live;
}

// Enter saves the form whatever field has the focus. Esc leaves without saving, but the form keeps
// its edits.
void handle_config_key(App& app, const KeyEvent& key) {
    ConfigForm& form = app.config_form;
    switch (key.code.key) {
        case Key::Esc:
            app.mode = UiMode::Main;
            return;
        case Key::Enter:
            save(app);
            return;
        case Key::Tab:
        case Key::BackTab: {
            // Shift+Tab arrives either as BackTab or as Tab with SHIFT, and both move backwards.
            // Any move clears the last error.
            const bool backwards = key.code.key == Key::BackTab || key.mods.contains(Modifiers::SHIFT);
            form.focus = backwards ? previous_config_field(form.focus, form.broker)
                                   : next_config_field(form.focus, form.broker);
            form.error.clear();
            return;
        }
        // Toggling does nothing unless the broker or allow_live field has the focus.
        case Key::Left:
        case Key::Right:
            toggle_config_field(app);
            return;
        case Key::Char:
            if (key.mods.contains(Modifiers::CONTROL)) return;  // Ctrl+letter types nothing
            // A space flips a toggle field and is typed into a text field.
            if (key.code.ch == U' ' && (form.focus == ConfigField::Broker || form.focus == ConfigField::AllowLive))
                toggle_config_field(app);
            else
                type_into_config(form, key.code.ch);
            return;
        case Key::Backspace:
            if (std::string* text = text_of(form)) keys::pop_char(*text);
            return;
        default:
            return;
    }
}

}  // namespace velquor
