#pragma once
// Raw input on a terminal: no line editing, no echo, and Ctrl+C / Ctrl+S
// arrive as keys instead of signals and flow control. A write while another
// job has the terminal stops the process (TOSTOP).

#include "console/console_error.hpp"

#include <termios.h>

namespace velquor::console {

class RawMode {
public:
    static ConsoleResult<RawMode> enter(int fd);

    RawMode(RawMode&& other) noexcept;
    RawMode& operator=(RawMode&&) = delete;
    RawMode(const RawMode&) = delete;
    ~RawMode();

    // Puts the saved settings back; later calls do nothing.
    ConsoleResult<void> leave();
    const termios& saved() const { return saved_; }
    // The raw settings, to put back after a stop.
    const termios& raw() const { return raw_; }
    int fd() const { return fd_; }

private:
    RawMode(int fd, const termios& saved, const termios& raw) : fd_(fd), saved_(saved), raw_(raw), active_(true) {}

    int fd_;
    termios saved_;
    termios raw_;
    bool active_;
};

}  // namespace velquor::console
