// The credential store against a real gnome-keyring-daemon (the test runs
// inside scripts/with-keyring.sh, which gives it a private, unlocked one).

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <thread>
#include <string>

#include <gtest/gtest.h>

#include "settings/settings_fixture.hpp"
#include "velquor/settings/config_file.hpp"
#include "velquor/settings/credentials.hpp"

namespace velquor {
namespace {

// Runs a shell command in the test's session and returns its standard output.
std::string run(const std::string& command) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return out;
    char buf[256];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    ::pclose(p);
    return out;
}

class RealStore : public ::testing::Test {
protected:
    void SetUp() override {
        // Tests share one keyring when the whole binary runs at once.
        for (auto entry : {username_entry, password_entry}) {
            auto removed = store.remove(entry);
            if (!removed) {
                ASSERT_EQ(removed.error().kind(), CredentialError::Kind::NoEntry) << removed.error().display();
            }
        }
    }

    SecretServiceStore store;
};

TEST_F(RealStore, LoadReportsWhatIsMissing) {
    auto nothing = load_credentials(store);
    ASSERT_FALSE(nothing.has_value());
    EXPECT_EQ(nothing.error().display(),
              "config error: Failed to load credentials: No matching entry found in secure storage \u2014 No "
              "credentials saved. Open Settings and enter your broker username/password.");

    ASSERT_TRUE(store.set(username_entry, "trader").has_value());
    auto no_password = load_credentials(store);
    ASSERT_FALSE(no_password.has_value());
    EXPECT_EQ(no_password.error().display(),
              "config error: Failed to load password from keyring: No matching entry found in secure storage");
}

TEST_F(RealStore, SavedTextsComeBackExactly) {
    struct Case {
        std::string username, password;
    };
    const Case cases[] = {
        {"trader", "s3cret pass"},
        {"", ""},  // stored as given, empty included
        {"tr\xc3\xa4" "der", "p\xc3\xa4ss \xe2\x82\xac \"'\\\n"},
    };
    for (const auto& c : cases) {  // each save replaces the last one
        auto saved = save_credentials(store, c.username, c.password);
        ASSERT_TRUE(saved.has_value()) << saved.error().display();
        auto loaded = load_credentials(store);
        ASSERT_TRUE(loaded.has_value()) << loaded.error().display();
        EXPECT_EQ(loaded->username, c.username);
        EXPECT_EQ(loaded->password, c.password);
    }
    // Other Secret Service tools find the entries by the usual attributes.
    ASSERT_TRUE(save_credentials(store, "trader", "s3cret").has_value());
    EXPECT_EQ(run("secret-tool lookup service velquor username password"), "s3cret");
    EXPECT_EQ(run("secret-tool search --all service velquor username username 2>/dev/null | grep -c '^label = velquor-tui username$'"),
              "1\n");
}

TEST_F(RealStore, StoreOutcomesOtherThanSuccess) {
    // A secret that is not text, written by some other program.
    ASSERT_TRUE(store.set(username_entry, "trader").has_value());
    ASSERT_TRUE(store.set(password_entry, "\xff\xfe").has_value());
    auto bad = load_credentials(store);
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().display(), "config error: Failed to load password from keyring: Data is not UTF-8 encoded");

    // A second item with the same service and entry name, stored elsewhere.
    run("printf other | secret-tool store --label='other tool' service velquor username username note x");
    auto twice = load_credentials(store);
    ASSERT_FALSE(twice.has_value());
    EXPECT_EQ(twice.error().display(),
              "config error: Failed to load credentials: Entry is matched by 2 credentials: [\"other tool\", "
              "\"velquor-tui username\"] \u2014 Check that your OS keyring service is running.");
    auto save = save_credentials(store, "x", "y");
    ASSERT_FALSE(save.has_value());
    EXPECT_EQ(save.error().display(),
              "config error: Failed to save username to keyring: Entry is matched by 2 credentials: [\"other "
              "tool\", \"velquor-tui username\"]");
}

// True once the process is stopped (state T in /proc), within a generous wait.
bool wait_until_stopped(pid_t pid) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const auto paren = text.rfind(')');
        if (paren != std::string::npos && paren + 2 < text.size() && text[paren + 2] == 'T') return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// A keyring daemon that is stopped: the bus still answers, the keyring never
// does. Each call gives up after the answer time-out instead of the bus's
// 25 s, and reports no storage access; once the daemon runs again, so does
// the store.
TEST_F(RealStore, FrozenDaemonIsNoStorageAccessThenRecovers) {
    const std::string reply =
        run("dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
            "org.freedesktop.DBus.GetConnectionUnixProcessID string:org.freedesktop.secrets");
    const auto at = reply.find("uint32 ");
    ASSERT_NE(at, std::string::npos) << reply;
    const pid_t daemon = static_cast<pid_t>(std::stol(reply.substr(at + 7)));
    struct Resume {
        pid_t pid;
        ~Resume() { ::kill(pid, SIGCONT); }
    } resume{daemon};
    ASSERT_EQ(::kill(daemon, SIGSTOP), 0);
    ASSERT_TRUE(wait_until_stopped(daemon));

    SecretServiceStore quick(std::string(credential_service),
                             SecretServiceTimings{std::chrono::milliseconds(300), std::chrono::milliseconds(300)});
    auto loaded = load_credentials(quick);
    auto saved = save_credentials(quick, "intruder", "x");
    ::kill(daemon, SIGCONT);

    const std::string silent =
        "Couldn't access platform secure storage: the Secret Service did not answer within 300 ms";
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(loaded.error().display(),
              "config error: Failed to load credentials: " + silent +
                  " \u2014 No credential store back-end is available: the desktop secret-service daemon "
                  "(gnome-keyring-daemon) must be running with its Secret Service component, and unlocked.");
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error().display(), "config error: Failed to save username to keyring: " + silent);

    ASSERT_TRUE(save_credentials(store, "trader", "pw").has_value());
    auto again = load_credentials(store);
    ASSERT_TRUE(again.has_value()) << again.error().display();
    EXPECT_EQ(again->username, "trader");
    EXPECT_EQ(again->password, "pw");
}

// The start-up's move of plain-text credentials: into the store, then out of
// the file.
TEST_F(RealStore, PlainTextCredentialsMoveOutOfTheFile) {
    test::TempDir dir;
    const std::string path = dir.file("config.toml");
    test::write_text(path, "[broker]\nbase_url = \"u\"\nusername = \"trader\"\npassword = \"hunter2\"\n");

    auto config = load_config(path);
    ASSERT_TRUE(config.has_value()) << config.error().display();
    ASSERT_TRUE(save_credentials(store, *config->broker.username, *config->broker.password).has_value());
    ASSERT_TRUE(save_config(*config, path).has_value());

    const std::string text = test::read_text(path);
    EXPECT_EQ(text.find("trader"), std::string::npos) << text;
    EXPECT_EQ(text.find("hunter2"), std::string::npos) << text;
    auto loaded = load_credentials(store);
    ASSERT_TRUE(loaded.has_value()) << loaded.error().display();
    EXPECT_EQ(loaded->username, "trader");
    EXPECT_EQ(loaded->password, "hunter2");
}

}  // namespace
}  // namespace velquor
