#pragma once
// The real program against a DXtrade stand-in, with its credentials in a
// private keyring.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "program.hpp"

namespace velquor::e2e {

inline const std::string kWithKeyring = std::string(VELQUOR_SOURCE_DIR) + "/scripts/with-keyring.sh";
inline const std::string kUser = "e2e-trader";
inline const std::string kPassword = "Pw-7f3k9-Q!x";

// `run` in a private keyring session under `dir`/keyring that holds `user`
// and `password`: the keyring script's inner half in a session bus of our
// own (its outer half runs the command under timeout(1), in a background
// process group, where the first read of the terminal would stop the program).
inline std::string keyring_session(const std::filesystem::path& dir, const std::string& user,
                                   const std::string& password, const std::string& run) {
    // secret-tool reads each secret from its standard input.
    const std::string store = "printf %s " + sh_quote(user) +
                              " | secret-tool store --label=velquor service velquor username username && printf %s " +
                              sh_quote(password) +
                              " | secret-tool store --label=velquor service velquor username password";
    const auto keyring = dir / "keyring";
    std::string env = "env -u DISPLAY -u WAYLAND_DISPLAY -u GNOME_KEYRING_CONTROL -u SSH_AUTH_SOCK";
    env += " VELQUOR_KEYRING_SESSION=" + sh_quote(keyring.string());
    for (const auto& [name, sub] : {std::pair{"HOME", "home"}, {"XDG_DATA_HOME", "data"}, {"XDG_CONFIG_HOME", "config"},
                                    {"XDG_CACHE_HOME", "cache"}, {"XDG_RUNTIME_DIR", "runtime"}}) {
        std::filesystem::create_directories(keyring / sub);
        env += std::string(" ") + name + "=" + sh_quote((keyring / sub).string());
    }
    std::filesystem::permissions(keyring / "runtime", std::filesystem::perms::owner_all);
    return env + " dbus-run-session -- " + sh_quote(kWithKeyring) + " sh -c " + sh_quote(store + " && " + run);
}

// The program inside a private keyring session that holds the credentials;
// standard error goes to a file so the screen stays readable, unless the test
// wants it on the terminal as `make run` has it.
struct DxProgram : ProgramInTmux {
    struct Options {
        bool stderr_to_file = true;
        bool allow_live = false;
        // The pane; a trader's smallest terminal is 80x24.
        int width = 120;
        int height = 40;
        // `[tui] refresh_ms`; 0 leaves the default.
        int refresh_ms = 0;
        // Appended to the configuration, e.g. "[[hotkeys]]" tables.
        std::string more_config = "";
        // More environment settings for the program, NAME=value each.
        std::vector<std::string> env = {};
    };

    explicit DxProgram(const std::string& base_url, bool stderr_to_file = true)
        : DxProgram(base_url, Options{.stderr_to_file = stderr_to_file}) {}

    DxProgram(const std::string& base_url, const Options& options) {
        const std::string config = "[broker]\nbroker_type = \"dxtrade\"\nbase_url = \"" + base_url +
                                   "/\"\n\n[account]\nid = \"D1\"\n" +
                                   (options.allow_live ? "allow_live = true\n" : "") + "\n[tui]\ndebug_log = \"" +
                                   (dir() / "debug.log").string() + "\"\n" +
                                   (options.refresh_ms ? "refresh_ms = " + std::to_string(options.refresh_ms) + "\n" : "") +
                                   options.more_config;
        start(config, {.width = options.width,
                       .height = options.height,
                       .stderr_to_file = options.stderr_to_file,
                       .wrap = [this](const std::string& run) { return in_keyring(run); },
                       .env = options.env});
    }

    std::string in_keyring(const std::string& run) const { return keyring_session(dir(), kUser, kPassword, run); }

    // Presses "c" on the start screen and waits for the connect; the keyring
    // session's start-up can take a while on a loaded machine.
    ::testing::AssertionResult connect() {
        if (!tmux->wait_for("DISCONNECTED", std::chrono::seconds(60)))
            return ::testing::AssertionFailure() << tmux->capture();
        tmux->send_keys({"c"});
        if (!tmux->wait_for("Connected to dxtrade", std::chrono::seconds(60)))
            return ::testing::AssertionFailure() << tmux->capture() << stderr_text();
        return ::testing::AssertionSuccess();
    }

    // Every file the program left, with its bytes.
    std::vector<std::pair<std::string, std::string>> files() const {
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir())) {
            if (e.path().string().starts_with((dir() / "keyring").string())) continue;  // the keyring's own store
            if (e.is_regular_file()) out.emplace_back(e.path().string(), file_text(e.path()));
        }
        return out;
    }
};

}  // namespace velquor::e2e
