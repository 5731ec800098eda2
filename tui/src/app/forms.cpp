/*
 * Gives the display names of the order-form choices and fills the configuration form from the
 * loaded settings and the credential store.
 */
#include "app/forms.hpp"

namespace velquor {

// Any side other than Buy reads "SELL"; the kind and time-in-force names below follow the same
// two-way pattern.
const char* side_text(OrderSide s) { return s == OrderSide::Buy ? "BUY" : "SELL"; }
const char* kind_text(OrderKind k) { return k == OrderKind::Limit ? "LIMIT" : "MARKET"; }
const char* tif_text(OrderTif t) { return t == OrderTif::Day ? "DAY" : "GTC"; }

ConfigForm config_form_from_config(const Config& config, CredentialStore& store) {
    ConfigForm form;
    // When loading fails, the user name and password keep their empty defaults.
    if (auto creds = load_credentials(store)) {
        form.username = std::move(creds->username);
        form.password = std::move(creds->password);
    }
    form.url = config.broker.base_url;
    form.gateway = config.broker.gateway_address.value_or("");
    // An unset client id leaves the field empty, and a negative one keeps its "-".
    if (config.broker.client_id) form.client_id = std::to_string(*config.broker.client_id);
    form.account = config.account.id.value_or("");
    form.debug_log = config.tui.debug_log.value_or("");
    form.broker = config.broker.broker_type;
    form.allow_live = config.account.allow_live;
    return form;
}

}  // namespace velquor
