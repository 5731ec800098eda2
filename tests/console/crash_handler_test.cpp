#include "console/console.hpp"
#include "console/crash_handler.hpp"
#include "pty.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace velquor::console {
namespace {

// Child-side crashes. Each runs with the console taken over (raw mode and
// the alternate screen) and never returns.
[[noreturn]] void fault_on_this_thread() {
    volatile int* bad = reinterpret_cast<volatile int*>(std::uintptr_t{16});
    *bad = 1;
    std::_Exit(90);
}
[[noreturn]] void fault_on_another_thread() {
    std::thread([] { fault_on_this_thread(); }).join();
    std::_Exit(91);
}
[[noreturn]] void call_abort() { std::abort(); }
[[noreturn]] void uncaught_exception() {
    std::thread([] { throw std::runtime_error("boom"); }).join();
    std::_Exit(92);
}
[[noreturn]] void send_bus_error() {
    ::kill(::getpid(), SIGBUS);
    std::_Exit(93);
}

void earlier_handler(int) {
    const char text[] = "[earlier handler]";
    (void)!::write(STDOUT_FILENO, text, sizeof text - 1);
    std::_Exit(42);
}

struct CrashCase {
    const char* name;
    void (*crash)();
    int signal;              // the signal the process must die of, or 0
    int exit_code;           // otherwise its exit code
    bool earlier_handler;    // a SIGSEGV handler installed before ours
};

TEST(CrashHandlerTest, RestoresTheConsoleThenChainsToThePreviousHandler) {
    const CrashCase cases[] = {
        {"segfault", fault_on_this_thread, SIGSEGV, 0, false},
        {"segfault on another thread", fault_on_another_thread, SIGSEGV, 0, false},
        {"abort", call_abort, SIGABRT, 0, false},
        {"uncaught exception", uncaught_exception, SIGABRT, 0, false},
        {"bus error sent by kill", send_bus_error, SIGBUS, 0, false},
        {"segfault with an earlier handler", fault_on_this_thread, 0, 42, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::Pty pty;
        termios before{};
        ASSERT_EQ(::tcgetattr(pty.slave, &before), 0);

        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::setsid();
            const rlimit no_core{0, 0};
            ::setrlimit(RLIMIT_CORE, &no_core);
            ::dup2(pty.slave, STDIN_FILENO);
            ::dup2(pty.slave, STDOUT_FILENO);
            ::dup2(pty.slave, STDERR_FILENO);
            // The sanitizers' own handlers would report and exit; start from
            // the default dispositions so the death itself can be checked.
            for (int sig : {SIGSEGV, SIGABRT, SIGFPE, SIGBUS, SIGILL}) ::signal(sig, SIG_DFL);
            if (c.earlier_handler) ::signal(SIGSEGV, earlier_handler);
            ::setenv("TERM", "xterm", 1);
            install_crash_handler();
            auto console = Console::open(STDIN_FILENO, STDOUT_FILENO);
            if (!console) std::_Exit(80);
            const char ready[] = "[ready]";
            (void)!::write(STDOUT_FILENO, ready, sizeof ready - 1);
            c.crash();
        }

        // Keep reading so the child never blocks on a full pseudo-terminal.
        std::string output = pty.read_until("[ready]");
        int status = 0;
        for (;;) {
            const pid_t done = ::waitpid(pid, &status, WNOHANG);
            ASSERT_GE(done, 0);
            if (done == pid) break;
            pty.drain(std::chrono::milliseconds(20));
        }
        output = pty.drain();

        if (c.signal != 0) {
            ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
            EXPECT_EQ(WTERMSIG(status), c.signal);
        } else {
            ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
            EXPECT_EQ(WEXITSTATUS(status), c.exit_code);
        }
        const auto ready = output.find("[ready]");
        ASSERT_NE(ready, std::string::npos);
        const auto entered = output.find("\x1b[?1049h");
        const auto left = output.find("\x1b[?1049l", ready);
        ASSERT_NE(entered, std::string::npos);
        ASSERT_NE(left, std::string::npos) << output;
        EXPECT_NE(output.find("\x1b[?25h", ready), std::string::npos);
        EXPECT_TRUE(testing::keypad_left_on(output.substr(0, ready))) << "libtermkey turned the keypad mode on";
        EXPECT_FALSE(testing::keypad_left_on(output)) << "and it is off again";
        if (c.earlier_handler) {
            EXPECT_GT(output.find("[earlier handler]"), left);
        }

        termios after{};
        ASSERT_EQ(::tcgetattr(pty.slave, &after), 0);
        EXPECT_TRUE(testing::same_settings(before, after));
    }
}

// The console taken over in a child on `pty`, as the program does; the child
// then waits to be ended from outside. Signals listed in `ignored` are ignored
// before the handlers are installed, as nohup or a background job leaves them.
pid_t start_console_child(testing::Pty& pty, const std::vector<int>& ignored, const std::vector<int>& sent) {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    ::setsid();
    ::dup2(pty.slave, STDIN_FILENO);
    ::dup2(pty.slave, STDOUT_FILENO);
    ::dup2(pty.slave, STDERR_FILENO);
    // Whatever the test runner left ignored (SIGPIPE, say) starts at its default.
    for (int sig : sent) ::signal(sig, SIG_DFL);
    for (int sig : ignored) ::signal(sig, SIG_IGN);
    ::setenv("TERM", "xterm", 1);
    install_crash_handler();
    auto console = Console::open(STDIN_FILENO, STDOUT_FILENO);
    if (!console) std::_Exit(80);
    const char ready[] = "[ready]";
    (void)!::write(STDOUT_FILENO, ready, sizeof ready - 1);
    for (;;) ::pause();
}

// The child's wait status, reading its output meanwhile so it never blocks
// on a full pseudo-terminal; nothing once `limit` has passed.
std::optional<int> wait_child(testing::Pty& pty, pid_t pid, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) return status;
        if (done < 0) return std::nullopt;
        pty.drain(std::chrono::milliseconds(20));
    }
    return std::nullopt;
}

