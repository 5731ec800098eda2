#include "console/console.hpp"
#include "console/crash_handler.hpp"
#include "console/stop_handler.hpp"
#include "pty.hpp"
#include "ui/paragraph.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

// The ThreadSanitizer build: gcc says so with __SANITIZE_THREAD__, clang
// with __has_feature.
#if defined(__SANITIZE_THREAD__)
#define VELQUOR_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VELQUOR_THREAD_SANITIZER 1
#endif
#endif
#ifndef VELQUOR_THREAD_SANITIZER
#define VELQUOR_THREAD_SANITIZER 0
#endif

namespace velquor::console {
namespace {

using std::chrono::milliseconds;

struct Job {
    // Ignored before the handlers are installed, as a shell without job
    // control leaves them.
    std::vector<int> ignored;
    // Threads that block no signal, as a library's may: the kernel may hand
    // them a stop or a continue whenever the UI thread has it blocked.
    int idle_threads = 0;
};

// The program in miniature, in a child on the pseudo-terminal: takes the
// console, draws one frame each turn and quits on "q".
[[noreturn]] void run_job(const Job& job) {
    for (int sig : {SIGTSTP, SIGTTIN, SIGTTOU, SIGCONT}) ::signal(sig, SIG_DFL);
    for (int sig : job.ignored) ::signal(sig, SIG_IGN);
    ::setenv("TERM", "xterm", 1);
    install_crash_handler();
    install_stop_handler();
    // ThreadSanitizer sets up a thread's signal handling at its first
    // blocking call, and loses a signal that lands on the thread meanwhile:
    // every thread makes one before the first frame tells the test that it
    // may stop the job.
    std::atomic<int> settled{0};
    for (int i = 0; i < job.idle_threads; ++i) {
        std::thread([&settled] {
            ::pthread_setname_np(::pthread_self(), "job-idle");
            std::this_thread::sleep_for(milliseconds(1));
            settled.fetch_add(1);
            for (;;) std::this_thread::sleep_for(milliseconds(1));
        }).detach();
    }
    do std::this_thread::sleep_for(milliseconds(1));
    while (settled.load() < job.idle_threads);
    auto console = Console::open(STDIN_FILENO, STDOUT_FILENO);
    if (!console) std::_Exit(80);
    const auto paint = [](ui::Frame& f) { ui::Paragraph(ui::Line("FRAME")).render(f.area(), f.buffer()); };
    for (;;) {
        if (!(*console)->draw(paint)) std::_Exit(81);
        const auto key = (*console)->poll_key(milliseconds(50));
        if (!key) std::_Exit(82);
        if (*key && (*key)->code.is_char('q')) {
            (void)(*console)->restore();
            std::_Exit(0);
        }
    }
}

// What the shell tells the test.
struct Report {
    char kind = 0;  // 'p' job started (value: its pid), 's' stopped (signal), 'c' continued, 'x' exited (status)
    int value = 0;
};

// A job-control shell in miniature: a session of its own with the
// pseudo-terminal as its controlling terminal, and the job in a process
// group of its own in the foreground. When the job stops, the shell takes
// the terminal, as shells do, and waits for the test's word: 'r' puts its
// own settings back on the terminal, 'f' continues the job in the
// foreground, 'b' in the background.
[[noreturn]] void run_shell(int tty, int commands, int reports, const Job& what) {
    ::setsid();
    if (::ioctl(tty, TIOCSCTTY, 0) != 0) std::_Exit(70);
    termios own{};
    ::tcgetattr(tty, &own);
    ::signal(SIGTTOU, SIG_IGN);  // to hand the terminal over from the background
    const auto report = [&](Report r) { (void)!::write(reports, &r, sizeof r); };
    const pid_t job = ::fork();
    if (job == 0) {
        ::setpgid(0, 0);
        ::tcsetpgrp(tty, ::getpid());
        ::dup2(tty, STDIN_FILENO);
        ::dup2(tty, STDOUT_FILENO);
        ::dup2(tty, STDERR_FILENO);
        run_job(what);
    }
    ::setpgid(job, job);
    ::tcsetpgrp(tty, job);
    report({'p', job});
    for (;;) {
        int status = 0;
        if (::waitpid(job, &status, WUNTRACED | WCONTINUED) != job) std::_Exit(71);
        if (WIFCONTINUED(status)) {
            report({'c', 0});
            continue;
        }
        if (!WIFSTOPPED(status)) {
            report({'x', WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)});
            std::_Exit(0);
        }
        ::tcsetpgrp(tty, ::getpgrp());
        report({'s', WSTOPSIG(status)});
        for (char word = 0; word != 'f' && word != 'b';) {
            if (::read(commands, &word, 1) != 1) std::_Exit(72);
            if (word == 'r') ::tcsetattr(tty, TCSANOW, &own);
            if (word == 'f') ::tcsetpgrp(tty, job);
        }
        ::kill(-job, SIGCONT);
    }
}

// For a failure message: what the shell said instead, if anything.
std::string describe(const std::optional<Report>& r) {
    if (!r) return "no report";
    return std::string("report ") + r->kind + " " + std::to_string(r->value);
}

// The job's output with its escapes made visible, for a failure message.
std::string visible(std::string_view bytes) {
    std::string out;
    for (const char c : bytes) {
        if (c == '\x1b')
            out += "\\e";
        else if (static_cast<unsigned char>(c) < 0x20)
            out += "^" + std::string(1, static_cast<char>(c + 0x40));
        else
            out += c;
    }
    return out;
}

class JobShell {
public:
    JobShell(testing::Pty& pty, const Job& what) : pty_(pty) {
        int c[2], r[2];
        if (::pipe(c) != 0 || ::pipe(r) != 0) ADD_FAILURE() << "pipe";
        std::fflush(stdout);
        shell_ = ::fork();
        if (shell_ == 0) {
            ::close(c[1]);
            ::close(r[0]);
            ::close(pty.master);
            run_shell(pty.slave, c[0], r[1], what);
        }
        ::close(c[0]);
        ::close(r[1]);
        commands_ = c[1];
        reports_ = r[0];
        if (const auto started = next(); started && started->kind == 'p') job_ = started->value;
    }
    ~JobShell() {
        if (job_ > 0) ::kill(-job_, SIGKILL);
        ::kill(shell_, SIGKILL);
        ::waitpid(shell_, nullptr, 0);
        ::close(commands_);
        ::close(reports_);
    }
    JobShell(const JobShell&) = delete;
    JobShell& operator=(const JobShell&) = delete;

