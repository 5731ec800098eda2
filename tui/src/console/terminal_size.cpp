/*
 * Reads the window size of `fd` through TIOCGWINSZ, and turns a failing ioctl into an error that
 * carries errno.
 */
#include "console/terminal_size.hpp"

#include <cerrno>
#include <sys/ioctl.h>

namespace velquor::console {

ConsoleResult<ui::Size> terminal_size(int fd) {
    winsize ws{};
    if (::ioctl(fd, TIOCGWINSZ, &ws) != 0) return velquor::unexpected(errno_error("terminal size", errno));
    return ui::Size{ws.ws_col, ws.ws_row};
}

}  // namespace velquor::console
