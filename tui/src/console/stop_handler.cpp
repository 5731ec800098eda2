#include "console/stop_handler.hpp"

#include "console/crash_handler.hpp"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <pthread.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

namespace velquor::console {
namespace {

constexpr int kStopSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU};

std::atomic<bool> g_stop_handler_installed{false};
// The thread that installed the handlers, the UI thread: the only one that
// gives the console back, takes it again and changes a stop signal's
// disposition. Set before the handlers are.
std::atomic<pid_t> g_ui_thread{0};
static_assert(std::atomic<pid_t>::is_always_lock_free);

// A continue handed on comes as this real-time signal: sending SIGCONT
// again would discard every stop pending then, and the thread handing it on
// may run late, after a stop that came when the console was already taken
// again. A real-time signal discards nothing. Set before the handlers are;
// its disposition before ours is kept for any other sender.
int g_continue_signal = 0;
struct sigaction g_continue_signal_before {};

// A stop or continue the kernel gave another thread goes on to the UI
// thread, which holds it until the one it is handling is done: they are
// handled one at a time, whichever thread they landed on. True when handed on.
bool hand_on_to_ui_thread(int sig) noexcept {
    const pid_t ui = g_ui_thread.load();
    if (ui == 0 || ::gettid() == ui) return false;
    if (sig != SIGCONT) {
        (void)::tgkill(::getpid(), ui, sig);
        return true;
    }
    siginfo_t info{};
    info.si_signo = g_continue_signal;
    info.si_code = SI_QUEUE;
    info.si_pid = ::getpid();
    info.si_uid = ::getuid();
    info.si_value.sival_int = SIGCONT;
    (void)::syscall(SYS_rt_tgsigqueueinfo, ::getpid(), ui, g_continue_signal, &info);
    return true;
}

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

// A SIGCONT, or one handed on, waiting for this handler to end: on_continue
// takes the console.
bool continue_pending() noexcept {
    sigset_t pending;
    return ::sigpending(&pending) == 0 &&
           (sigismember(&pending, SIGCONT) == 1 || sigismember(&pending, g_continue_signal) == 1);
}

// Takes the console again, or, continued while another job has the terminal
// (`bg`, `kill -CONT`), stops again with SIGTTOU without touching it. The
// SIGCONT that continues it from there comes to on_continue, which looks
// again; a stop the kernel drops (an orphaned process group, which no one
// can bring to the foreground) comes back without one, and the console is
// left alone.
void take_console_or_stop_again(bool also_if_taken) noexcept {
    if (take_console_again(also_if_taken) == TakeAgain::Background) stop_process(SIGTTOU);
}

void on_stop_signal(int sig) {
    const int saved_errno = errno;
    if (hand_on_to_ui_thread(sig)) {
        errno = saved_errno;
        return;
    }
    give_console_back_for_stop();
    stop_process(sig);
    // Continued, unless the kernel dropped the stop (in an orphaned process
    // group, e.g. the program run as the terminal's own command): then no
    // SIGCONT comes, so look here.
    if (!continue_pending()) take_console_or_stop_again(false);
    errno = saved_errno;
}

void on_continue(int sig) {
    const int saved_errno = errno;
    if (hand_on_to_ui_thread(sig)) {
        errno = saved_errno;
        return;
    }
    // A SIGSTOP gave nothing back, but the shell may have reset the
    // terminal meanwhile: take it again all the same.
    take_console_or_stop_again(true);
    errno = saved_errno;
}

// A continue handed on, on the UI thread. Any other sender of the signal
// meets the disposition it had before ours: the crash handler's, which ends
// the program.
void on_continue_handed_on(int sig, siginfo_t* info, void* context) {
    if (info->si_code == SI_QUEUE && info->si_pid == ::getpid() && info->si_value.sival_int == SIGCONT &&
        ::gettid() == g_ui_thread.load()) {
        on_continue(SIGCONT);
        return;
    }
    const struct sigaction& before = g_continue_signal_before;
    if (before.sa_flags & SA_SIGINFO) {
        before.sa_sigaction(sig, info, context);
    } else if (before.sa_handler == SIG_DFL) {
        ::signal(sig, SIG_DFL);
        (void)::raise(sig);
    } else if (before.sa_handler != SIG_IGN) {
        before.sa_handler(sig);
    }
}

}  // namespace

void install_stop_handler() {
    if (g_stop_handler_installed.exchange(true)) return;

    struct sigaction inherited {};
    if (::sigaction(SIGCONT, nullptr, &inherited) != 0 || inherited.sa_handler != SIG_DFL) return;
    g_continue_signal = SIGRTMAX;
    if (::sigaction(g_continue_signal, nullptr, &g_continue_signal_before) != 0) return;
    g_ui_thread.store(::gettid());

    // Nothing nests inside these handlers: an ending signal's handler would
    // wait in vain for the console they hold half given back or taken, and a
    // stop or continue handed on waits its turn. Reads and writes they
    // interrupt on other threads go on.
    struct sigaction action {};
    sigfillset(&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_SIGINFO;
    action.sa_sigaction = on_continue_handed_on;
    ::sigaction(g_continue_signal, &action, nullptr);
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