    pid_t job() const { return job_; }
    void say(char word) const { ASSERT_EQ(::write(commands_, &word, 1), 1); }

    // The shell's next report, reading the terminal's output meanwhile so the
    // job never blocks on a full pseudo-terminal.
    std::optional<Report> next(milliseconds timeout = std::chrono::seconds(10)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{reports_, POLLIN, 0};
            if (::poll(&p, 1, 0) > 0) {
                Report r;
                if (::read(reports_, &r, sizeof r) != sizeof r) return std::nullopt;
                return r;
            }
            pty_.drain(milliseconds(10));
        }
        return std::nullopt;
    }

private:
    testing::Pty& pty_;
    pid_t shell_ = -1;
    pid_t job_ = -1;
    int commands_ = -1;
    int reports_ = -1;
};

termios terminal_settings(const testing::Pty& pty) {
    termios t{};
    EXPECT_EQ(::tcgetattr(pty.slave, &t), 0);
    return t;
}

bool is_raw(const termios& t) { return (t.c_lflag & (ICANON | ECHO | ISIG)) == 0; }

constexpr char kTaken[] = "\x1b[?1049h\x1b[?25l";

// `bg`: continued while the shell keeps the terminal, the job stops again and
// leaves the terminal alone; `quiet` is how long nothing may come.
void background_stops_again(JobShell& shell, testing::Pty& pty, const termios& before, milliseconds quiet) {
    pty.seen.clear();
    shell.say('b');
    std::optional<Report> r;
    do r = shell.next();
    while (r && r->kind == 'c');
    ASSERT_TRUE(r && r->kind == 's') << "stopped again in the background: " << describe(r);
    ASSERT_EQ(r->value, SIGTTOU);
    pty.drain(quiet);
    ASSERT_EQ(pty.seen.find("\x1b[?1049h"), std::string::npos) << "the background left the terminal alone";
    ASSERT_TRUE(testing::same_settings(before, terminal_settings(pty)));
}

// `fg`: the console taken again and the whole frame drawn; `again` gets what
// the job wrote.
void foreground_takes_it_again(JobShell& shell, testing::Pty& pty, std::string& again) {
    pty.seen.clear();
    shell.say('f');
    const auto r = shell.next();
    ASSERT_TRUE(r && r->kind == 'c');
    again = pty.read_until("FRAME");
    const auto taken = again.find(kTaken);
    ASSERT_NE(taken, std::string::npos) << "the alternate screen again, the cursor hidden: " << visible(again);
    ASSERT_NE(again.find("FRAME", taken), std::string::npos) << "the whole frame drawn again: " << visible(again);
    ASSERT_TRUE(is_raw(terminal_settings(pty)));
}

