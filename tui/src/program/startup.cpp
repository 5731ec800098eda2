#include "program/startup.hpp"

#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "app/app.hpp"
#include "app/debug_log.hpp"
#include "app/diagnostics_file.hpp"
#include "program/main_loop.hpp"
#include "console/crash_handler.hpp"
#include "console/stop_handler.hpp"
#include "velquor/settings/config_file.hpp"
#include "velquor/text_escape.hpp"

namespace velquor {
namespace {

struct Cli {
    std::optional<std::string> config;
    std::optional<std::string> debug_log;
};

}  // namespace

void migrate_credentials(Config& config, const std::optional<std::string>& path, CredentialStore& store) {
    auto username = std::exchange(config.broker.username, std::nullopt);
    auto password = std::exchange(config.broker.password, std::nullopt);
    if (!username || !password || username->empty() || password->empty()) return;
    if (!save_credentials(store, *username, *password)) return;
    (void)save_config(config, path);
}

int run_main(int argc, char** argv) {
    // The broker password passes through this process: no core image of it,
    // and no tracing by other users.
    (void)::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);

    CLI::App cli{"Tarnvik Trader TUI", "velquor-tui"};
    Cli args;
    cli.add_option("-c,--config", args.config, "Path to config file")->option_text("CONFIG");
    cli.add_option("--debug-log", args.debug_log, "Write debug logs to this file (overrides config tui.debug_log)")
        ->option_text("DEBUG_LOG");
    cli.set_version_flag("-V,--version", std::string("velquor-tui ") + VELQUOR_VERSION_TEXT);
    try {
        cli.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return cli.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return cli.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return cli.exit(e);
    } catch (const CLI::ParseError& e) {
        // The message quotes the argument it refused, whatever that holds.
        std::ostringstream message;
        (void)cli.exit(e, std::cout, message);
        const std::string text = visible_text(message.str());
        std::fwrite(text.data(), 1, text.size(), stderr);
        return 2;
    }

    auto loaded = load_config(args.config);
    if (!loaded) {
        // The message echoes a line of the file and names the path as given:
        // show all of it, and nothing in it that the terminal would act on.
        const std::string text = "Config error: " + visible_text(loaded.error().display()) + "\n";
        std::fwrite(text.data(), 1, text.size(), stderr);
        return 1;
    }
    Config config = std::move(*loaded);

    auto credentials = std::make_shared<SecretServiceStore>();
    migrate_credentials(config, args.config, *credentials);

    if (args.debug_log)
        open_debug_log(*args.debug_log);
    else if (config.tui.debug_log)
        open_debug_log(*config.tui.debug_log);

    console::install_crash_handler();
    console::install_stop_handler();

    App app = make_app(std::move(config), std::move(credentials));
    // The configuration screen saves back into the file just loaded.
    if (args.config)
        app.config_path = args.config;
    else if (auto path = default_config_path())
        app.config_path = std::move(*path);
    // Lines written to the terminal under the UI would scroll its screen.
    std::optional<DiagnosticsFile> diagnostics;
    if (::isatty(STDERR_FILENO)) diagnostics.emplace(default_diagnostics_path());
    auto result = run_app(app);
    diagnostics.reset();
    if (!result) {
        const std::string text = "TUI error: " + visible_text(result.error()) + "\n";
        std::fwrite(text.data(), 1, text.size(), stderr);
        return 1;
    }
    return 0;
}

}  // namespace velquor
