// The program's command line, run as a real process: texts on the right
// stream and the exit statuses.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/file_text.hpp"
#include "support/silent_bus.hpp"

namespace {

const std::string kBinary = std::string(VELQUOR_BINARY_DIR) + "/bin/velquor-tui";

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the program with `args`, a private HOME, the session bus at `bus` and
// no input; never a console. A run still going after `limit` is killed and
// reported with status -2.
Outcome run(const std::vector<std::string>& args, const std::string& bus = "unix:path=/nonexistent",
            std::chrono::seconds limit = std::chrono::seconds(120)) {
    char tmpl[] = "/tmp/velquor-cli-XXXXXX";
    std::filesystem::path dir = ::mkdtemp(tmpl);
    const auto out = dir / "out", err = dir / "err";
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t pid = ::fork();
    if (pid == 0) {
        std::vector<char*> argv{const_cast<char*>(kBinary.c_str())};
        for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::setenv("HOME", dir.c_str(), 1);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);
        ::unsetenv("APPDATA");
        ::unsetenv("XDG_CONFIG_HOME");
        if (!std::freopen("/dev/null", "r", stdin) || !std::freopen(out.c_str(), "w", stdout) ||
            !std::freopen(err.c_str(), "w", stderr))
            ::_exit(127);
        ::execv(kBinary.c_str(), argv.data());
        ::_exit(127);
    }
    int wstatus = 0;
    bool ended = false;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!(ended = ::waitpid(pid, &wstatus, WNOHANG) == pid) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &wstatus, 0);
    }
    Outcome r;
    r.status = !ended ? -2 : WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    r.out = velquor::testing::file_text(out);
    r.err = velquor::testing::file_text(err);
    std::filesystem::remove_all(dir);
    return r;
}

TEST(CommandLine, HelpAndVersionGoToStandardOutputWithStatusZero) {
    Outcome help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Tarnvik Trader TUI"), std::string::npos) << help.out;
    for (const char* text : {"--config", "CONFIG", "Path to config file", "--debug-log", "DEBUG_LOG",
                             "Write debug logs to this file (overrides config tui.debug_log)"})
        EXPECT_NE(help.out.find(text), std::string::npos) << text;
    EXPECT_EQ(help.err, "");

    for (const char* flag : {"--version", "-V"}) {
        Outcome version = run({flag});
        EXPECT_EQ(version.status, 0);
        EXPECT_EQ(version.out, "velquor-tui 0.9.310 (0c07a68b)\n");
        EXPECT_EQ(version.err, "");
    }
}

TEST(CommandLine, ParseErrorsGoToStandardErrorWithStatusTwo) {
    const std::vector<std::vector<std::string>> cases = {
        {"--bogus"}, {"--config"}, {"positional"}, {"--debug-log"}, {"--\x1b]2;pwned\x07\x1b[2J"}};
    for (const auto& args : cases) {
        Outcome r = run(args);
        EXPECT_EQ(r.status, 2) << args[0];
        EXPECT_FALSE(r.err.empty()) << args[0];
        EXPECT_EQ(r.out, "") << args[0];
        // The parser quotes the argument it refused: as escapes, never as
        // sequences the terminal would obey.
        EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find('\x07'), std::string::npos) << r.err;
    }
    EXPECT_NE(run({"--\x1b]2;pwned\x07"}).err.find("\\u{1b}]2;pwned\\u{7}"), std::string::npos);
}

TEST(CommandLine, ConfigErrorNamesThePathTwiceWithStatusOne) {
    Outcome r = run({"-c", "/nonexistent/velquor.toml"});
    EXPECT_EQ(r.status, 1);
    ASSERT_EQ(r.err.rfind("Config error: config error: ", 0), 0u) << r.err;
    const auto first = r.err.find("/nonexistent/velquor.toml");
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(r.err.find("/nonexistent/velquor.toml", first + 1), std::string::npos) << r.err;
    EXPECT_EQ(r.err.back(), '\n');
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << "one line";
}

// Runs the program on a config.toml holding `text`; the file is removed after.
Outcome run_with_config(const std::string& text) {
    char tmpl[] = "/tmp/velquor-cli-cfg-XXXXXX";
    std::filesystem::path dir = ::mkdtemp(tmpl);
    std::ofstream(dir / "config.toml", std::ios::binary) << text;
    Outcome r = run({"--config", (dir / "config.toml").string()});
    std::filesystem::remove_all(dir);
    return r;
}