TEST(StopHandlerTest, AStopGivesTheConsoleBackAndContinuingTakesItAgain) {
#if VELQUOR_THREAD_SANITIZER
    // The job here starts no thread, so ThreadSanitizer has nothing to watch;
    // and its own signal handling now and then keeps a fresh job from
    // drawing or from stopping for longer than any wait here. The rounds
    // with threads below run under it; the other builds run this one.
    GTEST_SKIP() << "a single-threaded job: left to the ASan build";
#endif
    struct Case {
        const char* name;
        int sig;
        bool gives_back;  // SIGSTOP cannot be caught: nothing is given back
        bool background;  // first continued in the background
    };
    const Case cases[] = {
        {"SIGTSTP", SIGTSTP, true, true},
        {"SIGTTIN", SIGTTIN, true, false},
        {"SIGTTOU", SIGTTOU, true, false},
        {"SIGSTOP, then the shell resets the terminal", SIGSTOP, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::Pty pty;
        const termios before = terminal_settings(pty);
        JobShell shell(pty, Job{});
        ASSERT_GT(shell.job(), 0);
        ASSERT_NE(pty.read_until("FRAME").find("FRAME"), std::string::npos);
        ASSERT_TRUE(is_raw(terminal_settings(pty)));

        pty.seen.clear();
        ASSERT_EQ(::kill(shell.job(), c.sig), 0);
        auto r = shell.next();
        ASSERT_TRUE(r && r->kind == 's') << "stopped: " << describe(r);
        EXPECT_EQ(r->value, c.sig);
        if (c.gives_back) {
            pty.drain(milliseconds(50));
            EXPECT_NE(pty.seen.find("\x1b[?1049l"), std::string::npos) << "the alternate screen is left";
            EXPECT_NE(pty.seen.find("\x1b[?25h"), std::string::npos) << "the cursor shows";
            EXPECT_TRUE(testing::same_settings(before, terminal_settings(pty))) << "echo and line editing are back";
            EXPECT_NE(pty.seen.find(testing::kXtermKeypadOff), std::string::npos) << "the keypad mode is off";
            EXPECT_FALSE(testing::keypad_left_on(pty.seen));
        } else {
            shell.say('r');
        }

        if (c.background) {
            // Continued while the shell keeps the terminal: it stops again
            // and leaves the terminal alone.
            ASSERT_NO_FATAL_FAILURE(background_stops_again(shell, pty, before, milliseconds(50)));
        }

        std::string again;
        ASSERT_NO_FATAL_FAILURE(foreground_takes_it_again(shell, pty, again));
        EXPECT_TRUE(testing::keypad_left_on(again)) << "the keypad mode is on again";

        // "q" alone reaches it: no line editing holds it back.
        pty.type("q");
        r = shell.next();
        ASSERT_TRUE(r && r->kind == 'x');
        EXPECT_EQ(r->value, 0);
        EXPECT_TRUE(testing::same_settings(before, terminal_settings(pty)));
        EXPECT_FALSE(testing::keypad_left_on(pty.drain(milliseconds(20))));
    }
}

// With other threads about, the stop and the continue land on any of them,
// and while the UI thread's handler runs, a continue always lands elsewhere.
// Round after round of stop, `bg` and `fg`, each `bg` must stop again
// untouched and each `fg` take the console back.
TEST(StopHandlerTest, StopBgAndFgRoundsWithOtherThreadsRunning) {
    testing::Pty pty;
    const termios before = terminal_settings(pty);
    JobShell shell(pty, Job{{}, 4});
    ASSERT_GT(shell.job(), 0);
    ASSERT_NE(pty.read_until("FRAME").find("FRAME"), std::string::npos);

    for (int round = 1; round <= 30; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        pty.seen.clear();
        ASSERT_EQ(::kill(shell.job(), SIGTSTP), 0);
        auto r = shell.next();
        ASSERT_TRUE(r && r->kind == 's') << "stopped: " << describe(r);
        ASSERT_EQ(r->value, SIGTSTP);
        pty.drain(milliseconds(5));
        ASSERT_NE(pty.seen.rfind("\x1b[?1049l"), std::string::npos) << "given back";
        ASSERT_TRUE(testing::same_settings(before, terminal_settings(pty)));

        ASSERT_NO_FATAL_FAILURE(background_stops_again(shell, pty, before, milliseconds(5)));
        std::string again;
        ASSERT_NO_FATAL_FAILURE(foreground_takes_it_again(shell, pty, again));
    }
    pty.type("q");
    const auto r = shell.next();
    ASSERT_TRUE(r && r->kind == 'x');
    EXPECT_EQ(r->value, 0);
}

// The job's idle threads (not a sanitizer's own).
std::vector<pid_t> idle_threads(pid_t job) {
    std::vector<pid_t> out;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(job) + "/task", ec)) {
        std::ifstream comm(entry.path() / "comm");
        std::string name;
        if (std::getline(comm, name) && name == "job-idle") out.push_back(std::stoi(entry.path().filename().string()));
    }
    return out;
}

