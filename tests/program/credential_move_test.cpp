/*
 * Checks that migrate_credentials moves a username and password out of a loaded config and its
 * file into a credential store. Each case writes a config file into a fresh temporary folder with
 * TempConfig and loads it with load_config. It then runs the move against a MemoryCredentialStore
 * and compares three things: the store, the in-memory config and the file text. The move happens
 * only when both values are present, the password is not empty and the store accepts them. In
 * every other case the file text must stay byte for byte as it was.
 */
#include <filesystem>
#include <fstream>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "program/startup.hpp"
#include "support/read_only_folder.hpp"
#include "velquor/settings/config_file.hpp"

namespace velquor {
namespace {

// Owns a temporary folder holding one config.toml with the given text. The destructor removes the
// whole folder, so each loop pass and each test starts from a new file.
struct TempConfig {
    std::filesystem::path dir;
    std::string path;
    explicit TempConfig(const std::string& text) {
        char tmpl[] = "/tmp/velquor-move-XXXXXX";
        dir = ::mkdtemp(tmpl);
        path = (dir / "config.toml").string();
        std::ofstream(path) << text;
    }
    ~TempConfig() { std::filesystem::remove_all(dir); }
    std::string text() const {
        std::ifstream f(path);
        return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    }
};

TEST(CredentialMove, OutcomesByWhatTheFileHolds) {
    struct Case {
        const char* name;
        const char* credentials_toml;
        bool store_fails;
        bool moved;
    };
    const Case cases[] = {
        {"both", "username = \"alice\"\npassword = \"s3cret\"\n", false, true},
        {"user only", "username = \"alice\"\n", false, false},
        {"empty password", "username = \"alice\"\npassword = \"\"\n", false, false},
        {"store refuses", "username = \"alice\"\npassword = \"s3cret\"\n", true, false},
    };
    for (const auto& c : cases) {
        TempConfig file(std::string("[broker]\nbase_url = \"https://x.invalid\"\n") + c.credentials_toml);
        const std::string before = file.text();
        auto loaded = load_config(file.path);
        ASSERT_TRUE(loaded) << c.name;
        MemoryCredentialStore store;
        // A failing username entry stands for a store that cannot be written. The file must then
        // stay untouched, and the later check that no password was stored is left out for this
        // case.
        if (c.store_fails) store.fail_entry(username_entry, CredentialError::no_storage_access("locked"));

        migrate_credentials(*loaded, file.path, store);

        // In every case, moved or not, the loaded config no longer carries either value once the
        // call returns.
        EXPECT_FALSE(loaded->broker.username) << c.name << ": never kept in memory";
        EXPECT_FALSE(loaded->broker.password) << c.name;
        if (c.moved) {
            EXPECT_EQ(store.get(username_entry).value(), "alice");
            EXPECT_EQ(store.get(password_entry).value(), "s3cret");
            EXPECT_EQ(file.text().find("s3cret"), std::string::npos) << "rewritten without the secret";
            EXPECT_EQ(file.text().find("alice"), std::string::npos);
            // Loading the rewritten file again shows the move happens once: the username line is
            // gone, so a later start has nothing to move.
            auto again = load_config(file.path);
            ASSERT_TRUE(again);
            EXPECT_FALSE(again->broker.username) << "a second start finds nothing to move";
        } else {
            EXPECT_EQ(file.text(), before) << c.name << ": file left as it is";
            if (!c.store_fails) {
                EXPECT_FALSE(store.get(password_entry).has_value()) << c.name;
            }
        }
    }
}

// A config.toml the trader may write, in a folder where no new file can be
// made: the secret still leaves the file.
TEST(CredentialMove, ReadOnlyFolderStillLosesThePlainTextPassword) {
    TempConfig file("[broker]\nbase_url = \"https://x.invalid\"\nusername = \"alice\"\npassword = \"s3cret\"\n");
    // The file itself stays writable while in_read_only_folder stops new files in the folder. The
    // rewrite must therefore work without creating a file beside config.toml.
    ASSERT_EQ(::chmod(file.dir.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(file.path.c_str(), 0666), 0);

    auto outcome = velquor::testing::in_read_only_folder(file.dir, [&] {
        auto loaded = load_config(file.path);
        if (!loaded) return loaded.error().display();
        MemoryCredentialStore store;
        migrate_credentials(*loaded, file.path, store);
        auto password = store.get(password_entry);
        return password ? *password : password.error().display();
    });
    // The helper sets ran to false when it cannot set up a read-only folder. The test is then
    // skipped, not failed.
    if (!outcome.ran) GTEST_SKIP() << "no read-only folder to test with: " << outcome.text;

    EXPECT_EQ(outcome.text, "s3cret") << "stored";
    EXPECT_EQ(file.text().find("s3cret"), std::string::npos) << file.text();
    EXPECT_EQ(file.text().find("alice"), std::string::npos) << file.text();
    // Only the credential lines leave the file; the base_url line survives the rewrite.
    EXPECT_NE(file.text().find("base_url = \"https://x.invalid\""), std::string::npos) << file.text();
}

}  // namespace
}  // namespace velquor
