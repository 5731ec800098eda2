#include "console/crash_handler.hpp"

#include "console/escape_codes.hpp"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <initializer_list>
#include <pthread.h>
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

// Idle: nothing to give back. Taken: the console is ours. Busy: a thread
// is giving it back or taking it again right now. Stopped: given back for a
// stop, to be taken again on continuing.
enum : int { kIdle = 0, kTaken = 1, kBusy = 2, kStopped = 3 };

// What giving the console back and taking it again write, in one write each.
struct Bytes {
    char text[128];
    std::size_t size;
};

// Written before g_state leaves idle, read only by the thread that holds it busy.
termios g_saved{};
termios g_raw{};
int g_tty_fd = -1;
int g_out_fd = -1;
Bytes g_give_back{};
Bytes g_take{};
std::atomic<int> g_state{kIdle};
static_assert(std::atomic<int>::is_always_lock_free);
// Set when the console was taken again: what it shows is not our last frame.
std::atomic<bool> g_retaken{false};
static_assert(std::atomic<bool>::is_always_lock_free);
// The caller's signal mask while the console layer holds the console.
sigset_t g_held_mask;

struct sigaction g_previous[NSIG];
std::terminate_handler g_previous_terminate = nullptr;
std::atomic<bool> g_installed{false};

// Room to run the handler when the main thread's own stack has overflowed.
alignas(16) char g_alt_stack[64 * 1024];

void pause_a_moment() noexcept {
    const timespec pause{0, 1'000'000};
    (void)::nanosleep(&pause, nullptr);
}

void write_console(const Bytes& bytes) noexcept {
    const char* p = bytes.text;
    std::size_t left = bytes.size;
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

// `parts` in one buffer; a part that does not fit is left out.
Bytes bytes_of(std::initializer_list<std::string_view> parts) {
    Bytes out{};
    for (const std::string_view part : parts) {
        if (part.size() > sizeof out.text - out.size) continue;
        std::memcpy(out.text + out.size, part.data(), part.size());
        out.size += part.size();
    }
    return out;
}

// Only async-signal-safe calls: tcsetattr, write and nanosleep.
void restore_console() noexcept {
    // Once, whichever thread gets here first; a thread that finds another
    // one busy with the console waits for it (a while at most) so the
    // process does not end half-way through.
    for (int i = 0; i < 1000; ++i) {
        int state = g_state.load();
        if (state == kBusy) {
            pause_a_moment();
            continue;
        }
        if (state != kTaken) return;  // idle, or given back for a stop already
        if (!g_state.compare_exchange_strong(state, kBusy)) continue;
        (void)::tcsetattr(g_tty_fd, TCSANOW, &g_saved);
        write_console(g_give_back);
        g_state.store(kIdle);
        return;
    }
}

// Another job has the terminal: its settings and screen are not ours to touch.
bool in_background() noexcept {
    const pid_t foreground = ::tcgetpgrp(g_tty_fd);
    return foreground > 0 && foreground != ::getpgrp();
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

void arm_crash_restore(int tty_fd, const termios& saved, const termios& raw, int out_fd, std::string_view keypad_on,
                       std::string_view keypad_off) {
    g_state.store(kIdle);
    // The same order as a quit: the keypad off, then the screen given back.
    g_give_back = bytes_of({keypad_off, escape::kRestoreScreen});
    g_take = bytes_of({escape::kTakeScreen, keypad_on});
    g_saved = saved;
    g_raw = raw;
    g_tty_fd = tty_fd;
    g_out_fd = out_fd;
    g_retaken.store(false);
    g_state.store(kTaken);
}

void hold_crash_restore() {
    sigset_t all;
    sigfillset(&all);
    (void)::pthread_sigmask(SIG_BLOCK, &all, &g_held_mask);
    for (int i = 0; i < 1000; ++i) {
        int state = g_state.load();
        if (state == kBusy) {
            pause_a_moment();
            continue;
        }
        if (state == kIdle || g_state.compare_exchange_strong(state, kBusy)) return;
    }
}

void disarm_crash_restore() {
    g_state.store(kIdle);
    (void)::pthread_sigmask(SIG_SETMASK, &g_held_mask, nullptr);
}

void give_console_back_for_stop() noexcept {
    int taken = kTaken;
    if (!g_state.compare_exchange_strong(taken, kBusy)) return;
    if (in_background()) {
        g_state.store(kTaken);
        return;
    }
    (void)::tcsetattr(g_tty_fd, TCSANOW, &g_saved);
    write_console(g_give_back);
    g_state.store(kStopped);
}

TakeAgain take_console_again(bool also_if_taken) noexcept {
    int state = g_state.load();
    if (state != kStopped && !(also_if_taken && state == kTaken)) return TakeAgain::NotOurs;
    if (!g_state.compare_exchange_strong(state, kBusy)) return TakeAgain::NotOurs;
    if (in_background()) {
        g_state.store(state);
        return TakeAgain::Background;
    }
    (void)::tcsetattr(g_tty_fd, TCSANOW, &g_raw);
    write_console(g_take);
    g_state.store(kTaken);
    g_retaken.store(true);
    return TakeAgain::Taken;
}

bool console_taken_again() noexcept { return g_retaken.exchange(false); }

bool console_given_back() noexcept { return g_state.load() == kStopped; }

}  // namespace velquor::console