// Two stops at once, one on the UI thread and one on another, must leave
// the handlers in place: a plain stop afterwards still gives the console back.
TEST(StopHandlerTest, TwoStopsOnTwoThreadsAtOnceLeaveTheHandlerInPlace) {
#if VELQUOR_THREAD_SANITIZER
    // A stop handed on to the UI thread just as ThreadSanitizer starts the
    // handler of one it held back is run inside that handler, and when both
    // are done ThreadSanitizer leaves the thread with every signal blocked:
    // the next stop waits for ever. Two stops at once are what this test is
    // for; the ASan build runs it.
    GTEST_SKIP() << "two stops at once: left to the ASan build";
#endif
    testing::Pty pty;
    JobShell shell(pty, Job{{}, 4});
    ASSERT_GT(shell.job(), 0);
    ASSERT_NE(pty.read_until("FRAME").find("FRAME"), std::string::npos);
    std::vector<pid_t> others;
    for (int i = 0; i < 100 && others.size() < 4; ++i) {
        others = idle_threads(shell.job());
        pty.drain(milliseconds(10));
    }
    ASSERT_EQ(others.size(), 4u);

    for (int round = 1; round <= 10; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const pid_t other = others[static_cast<std::size_t>(round) % others.size()];
        ASSERT_EQ(::tgkill(shell.job(), shell.job(), SIGTSTP), 0);
        ASSERT_EQ(::tgkill(shell.job(), other, round % 2 ? SIGTSTP : SIGTTIN), 0);
        // The second may stop it again after the first one's `fg`.
        for (auto r = shell.next(); r; r = shell.next(milliseconds(200)))
            if (r->kind == 's') shell.say('f');

        pty.seen.clear();
        ASSERT_EQ(::kill(shell.job(), SIGTSTP), 0);
        auto r = shell.next();
        ASSERT_TRUE(r && r->kind == 's') << describe(r);
        pty.drain(milliseconds(5));
        ASSERT_NE(pty.seen.find("\x1b[?1049l"), std::string::npos) << "a plain stop still gives the console back";
        shell.say('f');
        r = shell.next();
        ASSERT_TRUE(r && r->kind == 'c');
        ASSERT_NE(pty.read_until(kTaken).find(kTaken), std::string::npos);
    }
    pty.type("q");
    const auto r = shell.next();
    ASSERT_TRUE(r && r->kind == 'x');
    EXPECT_EQ(r->value, 0);
}

TEST(StopHandlerTest, AStopIgnoredWhenTheProgramStartsStaysIgnored) {
    testing::Pty pty;
    JobShell shell(pty, Job{{SIGTSTP}});
    ASSERT_GT(shell.job(), 0);
    ASSERT_NE(pty.read_until("FRAME").find("FRAME"), std::string::npos);
    pty.seen.clear();
    ASSERT_EQ(::kill(shell.job(), SIGTSTP), 0);
    EXPECT_FALSE(shell.next(milliseconds(300))) << "nothing happens";
    EXPECT_EQ(pty.seen.find("\x1b[?1049l"), std::string::npos);
    EXPECT_TRUE(is_raw(terminal_settings(pty)));
    pty.type("q");
    const auto r = shell.next();
    ASSERT_TRUE(r && r->kind == 'x');
    EXPECT_EQ(r->value, 0);
}

// The program as the terminal's own command (its process group orphaned):
// the kernel drops the stop, so the console is taken again at once.
TEST(StopHandlerTest, AStopTheKernelDropsTakesTheConsoleAgainAtOnce) {
    testing::Pty pty;
    std::fflush(stdout);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::setsid();
        if (::ioctl(pty.slave, TIOCSCTTY, 0) != 0) std::_Exit(70);
        ::dup2(pty.slave, STDIN_FILENO);
        ::dup2(pty.slave, STDOUT_FILENO);
        ::dup2(pty.slave, STDERR_FILENO);
        run_job(Job{});
    }
    ASSERT_NE(pty.read_until("FRAME").find("FRAME"), std::string::npos);
    pty.seen.clear();
    ASSERT_EQ(::kill(pid, SIGTSTP), 0);
    const std::string out = pty.read_until("FRAME");
    const auto left = out.find("\x1b[?1049l");
    ASSERT_NE(left, std::string::npos) << out;
    const auto taken = out.find(kTaken, left);
    ASSERT_NE(taken, std::string::npos) << out;
    EXPECT_NE(out.find("FRAME", taken), std::string::npos);
    EXPECT_TRUE(is_raw(terminal_settings(pty)));

    pty.type("q");
    int status = -1;
    for (int i = 0; i < 1000 && ::waitpid(pid, &status, WNOHANG) == 0; ++i) pty.drain(milliseconds(10));
    if (!WIFEXITED(status)) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace velquor::console
