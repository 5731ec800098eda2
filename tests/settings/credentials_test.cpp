// The messages of load_credentials and save_credentials for each outcome of
// the store, with the in-memory store standing in for the real one.

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "settings_fixture.hpp"
#include "support/silent_bus.hpp"
#include "velquor/settings/credentials.hpp"

// environ is the current process environment, copied below for the spawned probe.
extern char** environ;

namespace velquor {
namespace {

// The hints follow an em dash in the load messages, to tell the user what to do for that outcome.
const std::string no_entry_hint = "No credentials saved. Open Settings and enter your broker username/password.";
const std::string no_access_hint =
    "No credential store back-end is available: the desktop secret-service daemon (gnome-keyring-daemon) must be "
    "running with its Secret Service component, and unlocked.";

struct LoadCase {
    const char* name;
    std::optional<std::string> username, password;
    // When set, the username entry is made to fail with this error even though values are stored.
    std::optional<CredentialError> username_failure;
    std::string expected;  // the error shown, or "user|pass" when loaded
};

TEST(LoadCredentials, MessagePerOutcome) {
    // A missing password alone gets its own message without a hint, unlike a missing username.
    // Store failures carry a hint chosen by the kind of CredentialError.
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
        // The failure is set after the values are stored, so the read fails for the store's reason
        // and not because nothing was found.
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
    // The rows show the order: the username is saved before the password. A password failure
    // leaves the new username with the old password, and a username failure stops before the
    // password is touched. An empty password is stored as "".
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
        // Failures are cleared so the reads below show what was actually stored.
        store.clear_failures();
        EXPECT_EQ(*store.get(username_entry), c.username_after);
        EXPECT_EQ(*store.get(password_entry), c.password_after);
    }
}

// Runs the probe with the session bus at `bus`; its output, or nothing when it
// had not finished after `limit` (it is then killed).
std::optional<std::string> run_probe(const std::string& bus, const std::vector<std::string>& args,
                                     std::chrono::seconds limit) {
    std::vector<std::string> env;
    // The session bus address and DISPLAY are left out of the inherited environment, and the bus
    // under test is then added as the only bus address.
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "DBUS_SESSION_BUS_ADDRESS=", 25) != 0 && std::strncmp(*e, "DISPLAY=", 8) != 0)
            env.emplace_back(*e);
    env.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus);
    std::vector<char*> envp;
    for (auto& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);

    int out[2];
    // O_CLOEXEC keeps both ends out of the probe. dup2 still gives it a standard output without
    // that flag.
    if (::pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    std::string probe = CREDENTIAL_PROBE;
    std::vector<std::string> words{probe};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn does no PATH search, so CREDENTIAL_PROBE must be a path the test can reach as it
    // stands.
    const int rc = ::posix_spawn(&pid, probe.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc != 0) {
        ::close(out[0]);
        return std::nullopt;
    }

    std::string output;
    bool finished = false;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{out[0], POLLIN, 0};
        // A poll that times out or is interrupted just loops, and the remaining time is worked out
        // again from the fixed deadline.
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char buf[1024];
        const ssize_t n = ::read(out[0], buf, sizeof buf);
        // End of file, or a read error, counts as the probe having finished.
        if (n <= 0) {
            finished = true;
            break;
        }
        output.append(buf, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    // A probe still running at the deadline is killed, and waitpid then reaps it either way.
    if (!finished) ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!finished) return std::nullopt;
    return output;
}

// No bus at all, and a bus that takes the connection and never answers (which
// used to hold the caller for good): both are "no storage access", the
// second once the answer time-out has passed.
TEST(SecretServiceStore, UnreachableOrSilentServiceIsNoStorageAccess) {
    test::TempDir dir;
    testing::SilentBus silent;
    const struct {
        const char* name;
        std::string bus;
    } cases[] = {
        {"no socket", "unix:path=" + dir.file("no-bus")},
        {"silent bus", silent.address()},
    };
    for (const auto& c : cases) {
        // The sixty-second limit is far above the wait the probe should need, so a probe still
        // running then counts as hung.
        auto output = run_probe(c.bus, {"300"}, std::chrono::seconds(60));
        ASSERT_TRUE(output) << c.name << ": still waiting after 60 s";
        const std::string head = "config error: Failed to load credentials: Couldn't access platform secure storage: ";
        const std::string tail = " \u2014 " + no_access_hint + "\n";
        EXPECT_EQ(output->substr(0, head.size()), head) << *output;
        // The output must be longer than head and tail together, because the platform's own reason
        // sits between them and is not checked word for word.
        ASSERT_GT(output->size(), head.size() + tail.size()) << *output;  // the platform's own reason sits between
        EXPECT_EQ(output->substr(output->size() - tail.size()), tail) << *output;
    }
}

}  // namespace
}  // namespace velquor
