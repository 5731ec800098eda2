// The messages of load_credentials and save_credentials for each outcome of
// the store, with the in-memory store standing in for the real one.

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "settings_fixture.hpp"
#include "velquor/settings/credentials.hpp"

extern char** environ;

namespace velquor {
namespace {

const std::string no_entry_hint = "No credentials saved. Open Settings and enter your broker username/password.";
const std::string no_access_hint =
    "No credential store back-end is available: the desktop secret-service daemon (gnome-keyring-daemon) must be "
    "running with its Secret Service component, and unlocked.";

struct LoadCase {
    const char* name;
    std::optional<std::string> username, password;
    std::optional<CredentialError> username_failure;
    std::string expected;  // the error shown, or "user|pass" when loaded
};

TEST(LoadCredentials, MessagePerOutcome) {
    const LoadCase cases[] = {
        {"nothing stored", std::nullopt, std::nullopt, std::nullopt,
         "config error: Failed to load credentials: No matching entry found in secure storage \u2014 " +
             no_entry_hint},
        {"username only", "trader", std::nullopt, std::nullopt,
         "config error: Failed to load password from keyring: No matching entry found in secure storage"},
        {"store unreachable", "trader", "pw", CredentialError::no_storage_access("no bus"),
         "config error: Failed to load credentials: Couldn't access platform secure storage: no bus \u2014 " +
             no_access_hint},
        {"store broken", "trader", "pw", CredentialError::platform_failure("boom"),
         "config error: Failed to load credentials: Platform secure storage failure: boom \u2014 Check that your OS "
         "keyring service is running."},
        {"both stored", "trader", "pw", std::nullopt, "trader|pw"},
        {"empty texts come back as they are", "", "", std::nullopt, "|"},
    };
    for (const auto& c : cases) {
        MemoryCredentialStore store;
        if (c.username) {
            ASSERT_TRUE(store.set(username_entry, *c.username).has_value());
        }
        if (c.password) {
            ASSERT_TRUE(store.set(password_entry, *c.password).has_value());
        }
        if (c.username_failure) store.fail_entry(username_entry, *c.username_failure);
        auto loaded = load_credentials(store);
        const std::string shown =
            loaded ? loaded->username + "|" + loaded->password : loaded.error().display();
        EXPECT_EQ(shown, c.expected) << c.name;
    }
}

TEST(SaveCredentials, StepsAndTheirFailures) {
    struct Case {
        const char* failing_entry;  // nullptr: none
        const char* expected;       // nullptr: saved
        const char* username_after;
        const char* password_after;
    };
    const Case cases[] = {
        {nullptr, nullptr, "new-user", ""},
        {"username", "config error: Failed to save username to keyring: Platform secure storage failure: denied",
         "old-user", "old-pw"},
        {"password", "config error: Failed to save password to keyring: Platform secure storage failure: denied",
         "new-user", "old-pw"},
    };
    for (const auto& c : cases) {
        MemoryCredentialStore store;
        ASSERT_TRUE(save_credentials(store, "old-user", "old-pw").has_value());
        if (c.failing_entry) store.fail_entry(c.failing_entry, CredentialError::platform_failure("denied"));

        auto saved = save_credentials(store, "new-user", "");
        if (c.expected) {
            ASSERT_FALSE(saved.has_value());
            EXPECT_EQ(saved.error().display(), c.expected);
        } else {
            EXPECT_TRUE(saved.has_value()) << saved.error().display();
        }
        store.clear_failures();
        EXPECT_EQ(*store.get(username_entry), c.username_after);
        EXPECT_EQ(*store.get(password_entry), c.password_after);
    }
}

// Runs the probe with the session bus pointing at a socket that does not exist.
TEST(SecretServiceStore, UnreachableServiceIsNoStorageAccess) {
    test::TempDir dir;
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "DBUS_SESSION_BUS_ADDRESS=", 25) != 0 && std::strncmp(*e, "DISPLAY=", 8) != 0)
            env.emplace_back(*e);
    env.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + dir.file("no-bus"));
    std::vector<char*> envp;
    for (auto& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);

    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string probe = CREDENTIAL_PROBE;
    char* argv[] = {probe.data(), nullptr};
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, probe.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ASSERT_EQ(rc, 0) << probe;

    std::string output;
    char buf[1024];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) output.append(buf, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    const std::string head = "config error: Failed to load credentials: Couldn't access platform secure storage: ";
    const std::string tail = " \u2014 " + no_access_hint + "\n";
    EXPECT_EQ(output.substr(0, head.size()), head) << output;
    ASSERT_GT(output.size(), head.size() + tail.size()) << output;  // the platform's own reason sits between
    EXPECT_EQ(output.substr(output.size() - tail.size()), tail) << output;
}

}  // namespace
}  // namespace velquor
