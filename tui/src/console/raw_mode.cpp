#include "console/raw_mode.hpp"

#include <cerrno>

namespace velquor::console {

ConsoleResult<RawMode> RawMode::enter(int fd) {
    termios saved{};
    if (::tcgetattr(fd, &saved) != 0) return velquor::unexpected(errno_error("tcgetattr", errno));
    termios raw = saved;
    ::cfmakeraw(&raw);
    // Continued in the background, a write stops the process (SIGTTOU)
    // instead of drawing over the screen of the job that has the terminal.
    raw.c_lflag |= TOSTOP;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (::tcsetattr(fd, TCSANOW, &raw) != 0) return velquor::unexpected(errno_error("tcsetattr", errno));
    return RawMode(fd, saved, raw);
}

RawMode::RawMode(RawMode&& other) noexcept
    : fd_(other.fd_), saved_(other.saved_), raw_(other.raw_), active_(other.active_) {
    other.active_ = false;
}

RawMode::~RawMode() { (void)leave(); }

ConsoleResult<void> RawMode::leave() {
    if (!active_) return {};
    active_ = false;
    if (::tcsetattr(fd_, TCSANOW, &saved_) != 0) return velquor::unexpected(errno_error("tcsetattr", errno));
    return {};
}

}  // namespace velquor::console
