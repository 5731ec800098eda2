#pragma once
// Gives the console back when the program dies: on an uncaught exception and
// on SIGSEGV, SIGABRT, SIGBUS, SIGILL and SIGFPE from any thread it leaves
// raw mode, leaves the alternate screen, shows the cursor and turns the
// keypad transmit mode off, as a quit does, then hands the crash to whatever
// handler was installed before, which reports it as usual.
// Every other signal whose default action ends the process (SIGTERM, SIGHUP,
// SIGINT, SIGQUIT, SIGUSR1, SIGPIPE, SIGXFSZ, the real-time ones and the
// rest) gives the console back the same way and ends the process with status
// 128 + signal; one that was ignored when the program started stays ignored.
// The stop handler (stop_handler.hpp) gives the console back and takes it
// again through the same state.

#include <string_view>
#include <termios.h>

namespace velquor::console {

// Process-wide and idempotent; call once at start-up, before other threads.
void install_crash_handler();

// What to restore and what to take again: the console layer arms this when
// it takes the console. `keypad_on` and `keypad_off` are the terminal's
// keypad transmit strings (keypad_mode.hpp); ones too long to keep are left
// out.
void arm_crash_restore(int tty_fd, const termios& saved, const termios& raw, int out_fd,
                       std::string_view keypad_on = {}, std::string_view keypad_off = {});
// The console layer gives the console back itself: from hold to disarm the
// handlers leave the console alone (one that ends the process waits for it)
// and this thread's signals wait.
void hold_crash_restore();
void disarm_crash_restore();

// For the stop handler, on the UI thread only; async-signal-safe. A console
// that is taken and ours (no other job in the terminal's foreground) is
// given back for a stop.
void give_console_back_for_stop() noexcept;
enum class TakeAgain { Taken, NotOurs, Background };
// Takes the console again when a stop gave it back, or when `also_if_taken`
// (the process was stopped without giving it back, and whoever had the
// terminal meanwhile may have changed it). Background: another job has the
// terminal, and nothing was touched.
TakeAgain take_console_again(bool also_if_taken) noexcept;
// True once after the console was taken again: the screen must be drawn whole.
bool console_taken_again() noexcept;
// True while a stop has given the console back and nothing has taken it again.
bool console_given_back() noexcept;

}  // namespace velquor::console
