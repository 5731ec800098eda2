#include "console/crash_handler.hpp"

#include "console/escape_codes.hpp"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <unistd.h>

namespace velquor::console {
namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGILL, SIGFPE};

// Written before g_armed is set, read only after it was taken.
termios g_saved{};
int g_tty_fd = -1;
int g_out_fd = -1;
std::atomic<bool> g_armed{false};
static_assert(std::atomic<bool>::is_always_lock_free);

struct sigaction g_previous[NSIG];
std::terminate_handler g_previous_terminate = nullptr;
std::atomic<bool> g_installed{false};

// Room to run the handler when the main thread's own stack has overflowed.
alignas(16) char g_alt_stack[64 * 1024];

// Only async-signal-safe calls: tcsetattr and write.
void restore_console() noexcept {
    if (!g_armed.exchange(false)) return;  // once, whichever thread gets here first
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

    struct sigaction action {};
    action.sa_sigaction = on_fatal_signal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (const int sig : kFatalSignals) ::sigaction(sig, &action, &g_previous[sig]);

    g_previous_terminate = std::set_terminate(on_terminate);
}

void arm_crash_restore(int tty_fd, const termios& saved, int out_fd) {
    g_armed.store(false);
    g_saved = saved;
    g_tty_fd = tty_fd;
    g_out_fd = out_fd;
    g_armed.store(true);
}

void disarm_crash_restore() { g_armed.store(false); }

}  // namespace velquor::console
