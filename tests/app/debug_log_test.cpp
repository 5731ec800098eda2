/*
 * Tests for the process-wide debug log. open_debug_log installs a file chosen by path text,
 * expanding a leading "~/" from HOME, and debug_log_line formats one line and appends it to that
 * file, escaping outside text. When no file is installed, the arguments are not formatted at all.
 * The fixture gives each test a fresh temporary working folder, restores HOME and the working
 * folder afterwards, and parks the log elsewhere before the folder is removed. The tests cover
 * path resolution, appending and switching files, a failed open that keeps the earlier file,
 * escaping, private modes, and FIFOs.
 */
#include "app/debug_log.hpp"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <future>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/file_text.hpp"
#include "support/hostile_texts.hpp"

namespace fs = std::filesystem;

// Formatting this type leaves a trace, so a test can tell whether a line
// was formatted at all.
struct Tracer {};
// Set only by the formatter below; it is read inside the death-test child, where it starts false.
inline bool g_traced = false;

template <>
struct fmt::formatter<Tracer> : fmt::formatter<std::string_view> {
    // Records that formatting ran, then prints a fixed word the way any string_view would.
    auto format(Tracer, format_context& ctx) const {
        g_traced = true;
        return fmt::formatter<std::string_view>::format("traced", ctx);
    }
};

namespace velquor {
namespace {

// Replaces any existing content; used to seed files before a test opens them.
void write_file(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// A private temporary folder that is also the working folder, so relative
// paths land inside it; HOME is restored afterwards.
class DebugLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp fills in the six X's in place and creates an owner-only folder; a null result
        // ends SetUp before any member is set.
        char tmpl[] = "/tmp/velquor-debug-log-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        old_cwd_ = fs::current_path();
        fs::current_path(dir_);
        // An unset HOME leaves old_home_ empty, so TearDown unsets HOME again rather than setting
        // it to an empty value.
        if (const char* home = std::getenv("HOME")) old_home_ = home;
    }
    void TearDown() override {
        // Park the process-wide log on a file outside the folder being removed.
        open_debug_log((dir_.parent_path() / (dir_.filename().string() + ".last")).string());
        // Leave the folder before removing it, so the working folder never points at a deleted
        // folder.
        fs::current_path(old_cwd_);
        if (old_home_) {
            ::setenv("HOME", old_home_->c_str(), 1);
        } else {
            ::unsetenv("HOME");
        }
        // Errors are ignored so a partly removed folder cannot fail the teardown.
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
        // The parked file sits beside the test folder, not inside it, so it needs its own removal.
        fs::remove(dir_.parent_path() / (dir_.filename().string() + ".last"), ignored);
    }

