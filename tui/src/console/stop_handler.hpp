#pragma once
// Job control while the console is taken. SIGTSTP, SIGTTIN or SIGTTOU (from
// `kill`; in raw mode Ctrl+Z is a key) gives the console back as a quit does
// (raw mode, the alternate screen, the cursor, the keypad mode) and then
// stops the process with that signal's own default action. SIGCONT takes the
// console again (raw mode, the alternate screen, a hidden cursor, the keypad
// mode) and has the next draw paint the whole screen; continued in the
// background (`bg`), the process stops again with SIGTTOU before it touches
// the terminal another job holds. All of it happens on the UI thread: one of
// these signals that lands on another thread is handed on to it, and the
// threads the program starts block them (velquor/background_thread.hpp). A stop
// signal ignored when the program started stays ignored; nothing is
// installed when SIGCONT already had a disposition other than the default,
// since no stop could then be followed by taking the console again.

namespace velquor::console {

// Process-wide and idempotent; call once at start-up on the UI thread, before
// other threads.
void install_stop_handler();

}  // namespace velquor::console
