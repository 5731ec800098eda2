/*
 * Builds the App as the program starts it, with the connection-thread starter and a journal
 * starter that opens the default journal path on each call.
 */
#include "app/app.hpp"

#include "app/connection_thread.hpp"
#include "journal/journal_path.hpp"

namespace velquor {

App make_app(Config config, std::shared_ptr<CredentialStore> credentials) {
    App app;
    app.refresh_ms = config.tui.refresh_ms;
    // Runs before the moves below, because it still reads both config and *credentials.
    app.config_form = config_form_from_config(config, *credentials);
    app.config = std::move(config);
    app.credentials = std::move(credentials);
    app.start_connect = thread_connect_starter();
    app.start_journal = [] { return start_order_logger(default_journal_path()); };
    return app;
}

// Needs both a live broker handle and the name "ibkr".
bool connected_to_ibkr(const App& app) { return app.broker && app.broker_name == "ibkr"; }

}  // namespace velquor