    fs::path dir_;
    fs::path old_cwd_;
    std::optional<std::string> old_home_;
};

TEST(DebugLogFresh, LineWithoutFileIsNotFormatted) {
    // The threadsafe style re-runs the test binary for the child, so the child really starts with
    // no log installed and g_traced false.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A fresh process has no file installed.
    EXPECT_EXIT(
        {
            debug_log_line("active symbol → {}", Tracer{});
            std::_Exit(g_traced ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(DebugLogTest, PathResolution) {
    struct Case {
        const char* name;
        std::optional<std::string> home;  // none: HOME unset
        std::string text;
        fs::path expected;  // relative to the test folder unless absolute
    };
    // Only a leading "~/" expands. "~" alone, "~\" and "~x" are literal names under the working
    // folder, and an unset or invalid HOME drops the prefix, leaving a relative path.
    const std::vector<Case> cases = {
        {"home with a nested relative path", dir_.string() + "/home", "~/logs/a/debug.log", "home/logs/a/debug.log"},
        {"home unset", std::nullopt, "~/logs/b.log", "logs/b.log"},
        {"home not valid text", std::string("\xFF\xFE"), "~/logs/c.log", "logs/c.log"},
        // An empty HOME makes the path absolute; the rest points back here.
        {"home empty", std::string(""), "~/" + dir_.relative_path().string() + "/d.log", dir_ / "d.log"},
        {"tilde alone is a name", dir_.string() + "/home", "~", "~"},
        {"tilde backslash is a name", dir_.string() + "/home", "~\\e.log", "~\\e.log"},
        {"tilde inside a folder name", dir_.string() + "/home", "~x/f.log", "~x/f.log"},
        {"plain absolute path", std::nullopt, (dir_ / "deep/er/g.log").string(), dir_ / "deep/er/g.log"},
    };
    for (const Case& c : cases) {
        if (c.home) {
            ::setenv("HOME", c.home->c_str(), 1);
        } else {
            ::unsetenv("HOME");
        }
        open_debug_log(c.text);
        debug_log_line("case {}", c.name);
        // Relative expectations are anchored at dir_, which is also the working folder, so a line
        // written anywhere else fails the comparison.
        const fs::path file = c.expected.is_absolute() ? c.expected : dir_ / c.expected;
        EXPECT_EQ(testing::file_text(file), fmt::format("case {}\n", c.name)) << c.name;
    }
}

TEST_F(DebugLogTest, AppendsPlainLinesAndSwitchesFiles) {
    const fs::path first = dir_ / "first.log";
    const fs::path second = dir_ / "second.log";
    // Content from an earlier run is kept.
    write_file(first, "earlier run\n");

    open_debug_log(first.string());
    debug_log_line("connected to {}", "DXtrade");
    // With fmt, plain {} prints 1.0 as 1, and {:.2f} rounds 187.456 to 187.46.
    debug_log_line("hotkey limit_buy {} x{} @ {:.2f}", "AAPL", 1.0, 187.456);
    EXPECT_EQ(testing::file_text(first), "earlier run\nconnected to DXtrade\nhotkey limit_buy AAPL x1 @ 187.46\n");

    open_debug_log(second.string());
    debug_log_line("active symbol → {}", "MSFT");
    EXPECT_EQ(testing::file_text(second), "active symbol → MSFT\n");
    // Switching to the second file leaves the first one untouched.
    EXPECT_EQ(testing::file_text(first), "earlier run\nconnected to DXtrade\nhotkey limit_buy AAPL x1 @ 187.46\n");

    // Reopening the same path appends to it.
    open_debug_log(second.string());
    debug_log_line("disconnecting");
    EXPECT_EQ(testing::file_text(second), "active symbol → MSFT\ndisconnecting\n");
}

TEST_F(DebugLogTest, FailedOpenKeepsEarlierFile) {
    const fs::path kept = dir_ / "kept.log";
    write_file(dir_ / "plain-file", "not a folder");

    open_debug_log(kept.string());
    debug_log_line("before");
    const std::vector<fs::path> unusable = {
        dir_ / "plain-file/sub/x.log",  // a folder that cannot be created
        dir_,                           // a folder, not a file
    };
    // The index in each line shows that both lines after a failed open still reach kept.log, in
    // order.
    for (std::size_t i = 0; i < unusable.size(); ++i) {
        open_debug_log(unusable[i].string());
        debug_log_line("after {}", i);
    }
    // The failed open must leave no partial folders behind.
    EXPECT_FALSE(fs::exists(dir_ / "plain-file/sub"));
    EXPECT_EQ(testing::file_text(kept), "before\nafter 0\nafter 1\n");
}

TEST_F(DebugLogTest, OutsideTextCannotBreakALineOrActOnATerminal) {
    const fs::path file = dir_ / "hostile.log";
    open_debug_log(file.string());
    std::string expected;
    // Each hostile text must come out in its escaped form, so a line break or a terminal control
    // sequence inside it cannot split a line or reach a terminal.
    for (const auto& h : testing::hostile_texts()) {
        debug_log_line("connection failed: {}", h.raw);
        debug_log_line("active symbol → {}", h.raw);
        expected += "connection failed: " + h.escaped + "\n" + "active symbol → " + h.escaped + "\n";
    }
    EXPECT_EQ(testing::file_text(file), expected);
}

TEST_F(DebugLogTest, NewFileAndFoldersArePrivate) {
    // Under umask 022 a plainly created folder would get 0755 and a file 0644, so the 0700 and
    // 0600 results below show the log sets its own modes.
    const mode_t old_umask = ::umask(022);
    open_debug_log((dir_ / "logs/deep/debug.log").string());
    write_file(dir_ / "shared.log", "");
    ::chmod((dir_ / "shared.log").c_str(), 0644);
    open_debug_log((dir_ / "shared.log").string());
    ::umask(old_umask);
    auto mode = [](const fs::path& p) {
        struct stat st {};
        ::stat(p.c_str(), &st);
        return st.st_mode & 07777;
    };
    EXPECT_EQ(mode(dir_ / "logs"), 0700u);
    EXPECT_EQ(mode(dir_ / "logs/deep"), 0700u);
    EXPECT_EQ(mode(dir_ / "logs/deep/debug.log"), 0600u);
    EXPECT_EQ(mode(dir_ / "shared.log"), 0644u);  // an existing file keeps its mode
}

TEST_F(DebugLogTest, AFifoNeverBlocksAndIsNoLog) {
    using namespace std::chrono_literals;
    const fs::path kept = dir_ / "kept.log";
    const fs::path fifo = dir_ / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    open_debug_log(kept.string());

    // Without a reader the open would wait for one; with a reader it would
    // hand the lines to whoever reads. Neither installs the FIFO.
    for (const bool with_reader : {false, true}) {
        // O_NONBLOCK lets the reader open succeed without a writer; -1 marks the pass with no
        // reader.
        const int reader = with_reader ? ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK) : -1;
        auto opening = std::async(std::launch::async, [&] { open_debug_log(fifo.string()); });
        if (opening.wait_for(5s) != std::future_status::ready) {
            // Opening read-write provides both ends, which releases an open stuck waiting for a
            // partner, so the test fails instead of hanging.
            const int other_end = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
            opening.wait();
            ::close(other_end);
            ADD_FAILURE() << "open_debug_log blocked on a FIFO";
        }
        debug_log_line("after fifo {}", with_reader);
        if (reader >= 0) {
            char buf[64];
            // A nonblocking read gives 0 or -1 when nothing was written; a positive count means a
            // line went into the FIFO.
            EXPECT_LE(::read(reader, buf, sizeof buf), 0) << "a line went into the FIFO";
            ::close(reader);
        }
    }
    // Both lines land in kept.log, so neither pass replaced the installed file.
    EXPECT_EQ(testing::file_text(kept), "after fifo false\nafter fifo true\n");
}

}  // namespace
}  // namespace velquor
