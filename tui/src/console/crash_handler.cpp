#include "console/crash_handler.hpp"

#include "console/escape_codes.hpp"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <unistd.h>

namespace velquor::console {
namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGILL, SIGFPE};
// Every other signal whose default action ends the process: it ends with
// status 128 + signal. SIGPIPE while it is not ignored: our sockets write
// with MSG_NOSIGNAL, and GLib's D-Bus code (the credential store) sets it to
// ignored at its first use, which we leave alone. SIGTRAP and SIGSYS are here
// rather than above: returning from a trap or a refused system call would
// carry on past it instead of faulting again.
constexpr int kEndSignals[] = {SIGTERM, SIGHUP,  SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,
                               SIGXCPU, SIGXFSZ, SIGPIPE, SIGIO,  SIGPWR,  SIGSYS,  SIGTRAP,
#ifdef SIGSTKFLT
                               SIGSTKFLT,
#endif
};

// The end signals above and the real-time ones, whose default ends the
// process as well.
template <class F>
void for_each_end_signal(F&& f) {
    for (const int sig : kEndSignals) f(sig);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) f(sig);
}

// Idle: nothing to give back. Armed: the console is taken. Restoring: a
// thread is giving it back right now.
enum : int { kIdle = 0, kArmed = 1, kRestoring = 2 };

// Written before g_state becomes armed, read only by the thread that takes it.
termios g_saved{};
int g_tty_fd = -1;
int g_out_fd = -1;
std::atomic<int> g_state{kIdle};
static_assert(std::atomic<int>::is_always_lock_free);

struct sigaction g_previous[NSIG];
std::terminate_handler g_previous_terminate = nullptr;
std::atomic<bool> g_installed{false};

// Room to run the handler when the main thread's own stack has overflowed.
alignas(16) char g_alt_stack[64 * 1024];

// Only async-signal-safe calls: tcsetattr, write and nanosleep.
void restore_console() noexcept {
    int armed = kArmed;
    if (!g_state.compare_exchange_strong(armed, kRestoring)) {
        // Once, whichever thread gets here first; a second thread waits for
        // it (a while at most) so the process does not end half-way through.
        for (int i = 0; i < 1000 && g_state.load() == kRestoring; ++i) {
            const timespec pause{0, 1'000'000};
            (void)::nanosleep(&pause, nullptr);
        }
        return;
    }
    (void)::tcsetattr(g_tty_fd, TCSANOW, &g_saved);
    const char* p = escape::kRestoreScreen;
    std::size_t left = sizeof(escape::kRestoreScreen) - 1;
    while (left > 0) {
        const ssize_t n = ::write(g_out_fd, p, left);
        if (n > 0) {
            p += n;
            left -= static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    g_state.store(kIdle);
}

void on_fatal_signal(int sig, siginfo_t* info, void*) {
    const int saved_errno = errno;
    restore_console();
    ::sigaction(sig, &g_previous[sig], nullptr);
    errno = saved_errno;
    // A signal that was sent (kill, raise, abort) is sent again for the
    // previous disposition. A fault needs nothing: on return the faulting
    // instruction runs again and meets the previous disposition with its
    // own fault address.
    if (info == nullptr || info->si_code <= 0) ::raise(sig);
}

[[noreturn]] void on_end_signal(int sig) {
    restore_console();
    ::_exit(128 + sig);
}

[[noreturn]] void on_terminate() {
    restore_console();
    if (g_previous_terminate != nullptr) g_previous_terminate();
    std::abort();
}

}  // namespace

void install_crash_handler() {
    if (g_installed.exchange(true)) return;

    stack_t current{};
    if (::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE)) {
        stack_t alt{};
        alt.ss_sp = g_alt_stack;
        alt.ss_size = sizeof(g_alt_stack);
        (void)::sigaltstack(&alt, nullptr);
    }

    // While one handler runs, the end signals wait: they would end the
    // process before the console is back.
    sigset_t blocked;
    sigemptyset(&blocked);
    for_each_end_signal([&](int sig) { sigaddset(&blocked, sig); });

    struct sigaction action {};
    action.sa_sigaction = on_fatal_signal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    action.sa_mask = blocked;
    for (const int sig : kFatalSignals) ::sigaction(sig, &action, &g_previous[sig]);

    struct sigaction end {};
    end.sa_handler = on_end_signal;
    end.sa_flags = SA_ONSTACK;
    end.sa_mask = blocked;
    for_each_end_signal([&](int sig) {
        // A signal ignored by whoever started us (nohup, a background job)
        // stays ignored, and one that already has a handler (a sanitizer's,
        // say) keeps it.
        struct sigaction inherited {};
        if (::sigaction(sig, nullptr, &inherited) != 0 || inherited.sa_handler != SIG_DFL) return;
        ::sigaction(sig, &end, nullptr);
    });

    g_previous_terminate = std::set_terminate(on_terminate);
}

void arm_crash_restore(int tty_fd, const termios& saved, int out_fd) {
    g_state.store(kIdle);
    g_saved = saved;
    g_tty_fd = tty_fd;
    g_out_fd = out_fd;
    g_state.store(kArmed);
}

void disarm_crash_restore() {
    int armed = kArmed;
    (void)g_state.compare_exchange_strong(armed, kIdle);  // a restore under way finishes
}

}  // namespace velquor::console