TEST(CrashHandlerTest, EndSignalsGiveTheConsoleBackAndExitWith128PlusTheSignal) {
    struct EndCase {
        std::string name;
        std::vector<int> ignored;  // when the program starts
        std::vector<int> sent;     // in this order; the last one ends it
    };
    std::vector<EndCase> cases = {
        {"SIGHUP ignored by the parent stays ignored", {SIGHUP}, {SIGHUP, SIGTERM}},
        {"SIGINT ignored by the parent stays ignored", {SIGINT}, {SIGINT, SIGHUP}},
        {"SIGPIPE ignored by the parent stays ignored", {SIGPIPE}, {SIGPIPE, SIGUSR2}},
        {"SIGUSR1 ignored by the parent stays ignored", {SIGUSR1}, {SIGUSR1, SIGQUIT}},
    };
    // Every signal whose default action ends the process.
    for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ,
                    SIGPIPE, SIGIO, SIGPWR, SIGSYS, SIGTRAP, SIGSTKFLT, SIGRTMIN, SIGRTMAX})
        cases.push_back({sigabbrev_np(sig) ? sigabbrev_np(sig) : "signal " + std::to_string(sig), {}, {sig}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::Pty pty;
        termios before{};
        ASSERT_EQ(::tcgetattr(pty.slave, &before), 0);

        std::fflush(stdout);
        const pid_t pid = start_console_child(pty, c.ignored, c.sent);
        ASSERT_GE(pid, 0);
        ASSERT_NE(pty.read_until("[ready]").find("[ready]"), std::string::npos);

        std::optional<int> status;
        for (int sig : c.sent) {
            ASSERT_FALSE(status) << "ended before the last signal";
            ASSERT_EQ(::kill(pid, sig), 0);
            status = wait_child(pty, pid, sig == c.sent.back() ? std::chrono::seconds(10)
                                                               : std::chrono::milliseconds(300));
        }
        if (!status) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            FAIL() << "still running after the last signal";
        }
        const int last = c.sent.back();
        ASSERT_TRUE(WIFEXITED(*status)) << "status " << *status;
        EXPECT_EQ(WEXITSTATUS(*status), 128 + last);

        const std::string output = pty.drain();
        const auto ready = output.find("[ready]");
        EXPECT_NE(output.find("\x1b[?1049l", ready), std::string::npos) << "the alternate screen is left";
        EXPECT_NE(output.find("\x1b[?25h", ready), std::string::npos) << "the cursor shows again";
        EXPECT_TRUE(testing::keypad_left_on(output.substr(0, ready))) << "libtermkey turned the keypad mode on";
        EXPECT_FALSE(testing::keypad_left_on(output)) << "and it is off again";
        termios after{};
        ASSERT_EQ(::tcgetattr(pty.slave, &after), 0);
        EXPECT_TRUE(testing::same_settings(before, after)) << "raw mode is left";
    }
}

}  // namespace
}  // namespace velquor::console
