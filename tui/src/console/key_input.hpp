#pragma once
// Key presses read from the console with libtermkey.

#include "console/console_error.hpp"
#include "console/key_event.hpp"

#include <chrono>
#include <memory>
#include <optional>

namespace velquor::console {

class KeyInput {
public:
    // Reads `fd`, which the caller has already put into raw mode.
    static ConsoleResult<KeyInput> open(int fd);

    // The next key press, waiting at most `timeout`; nothing when none came.
    // A lone Esc is told from the start of an Alt+key or an escape sequence
    // by termkey's wait time (default 50 ms) after it arrives. Closed input
    // is an error.
    ConsoleResult<std::optional<KeyEvent>> poll_key(std::chrono::milliseconds timeout);

    // Stops termkey (puts the keypad mode back); also done on destruction.
    void stop();

private:
    struct Free {
        void operator()(TermKey* tk) const { termkey_destroy(tk); }
    };
    KeyInput(int fd, TermKey* tk) : fd_(fd), tk_(tk) {}

    int fd_;
    std::unique_ptr<TermKey, Free> tk_;
    // When an incomplete sequence (a lone Esc so far) was first seen.
    std::optional<std::chrono::steady_clock::time_point> partial_since_;
};

}  // namespace velquor::console
