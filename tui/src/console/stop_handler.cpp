#include "console/stop_handler.hpp"

#include "console/crash_handler.hpp"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <pthread.h>

namespace velquor::console {
namespace {

constexpr int kStopSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU};

std::atomic<bool> g_stop_handler_installed{false};

// Stops the whole process by `sig`'s default action, whatever its
// disposition; returns once the process is continued, with the disposition
// as it was. Only async-signal-safe calls.
void stop_process(int sig) noexcept {
    struct sigaction stop {};
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    struct sigaction before {};
    if (::sigaction(sig, &stop, &before) != 0) return;
    sigset_t just;
    sigemptyset(&just);
    sigaddset(&just, sig);
    (void)::pthread_sigmask(SIG_UNBLOCK, &just, nullptr);
    (void)::raise(sig);
    (void)::pthread_sigmask(SIG_BLOCK, &just, nullptr);
    (void)::sigaction(sig, &before, nullptr);
}

// A SIGCONT waiting for this handler to end: on_continue takes the console.
bool continue_pending() noexcept {
    sigset_t pending;
    return ::sigpending(&pending) == 0 && sigismember(&pending, SIGCONT) == 1;
}

void on_stop_signal(int sig) {
    const int saved_errno = errno;
    give_console_back_for_stop();
    stop_process(sig);
    // Continued, unless the kernel dropped the stop (in an orphaned process
    // group, e.g. the program run as the terminal's own command): then no
    // SIGCONT comes, so take the console again here.
    if (!continue_pending()) (void)take_console_again(false);
    errno = saved_errno;
}

void on_continue(int) {
    const int saved_errno = errno;
    // A SIGSTOP gave nothing back, but the shell may have reset the
    // terminal meanwhile: take it again all the same.
    if (take_console_again(true) == TakeAgain::Background) stop_process(SIGTTOU);
    errno = saved_errno;
}

}  // namespace

void install_stop_handler() {
    if (g_stop_handler_installed.exchange(true)) return;

    struct sigaction inherited {};
    if (::sigaction(SIGCONT, nullptr, &inherited) != 0 || inherited.sa_handler != SIG_DFL) return;

    // Nothing nests inside these handlers: an ending signal's handler would
    // wait in vain for the console they hold half given back or taken.
    // Reads and writes they interrupt on other threads go on.
    struct sigaction action {};
    sigfillset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    action.sa_handler = on_stop_signal;
    for (const int sig : kStopSignals) {
        if (::sigaction(sig, nullptr, &inherited) != 0 || inherited.sa_handler != SIG_DFL) continue;
        ::sigaction(sig, &action, nullptr);
    }
    action.sa_handler = on_continue;
    ::sigaction(SIGCONT, &action, nullptr);
}

}  // namespace velquor::console
