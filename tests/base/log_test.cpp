/*
 * Tests logging to standard error. format_log_line builds "[local time with milliseconds] text\n"
 * from a UTC time and an offset. log_line adds that stamp and plain_line does not. Whole lines
 * from different threads never interleave, and outside text is escaped. Parts that are already
 * escaped keep their escapes, and divert_diagnostics can send lines to a file and back. Output is
 * taken with StderrCapture, and the once-per-process VELQUOR_DEBUG switch is checked in child
 * processes started by run_test_in_child.
 */
#include "velquor/log.hpp"

#include <chrono>
#include <fstream>
#include <iterator>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/child_process.hpp"
#include "velquor/text_escape.hpp"
#include "support/hostile_texts.hpp"
#include "support/stderr_lines.hpp"
#include "support/temp_dir.hpp"

namespace velquor {
namespace {

using namespace std::chrono;
using testing::run_test_in_child;
using testing::StderrCapture;

// Builds a UTC time point from calendar fields through sys_days, adding the time of day as
// durations.
sys_time<milliseconds> at(int y, unsigned mo, unsigned d, int h, int mi, int s, int ms) {
    return sys_days{year{y} / mo / d} + hours{h} + minutes{mi} + seconds{s} + milliseconds{ms};
}

// The offset is added before formatting, and milliseconds are truncated toward the earlier time.
// For example, 999600 µs shows as .999, and 1 ms before the epoch shows as 23:59:59.999 of the
// previous day. Offsets can cross a year (23:30 + 2 h gives 01:30 on 1 January) or go back over a
// leap day (02:00 − 5:30 gives 20:30 on 29 February 2024). An embedded newline is left raw, and
// one newline is appended.
TEST(LogLine, FormatsLocalTimeWithTruncatedMilliseconds) {
    struct Case {
        system_clock::time_point when;  // UTC
        seconds offset;
        std::string text;
        std::string line;
    };
    const Case cases[] = {
        {at(2025, 3, 7, 8, 5, 1, 42), hours{1}, "abc", "[2025-03-07 09:05:01.042] abc\n"},
        // 0.9996 s past the second is still .999
        {at(2025, 3, 7, 9, 5, 1, 0) + microseconds{999600}, seconds{0}, "x", "[2025-03-07 09:05:01.999] x\n"},
        {at(2024, 12, 31, 23, 30, 0, 5), hours{2}, "", "[2025-01-01 01:30:00.005] \n"},
        {at(2024, 3, 1, 2, 0, 0, 0), -hours{5} - minutes{30}, "a\nb", "[2024-02-29 20:30:00.000] a\nb\n"},
        {at(1970, 1, 1, 0, 0, 0, 0) - milliseconds{1}, seconds{0}, "t", "[1969-12-31 23:59:59.999] t\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_log_line(c.when, c.offset, c.text), c.line) << c.text;
}

// regex_match must cover all the output, so each call writes exactly one line: stamped for
// log_line, unstamped for plain_line.
TEST(LogLine, WritesOneTimestampedLineToStandardError) {
    StderrCapture capture;
    log_line("connect done");
    plain_line("[ws] plain");
    const std::string err = capture.finish();
    EXPECT_TRUE(std::regex_match(err, std::regex(R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] connect done\n)"
                                                 R"(\[ws\] plain\n)")))
        << err;
}

// 4 threads each write 40 lines of 100000 copies of one letter. Any interleaving would change a
// line's length or mix its letters. The jthreads join when the block ends, before finish() reads
// the output.
TEST(LogLine, LinesOfThreadsNeverMix) {
    constexpr int kThreads = 4, kLines = 40;
    StderrCapture capture;
    {
        std::vector<std::jthread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([t] {
                // Long lines: a pipe or file write of this size is not atomic by itself.
                const std::string text(100000, static_cast<char>('a' + t));
                for (int i = 0; i < kLines; ++i) (i % 2 ? log_line(text) : plain_line(text));
            });
    }
    std::istringstream lines(capture.finish());
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count) {
        // Only log_line's output starts with '[' here, since the plain lines are all letters, so
        // the stamp is cut up to and including "] ".
        if (line.front() == '[') line.erase(0, line.find("] ") + 2);
        ASSERT_EQ(line.size(), 100000u);
        ASSERT_EQ(line.find_first_not_of(line.front()), std::string::npos) << "line " << count << " is mixed";
    }
    EXPECT_EQ(count, kThreads * kLines);
}

// Both writers must turn each hostile text into the same escaped form that hostile_texts supplies,
// one output line per call.
TEST(LogLine, OutsideTextCannotActOnTheTerminalOrForgeALine) {
    for (const auto& h : testing::hostile_texts()) {
        StderrCapture capture;
        plain_line("[auth] switch_account got 403 for account A1: " + h.raw);
        log_line("[sls] issue response (200): " + h.raw);
        EXPECT_THAT(testing::stderr_lines(capture.finish()),
                    ::testing::ElementsAre("[auth] switch_account got 403 for account A1: " + h.escaped,
                                           "[sls] issue response (200): " + h.escaped))
            << h.name;
    }
}

// Lines built from escaped parts (quoted values, log_text pieces) keep the
// parts' escapes; what reaches them unescaped is still escaped.
TEST(LogLine, LinesOfEscapedPartsKeepTheirEscapes) {
    for (const auto& h : testing::hostile_texts()) {
        // debug_quoted and log_text already escape, so the _of_escaped writers must leave these
        // parts byte for byte and escape only what follows them.
        const std::string parts = "[state] id=" + debug_quoted(h.raw) + " sym=" + log_text(h.raw) + " raw=";
        StderrCapture capture;
        plain_line_of_escaped(parts + h.raw);
        log_line_of_escaped(parts + "\x1b[2J\n");
        const auto lines = testing::stderr_lines(capture.finish());
        ASSERT_EQ(lines.size(), 2u) << h.name;
        EXPECT_EQ(lines[0], parts + escaped_line_text(h.raw)) << h.name;
        EXPECT_EQ(lines[1], parts + "\\u{1b}[2J\\u{a}") << h.name;  // time stamp taken off
    }
}

// divert_diagnostics(fd) sends every later line, stamped or plain, to fd in call order, and -1
// sends them back to standard error. fd is closed only after the diversion ends.
TEST(LogLine, DivertedLinesGoToTheFileInOrderUntilSentBack) {
    testing::TempDir dir("velquor-log");
    const std::string path = dir.file("diagnostics.log");
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    StderrCapture capture;
    plain_line("[connect] before");
    divert_diagnostics(fd);
    plain_line("[connect] Account switch: target=D1");
    log_line("[connect] Final cookie keys: []");
    plain_line("[order] payload: {\"a\":1}");
    divert_diagnostics(-1);
    plain_line("[ibkr] after");
    ::close(fd);

    EXPECT_THAT(testing::stderr_lines(capture.finish()), ::testing::ElementsAre("[connect] before", "[ibkr] after"));
    std::ifstream in(path, std::ios::binary);
    const std::string file{std::istreambuf_iterator<char>(in), {}};
    EXPECT_THAT(testing::stderr_lines(file),
                ::testing::ElementsAre("[connect] Account switch: target=D1", "[connect] Final cookie keys: []",
                                       "[order] payload: {\"a\":1}"));
    // The log line keeps its time stamp in the file.
    EXPECT_TRUE(std::regex_search(file, std::regex(R"(\n\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] \[connect\] Final)")))
        << file;
}

// Runs only in a child: reads the switch, changes the variable, reads again.
TEST(DebugSwitch, DISABLED_ReportsSwitchTwice) {
    // DISABLED_ keeps this test out of normal runs, so it runs only through run_test_in_child. It
    // reads the switch, flips the variable and reads again, so the line it prints shows whether
    // the second read saw the change.
    const bool first = debug_enabled();
    if (std::getenv("VELQUOR_DEBUG"))
        unsetenv("VELQUOR_DEBUG");
    else
        setenv("VELQUOR_DEBUG", "1", 1);
    plain_line(std::string("switch ") + (first ? "on" : "off") + " " + (debug_enabled() ? "on" : "off"));
}

// The two words in each expected line always agree, which shows the switch is read once per
// process. Unset or malformed UTF-8 means off, and any valid UTF-8 value, including "" and "0",
// means on. The child's standard error must hold only that one line.
TEST(DebugSwitch, ReadOnceFromValidTextValues) {
    struct Case {
        std::optional<std::string> value;
        const char* expected;
    };
    const Case cases[] = {
        {std::nullopt, "switch off off\n"},
        {"", "switch on on\n"},
        {"0", "switch on on\n"},
        {"caf\xC3\xA9", "switch on on\n"},
        {"\xFF", "switch off off\n"},
        {"ab\xC3", "switch off off\n"},
    };
    for (const auto& c : cases) {
        // A nullopt value removes VELQUOR_DEBUG from the child's environment instead of setting
        // it.
        const auto child = run_test_in_child("DebugSwitch.DISABLED_ReportsSwitchTwice", {{"VELQUOR_DEBUG", c.value}});
        EXPECT_TRUE(testing::ran_one_test(child)) << child.out;
        EXPECT_EQ(child.err, c.expected) << (c.value ? *c.value : "(unset)");
    }
}

}  // namespace
}  // namespace velquor
