// The credential store against a real gnome-keyring-daemon (the test runs
// inside scripts/with-keyring.sh, which gives it a private, unlocked one).

#include <cstdio>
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