// Hostile or broken files end in the "Config error:" block and status 1: the
// whole block, nothing in it the terminal would obey, and no secret.
TEST(CommandLine, ConfigErrorBlockIsWholeVisibleAndWithoutSecrets) {
    using namespace std::string_literals;
    std::string deep = "[broker]\nbase_url = \"u\"\n";
    for (int i = 0; i < 40000; ++i) deep += i ? ".a" : "a";
    deep += " = 1\n";
    const struct {
        const char* name;
        std::string toml;
        std::vector<std::string> shown;  // pieces the block must hold
    } cases[] = {
        {"a key of 40,000 parts", deep, {"exceeded maximum nesting depth of 512\n"}},
        {"a NUL byte", "[broker]\nbase_url = \"u\"\nx = \"a\0b\"\n"s,
         {"3 | x = \"a\\u{0}b\"\n", "explicitly prohibited\n"}},
        {"terminal controls", "[broker]\nbase_url = \"u\x1b]0;pwned\x07\" \x1b[2J\n",
         {"\\u{1b}]0;pwned\\u{7}", "\\u{1b}[2J"}},
        {"a malformed password line", "[broker]\nbase_url = \"u\"\npassword = \"hunter2\" junk\n",
         {"3 | password = ********\n", "saw '********'\n"}},
    };
    for (const auto& c : cases) {
        Outcome r = run_with_config(c.toml);
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_EQ(r.err.rfind("Config error: config error: Failed to parse ", 0), 0u) << c.name;
        for (const auto& piece : c.shown) EXPECT_NE(r.err.find(piece), std::string::npos) << c.name << ": " << piece;
        EXPECT_EQ(r.err.find('\0'), std::string::npos) << c.name;
        EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << c.name;
        EXPECT_EQ(r.err.find('\x07'), std::string::npos) << c.name;
        EXPECT_EQ(r.err.find("hunter2"), std::string::npos) << c.name;
        EXPECT_EQ(r.out, "") << c.name;
    }

    // The path is echoed as given on the command line.
    Outcome r = run({"--config", "/nonexistent/\x1b[2J\xff.toml"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Config error: config error: Config file not found: /nonexistent/\\u{1b}[2J\\xff.toml. Copy "
                     "config.example.toml to /nonexistent/\\u{1b}[2J\\xff.toml\n");
}

// A session bus that never answers holds each credential-store call (the
// credential move, then the configuration form) only for the store's answer
// time-out, with the program's real timings: start-up then goes on to the
// main loop, which fails here for want of a console. The store failed, so the
// plain-text values stay in the file.
TEST(CommandLine, SilentSecretServiceDoesNotHoldStartUp) {
    velquor::testing::SilentBus bus;
    char tmpl[] = "/tmp/velquor-cli-cfg-XXXXXX";
    std::filesystem::path dir = ::mkdtemp(tmpl);
    const std::string text =
        "[broker]\nbase_url = \"https://dxtrade.invalid\"\nusername = \"alice\"\npassword = \"s3cret\"\n";
    std::ofstream(dir / "config.toml") << text;
    Outcome r = run({"--config", (dir / "config.toml").string()}, bus.address(), std::chrono::seconds(90));
    const std::string after = velquor::testing::file_text(dir / "config.toml");
    std::filesystem::remove_all(dir);
    ASSERT_NE(r.status, -2) << "start-up still waiting after 90 s";
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("TUI error: ", 0), 0u) << r.err;
    EXPECT_EQ(after, text);
}

TEST(CommandLine, MainLoopErrorIsReportedWithStatusOne) {
    // A valid configuration, but standard input is no console.
    char tmpl[] = "/tmp/velquor-cli-cfg-XXXXXX";
    std::filesystem::path dir = ::mkdtemp(tmpl);
    std::ofstream(dir / "config.toml") << "[broker]\nbase_url = \"https://dxtrade.invalid\"\n";
    Outcome r = run({"--config", (dir / "config.toml").string()});
    std::filesystem::remove_all(dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("TUI error: ", 0), 0u) << r.err;
}

}  // namespace
