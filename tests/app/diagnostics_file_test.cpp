/*
 * Tests for DiagnosticsFile and diagnostics_path_for. While it lives, DiagnosticsFile sends the
 * output of plain_line and log_line, escaped, to a log file instead of standard error.
 * diagnostics_path_for builds that file's path from a state-home value and a home value. Lines
 * written before construction and after destruction stay on standard error, and a file that cannot
 * be created leaves diverted() false with the lines still on standard error.
 */
#include "app/diagnostics_file.hpp"

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/child_process.hpp"
#include "support/file_text.hpp"
#include "support/hostile_texts.hpp"
#include "support/stderr_lines.hpp"
#include "support/temp_dir.hpp"
#include "velquor/log.hpp"

namespace velquor {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

mode_t mode_of(const fs::path& p) {
    struct stat st {};
    // A failed stat gives 0, which never equals an expected mode.
    if (::stat(p.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

TEST(DiagnosticsFile, PathFromStateHomeElseHome) {
    struct Case {
        const char* state_home;
        const char* home;
        std::string path;
    };
    const std::string invalid = "/st\xff";
    // The state home is used only when it is absolute and valid text. Otherwise the path goes
    // under HOME's .local/state, and with HOME unset, empty or invalid the path is relative.
    const Case cases[] = {
        {"/xdg/state", "/home/t", "/xdg/state/velquor/velquor.log"},
        {nullptr, "/home/t", "/home/t/.local/state/velquor/velquor.log"},
        {"", "/home/t", "/home/t/.local/state/velquor/velquor.log"},
        {"relative/state", "/home/t", "/home/t/.local/state/velquor/velquor.log"},
        {invalid.c_str(), "/home/t", "/home/t/.local/state/velquor/velquor.log"},
        // Without a usable HOME: under the current folder, as the journal.
        {nullptr, nullptr, ".local/state/velquor/velquor.log"},
        {nullptr, "/h\xfe", ".local/state/velquor/velquor.log"},
        {nullptr, "", ".local/state/velquor/velquor.log"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(diagnostics_path_for(c.state_home, c.home), c.path)
            << (c.state_home ? c.state_home : "(unset)") << " " << (c.home ? c.home : "(unset)");
}

TEST(DiagnosticsFile, TakesTheLinesWhileItLivesEscapedAndInOrder) {
    testing::TempDir dir("velquor-diag");
    const fs::path path = dir.path() / "state" / "velquor" / "velquor.log";
    // Under umask 022, files and folders would come out 0644 and 0755, so the 0600 and 0700 checks
    // below show modes set by DiagnosticsFile itself.
    const mode_t old_umask = ::umask(022);
    testing::StderrCapture err;
    plain_line("[connect] before the UI");
    std::vector<std::string> expected;
    {
        DiagnosticsFile diagnostics(path.string());
        EXPECT_TRUE(diagnostics.diverted());
        for (const auto& h : testing::hostile_texts()) {
            plain_line("[auth] switch_account got 403 for account A1: " + h.raw);
            log_line("[sls] HTTP 500 response body: " + h.raw);
            expected.push_back("[auth] switch_account got 403 for account A1: " + h.escaped);
            expected.push_back("[sls] HTTP 500 response body: " + h.escaped);
        }
    }
    plain_line("[ibkr] after the UI");
    ::umask(old_umask);

    EXPECT_THAT(testing::stderr_lines(err.finish()), ElementsAre("[connect] before the UI", "[ibkr] after the UI"));
    // The file text is split the same way, so escaped lines match one for one and in order,
    // showing no hostile text split a line.
    EXPECT_EQ(testing::stderr_lines(testing::file_text(path)), expected);
    EXPECT_EQ(mode_of(path), 0600u);
    EXPECT_EQ(mode_of(path.parent_path()), 0700u);
    EXPECT_EQ(mode_of(path.parent_path().parent_path()), 0700u);

    // The next run appends.
    {
        // The same path opened again keeps the earlier lines and appends exactly one more.
        DiagnosticsFile diagnostics(path.string());
        plain_line("[connect] second run");
    }
    EXPECT_EQ(testing::stderr_lines(testing::file_text(path)).back(), "[connect] second run");
    EXPECT_EQ(testing::stderr_lines(testing::file_text(path)).size(), expected.size() + 1);
}

TEST(DiagnosticsFile, WithoutAFileTheLinesStayOnStandardError) {
    testing::TempDir dir("velquor-diag");
    // A plain file where the state folder belongs makes folder creation fail.
    std::ofstream(dir.path() / "state") << "a file where the folder should be";
    testing::StderrCapture err;
    {
        DiagnosticsFile diagnostics((dir.path() / "state" / "velquor" / "velquor.log").string());
        EXPECT_FALSE(diagnostics.diverted());
        plain_line("[order] still here");
    }
    EXPECT_THAT(testing::stderr_lines(err.finish()), ElementsAre("[order] still here"));
}

}  // namespace
}  // namespace velquor
