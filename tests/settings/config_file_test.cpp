// config.toml on disk: where it is, load failures, the saved layout, and that
// a save never loses the file it replaces.

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <future>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "settings_fixture.hpp"
#include "support/read_only_folder.hpp"
#include "velquor/settings/config_file.hpp"

namespace velquor {
namespace {

namespace fs = std::filesystem;
using test::golden;
using test::read_text;
using test::ScopedEnv;
using test::TempDir;
using test::write_text;

struct PathCase {
    std::optional<std::string> appdata, xdg, home;
    const char* expected;  // nullptr: no folder can be found
};

// Each row sets APPDATA, XDG_CONFIG_HOME and HOME and names the path default_config_path should
// give. The rows show APPDATA winning whenever it has a usable value, even an empty one, which
// yields a relative path. A relative or empty XDG_CONFIG_HOME falls back to HOME/.config, and an
// empty or absent HOME leaves no folder at all.
TEST(DefaultConfigPath, FollowsTheEnvironment) {
    const PathCase cases[] = {
        {"/a", "/x", "/h", "/a/velquor/config.toml"},
        {"", "/x", "/h", "velquor/config.toml"},
        {std::nullopt, "/x", "/h", "/x/velquor/config.toml"},
        {std::nullopt, "relative", "/h", "/h/.config/velquor/config.toml"},
        {std::nullopt, "", "/h", "/h/.config/velquor/config.toml"},
        {"\xff", std::nullopt, "/h", "/h/.config/velquor/config.toml"},
        {std::nullopt, std::nullopt, "", nullptr},
        {std::nullopt, std::nullopt, std::nullopt, nullptr},
    };
    for (const auto& c : cases) {
        // The three ScopedEnv objects are declared inside the loop, so each lasts for one row
        // only.
        ScopedEnv a("APPDATA", c.appdata), x("XDG_CONFIG_HOME", c.xdg), h("HOME", c.home);
        auto p = default_config_path();
        if (c.expected) {
            // The streamed error is evaluated only when the assertion fails, so a failure shows
            // why no path came back.
            ASSERT_TRUE(p.has_value()) << p.error().display();
            EXPECT_EQ(*p, c.expected);
        } else {
            // Printing *p runs only when a path was wrongly found, so the message shows which path
            // that was.
            ASSERT_FALSE(p.has_value()) << *p;
            // The message names APPDATA even in the rows where HOME was the last folder tried.
            EXPECT_EQ(p.error().display(), "config error: Cannot determine APPDATA directory");
        }
    }
}

TEST(LoadConfig, FailuresNameThePath) {
    TempDir dir;
    // Pointing APPDATA at the empty temp folder makes the default path of the nullopt row one that
    // surely does not exist.
    ScopedEnv appdata("APPDATA", dir.path().string());
    const std::string default_path = dir.file("velquor/config.toml");
    const std::string bad_utf8 = dir.file("latin1.toml");
    // The expected message below treats this text as not valid UTF-8, and it is rejected while
    // reading, before any TOML parse.
    write_text(bad_utf8, "[broker]\nbase_url = \"caf\xe9\"\n");

    struct Case {
        std::optional<std::string> path;
        std::string expected;
    };
    // An absent path means the default location, but an empty string is taken literally, unlike
    // save_config, where both mean the default. A directory fails with the OS reason and its errno
    // number.
    const Case cases[] = {
        {std::nullopt, "config error: Config file not found: " + default_path + ". Copy config.example.toml to " +
                           default_path},
        {"", "config error: Config file not found: . Copy config.example.toml to "},
        {dir.path().string(),
         "config error: Failed to read " + dir.path().string() + ": Is a directory (os error 21)"},
        {bad_utf8, "config error: Failed to read " + bad_utf8 + ": stream did not contain valid UTF-8"},
    };
    for (const auto& c : cases) {
        auto config = load_config(c.path);
        // c.expected is printed on failure so the failing row can be identified.
        ASSERT_FALSE(config.has_value()) << c.expected;
        EXPECT_EQ(config.error().display(), c.expected);
    }
}

// A FIFO named with --config would wait for a writer for good.
TEST(LoadConfig, AFifoIsRefusedWithoutWaiting) {
    using namespace std::chrono_literals;
    TempDir dir;
    const std::string fifo = dir.file("config.toml");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The load runs on its own thread so that a blocking open cannot hang the test body; wait_for
    // caps the wait at five seconds.
    auto loading = std::async(std::launch::async, [&] { return load_config(fifo); });
    if (loading.wait_for(5s) != std::future_status::ready) {
        // Opening the FIFO read-write gives a blocked open its other end, so the load returns. The
        // future can then be joined, since a std::async future blocks in its destructor until the
        // task ends.
        const int other_end = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
        loading.wait();
        ::close(other_end);
        FAIL() << "load_config blocked on a FIFO";
    }
    auto config = loading.get();
    ASSERT_FALSE(config.has_value());
    // "not a regular file" shows the loader checks the file type rather than opening and waiting
    // on the FIFO.
    EXPECT_EQ(config.error().display(), "config error: Failed to read " + fifo + ": not a regular file");
}

TEST(LoadConfig, ErrorBlocksMatchGolden) {
    struct Case {
        const char* toml;
        const char* golden;
    };
    // The first row is a syntax error in an unclosed table header. The second puts a value with
    // non-ASCII text and a client_id beyond i32 on the tenth line, so the golden file fixes how a
    // two-digit line number is laid out.
    const Case cases[] = {
        {"# velquor\n[broker]\nbase_url = \"u\"\n[account\nid = \"x\"\n", "syntax_error.txt"},
        {"# 1\n# 2\n# 3\n# 4\n# 5\n# 6\n# 7\n# 8\n# 9\n"
         "broker = { base_url = \"\xc3\xbc\xc3\xb1\", client_id = 2147483648 }\n",
         "record_error.txt"},
        // Control characters of the echoed line are shown as escapes, the carets still under them.
        {"[broker]\nbase_url = \"\xc3\xbc\x1b[2J\xc2\x9b\"\n", "control_chars.txt"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        const std::string path = dir.file("config.toml");
        write_text(path, c.toml);
        auto config = load_config(path);
        ASSERT_FALSE(config.has_value()) << c.golden;
        // The whole block after the prefix, including the echoed line and carets, must match the
        // golden file byte for byte.
        EXPECT_EQ(config.error().display(), "config error: Failed to parse " + path + ": " + golden(c.golden));
    }
}

// What `make run` starts a new user on.
TEST(LoadConfig, ShippedExampleLoads) {
    // The shipped example is read from the source tree. It must give a default Config with only
    // base_url set, so any other value added to the example breaks this test.
    auto config = load_config(std::string(VELQUOR_SOURCE_DIR) + "/config.example.toml");
    ASSERT_TRUE(config.has_value()) << config.error().display();
    Config expected;
    expected.broker.base_url = "https://dxtrade.example.com";
    EXPECT_EQ(*config, expected);
}

// with_theme carries a username and password that the save must leave out of the file; the round
// trip below clears them before comparing.
Config with_theme() {
    Config c;
    c.theme = "dark";
    c.broker.base_url = "https://demo.example.com";
    c.broker.username = "trader";
    c.broker.password = "hunter2";
    return c;
}

// empty_hotkeys has a cleared list, which differs from the six default bindings and must survive a
// save and load as "no hotkeys".
Config empty_hotkeys() {
    Config c;
    c.theme = "dark";
    c.hotkeys.clear();
    return c;
}

Config every_key() {
    Config c;
    // The fields are in BrokerConfig order: broker_type, base_url, gateway_address, client_id,
    // username, password. The negative client_id and empty optionals test signed output and
    // omitted keys.
    c.broker = {BrokerType::ibkr, "https://demo.example.com/dx", "127.0.0.1:4002", -7, std::nullopt, std::nullopt};
    c.account = {"U1234", true};
    // Backslashes and embedded quotes make the saved debug_log need TOML string escapes.
    c.tui = {250, "C:\\logs\\velquor \"dbg\".log"};
    c.hotkeys = {{"Alt+9", "limit_buy", 100.0, -0.01}};
    return c;
}

TEST(SaveConfig, LayoutMatchesGoldenAndReadsBack) {
    struct Case {
        Config config;
        const char* golden;
    };
    const Case cases[] = {
        {with_theme(), "saved_theme.toml"},
        {empty_hotkeys(), "saved_empty_hotkeys.toml"},
        {every_key(), "saved_every_key.toml"},
    };
    for (const auto& c : cases) {
        // A fresh TempDir per row keeps one row's file from affecting the next.
        TempDir dir;
        const std::string path = dir.file("config.toml");
        // A hand-edited file: none of it survives the save.
        write_text(path, "# my settings\nextra = 1\n[broker]\nbase_url = \"old\"\nusername = \"u\"\npassword = \"p\"\n");

        auto saved = save_config(c.config, path);
        ASSERT_TRUE(saved.has_value()) << saved.error().display();
        // Comments and unknown keys in the old file are gone, because the golden file holds only
        // the saved Config.
        EXPECT_EQ(read_text(path), golden(c.golden)) << c.golden;

        auto loaded = load_config(path);
        ASSERT_TRUE(loaded.has_value()) << loaded.error().display();
        Config expected = c.config;
        // Credentials are never written to the file, so the reloaded Config has no username or
        // password.
        expected.broker.username.reset();
        expected.broker.password.reset();
        EXPECT_EQ(*loaded, expected) << c.golden;
    }
}

TEST(SaveConfig, CreatesFoldersAndEmptyPathMeansDefault) {
    TempDir dir;
    ScopedEnv appdata("APPDATA", dir.file("appdata"));
    const Config config = every_key();

    const std::string nested = dir.file("a/b/config.toml");
    ASSERT_TRUE(save_config(config, nested).has_value());
    EXPECT_EQ(read_text(nested), golden("saved_every_key.toml"));

    // Both an empty string and std::nullopt must resolve to APPDATA/velquor/config.toml. The
    // folder is removed first, so each pass must create the folders again.
    for (const std::optional<std::string>& path : {std::optional<std::string>(""), std::optional<std::string>()}) {
        fs::remove_all(dir.file("appdata"));
        ASSERT_TRUE(save_config(config, path).has_value());
        EXPECT_EQ(read_text(dir.file("appdata/velquor/config.toml")), golden("saved_every_key.toml"));
    }
}

TEST(SaveConfig, NewFilesAndFoldersArePrivateExistingOnesKeepTheirMode) {
    TempDir dir;
    // With umask 022, plain creation would give 0644 files and 0755 folders. Expecting 0600 and
    // 0700 shows the save sets these modes itself.
    const mode_t old_umask = ::umask(022);
    const std::string fresh = dir.file("new/velquor/config.toml");
    const std::string shared = dir.file("shared.toml");
    write_text(shared, "# old\n");
    ::chmod(shared.c_str(), 0644);
    // Results are kept in bools and the umask is restored before any ASSERT, because a failing
    // ASSERT returns and would leave the process umask changed for later tests.
    const bool saved_fresh = save_config(every_key(), fresh).has_value();
    const bool saved_shared = save_config(every_key(), shared).has_value();
    ::umask(old_umask);
    ASSERT_TRUE(saved_fresh);
    ASSERT_TRUE(saved_shared);

    auto mode = [](const std::string& p) {
        struct stat st {};
        ::stat(p.c_str(), &st);
        // Masking with 07777 keeps the permission bits plus setuid, setgid and sticky, and drops
        // the file-type bits.
        return st.st_mode & 07777;
    };
    EXPECT_EQ(mode(fresh), 0600u);
    EXPECT_EQ(mode(dir.file("new/velquor")), 0700u);
    EXPECT_EQ(mode(dir.file("new")), 0700u);
    // The existing file keeps 0644 even though its contents were replaced.
    EXPECT_EQ(mode(shared), 0644u);
    EXPECT_EQ(read_text(shared), golden("saved_every_key.toml"));
}

TEST(SaveConfig, RefusalsLeaveTheFileAsItWas) {
    TempDir dir;
    write_text(dir.file("plain"), "not a folder");
    const std::string path = dir.file("config.toml");

    Config huge_refresh;
    // This is 2^63 (9223372036854775808): it fits the u64 field but not a signed 64-bit TOML
    // integer.
    huge_refresh.tui.refresh_ms = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1;
    Config latin1;
    latin1.broker.base_url = "caf\xe9";

    struct Case {
        Config config;
        std::string path;
        std::string expected;
    };
    // The last row aims below a regular file, so creating the folder fails with ENOTDIR, and the
    // guarded file is never touched.
    const Case cases[] = {
        {huge_refresh, path,
         "config error: Failed to serialize config: `tui.refresh_ms` 9223372036854775808 is out of range for a "
         "TOML integer"},
        {latin1, path, "config error: Failed to serialize config: `broker.base_url` is not valid UTF-8"},
        {Config{}, dir.file("plain/config.toml"),
         "config error: Failed to create config directory " + dir.file("plain") + ": Not a directory (os error 20)"},
    };
    for (const auto& c : cases) {
        // The guarded file is rewritten before each row, and every row must leave it as it was,
        // including the row that saves elsewhere.
        write_text(path, "# keep me\n");
        auto saved = save_config(c.config, c.path);
        ASSERT_FALSE(saved.has_value()) << c.expected;
        EXPECT_EQ(saved.error().display(), c.expected);
        EXPECT_EQ(read_text(path), "# keep me\n");
    }
}

// The file is only replaced once its successor is complete: a write that runs
// out of room leaves the old file and no stray temporary beside it.
TEST(SaveConfig, FailedWriteKeepsTheOldFile) {
    TempDir dir;
    const std::string path = dir.file("config.toml");
    write_text(path, "# the trader's file\n[broker]\nbase_url = \"u\"\n");

    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // The child process takes the file-size limit, so the test process itself can still write
    // files afterwards.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(fds[0]);
        // With SIGXFSZ ignored, going past the limit makes write fail with EFBIG instead of
        // killing the child.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{16, 16};  // files may grow to 16 bytes
        ::setrlimit(RLIMIT_FSIZE, &limit);
        auto saved = save_config(every_key(), path);
        // Test assertions made in the child would not reach the parent, so the result goes back as
        // text through the pipe.
        const std::string text = saved ? "saved" : saved.error().display();
        [[maybe_unused]] auto n = ::write(fds[1], text.data(), text.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string reported;
    char buf[512];
    // Reading stops at end of file. That comes once the child exits, because the parent closed its
    // own write end first.
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) reported.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);

    // Error 27 is EFBIG, caused by the 16-byte limit.
    EXPECT_EQ(reported, "config error: Failed to write " + path + ": File too large (os error 27)");
    EXPECT_EQ(read_text(path), "# the trader's file\n[broker]\nbase_url = \"u\"\n");
    // Only config.toml may remain, so the failed save left no temporary file behind.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"config.toml"});
}

// A folder we may not create files in, holding a config.toml we may write:
// the save writes the file in place rather than failing on the temporary.
TEST(SaveConfig, ReadOnlyFolderWritesTheFileInPlace) {
    TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const fs::path folder = dir.path() / "velquor";
    fs::create_directories(folder);
    const std::string path = (folder / "config.toml").string();
    const std::string missing = (folder / "other.toml").string();
    const std::string fifo = (folder / "fifo.toml").string();
    write_text(path, "# the trader's file\n[broker]\nbase_url = \"u\"\n");
    // Mode 0646 lets others write the file; the check at the end confirms the in-place write keeps
    // exactly this mode.
    ASSERT_EQ(::chmod(path.c_str(), 0646), 0);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
    ASSERT_EQ(::chmod(fifo.c_str(), 0666), 0);

    // The lambda's text comes back in outcome.text; outcome.ran says whether a read-only folder
    // could be set up.
    auto outcome = testing::in_read_only_folder(folder, [&] {
        std::string text;
        // The three targets are an existing writable file, a file that would have to be created,
        // and a FIFO, in that order, matching the expected text.
        for (const auto& p : {path, missing, fifo}) {
            auto saved = save_config(every_key(), p);
            text += (saved ? std::string("saved") : saved.error().display()) + "\n";
        }
        return text;
    });
    // Without a read-only folder the test cannot show anything, so it is skipped rather than
    // failed.
    if (!outcome.ran) GTEST_SKIP() << "no read-only folder to test with: " << outcome.text;

    // Written in place, a FIFO would wait for a reader: it is refused.
    EXPECT_EQ(outcome.text, "saved\nconfig error: Failed to write " + missing +
                                ": Permission denied (os error 13)\nconfig error: Failed to write " + fifo +
                                ": not a regular file\n");
    EXPECT_EQ(read_text(path), golden("saved_every_key.toml"));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0646u) << "the file keeps its mode";
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    // directory_iterator gives no set order, so the names are sorted. Neither other.toml nor any
    // temporary may appear.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"config.toml", "fifo.toml"}));
}

TEST(SaveConfig, SymlinkedFileStaysALink) {
    TempDir dir;
    const std::string real = dir.file("dotfiles/velquor.toml");
    const std::string link = dir.file("config.toml");
    fs::create_directories(dir.file("dotfiles"));
    write_text(real, "# old\n");
    fs::create_symlink(real, link);

    // Saving through the link must update the link's target, not replace the link with a regular
    // file.
    ASSERT_TRUE(save_config(every_key(), link).has_value());
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(read_text(real), golden("saved_every_key.toml"));
}

}  // namespace
}  // namespace velquor
