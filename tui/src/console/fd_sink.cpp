/*
 * Writes every given byte to one descriptor, looping over short writes and retrying after a signal
 * or a full non-blocking buffer; any other failure becomes an error.
 */
#include "console/fd_sink.hpp"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace velquor::console {

ui::IoResult FdSink::write(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A console left non-blocking by another program: wait until it drains.
            pollfd p{fd_, POLLOUT, 0};
            if (::poll(&p, 1, -1) < 0 && errno != EINTR) return velquor::unexpected(errno_error("poll", errno));
            continue;
        }
        // A write that returns zero sets no errno, so it is reported as EIO rather than a stale
        // value.
        return velquor::unexpected(errno_error("write", n < 0 ? errno : EIO));
    }
    return {};
}

}  // namespace velquor::console
