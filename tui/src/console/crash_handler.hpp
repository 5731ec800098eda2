#pragma once
// Gives the console back when the program dies: on an uncaught exception and
// on SIGSEGV, SIGABRT, SIGBUS, SIGILL and SIGFPE from any thread it leaves
// raw mode, leaves the alternate screen and shows the cursor, then hands the
// crash to whatever handler was installed before, which reports it as usual.
// Every other signal whose default action ends the process (SIGTERM, SIGHUP,
// SIGINT, SIGQUIT, SIGUSR1, SIGPIPE, SIGXFSZ, the real-time ones and the
// rest) gives the console back the same way and ends the process with status
// 128 + signal; one that was ignored when the program started stays ignored.

#include <termios.h>

namespace velquor::console {

// Process-wide and idempotent; call once at start-up, before other threads.
void install_crash_handler();

// What to restore: the console layer arms this when it takes the console and
// disarms it once it has given the console back itself.
void arm_crash_restore(int tty_fd, const termios& saved, int out_fd);
void disarm_crash_restore();

}  // namespace velquor::console
