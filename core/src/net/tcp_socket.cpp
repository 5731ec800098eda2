/*
 * Wraps a descriptor as a non-blocking TCP stream. Reads and writes report Done, Eof,
 * WantRead/WantWrite or Error instead of blocking or raising, and os_error_text formats errno into
 * the text those errors carry.
 */
#include "velquor/net/tcp_socket.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace velquor::net {

std::string os_error_text(int err) { return fmt::format("{} (os error {})", std::strerror(err), err); }

// A negative fd is kept without calling fcntl, and if F_GETFL fails the descriptor keeps whatever
// mode it had.
TcpSocket::TcpSocket(int fd) : fd_(fd) {
    if (fd >= 0) {
        int flags = ::fcntl(fd, F_GETFL);
        if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    }
}

IoResult TcpSocket::read_some(char* out, std::size_t size) {
    for (;;) {
        auto n = ::recv(fd_.get(), out, size, 0);
        if (n > 0) return {IoStatus::Done, static_cast<std::size_t>(n), {}};
        if (n == 0) return {IoStatus::Eof, 0, {}};
        // An interrupted recv read nothing, so it is simply retried.
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return {IoStatus::WantRead, 0, {}};
        return {IoStatus::Error, 0, os_error_text(errno)};
    }
}

IoResult TcpSocket::write_some(const char* data, std::size_t size) {
    for (;;) {
        // MSG_NOSIGNAL: a peer that went away gives EPIPE, never SIGPIPE.
        auto n = ::send(fd_.get(), data, size, MSG_NOSIGNAL);
        if (n >= 0) {
            // A zero-byte send of a non-empty buffer is reported as WantWrite, so callers wait
            // instead of looping on Done with 0 bytes.
            if (n == 0 && size > 0) return {IoStatus::WantWrite, 0, {}};
            return {IoStatus::Done, static_cast<std::size_t>(n), {}};
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return {IoStatus::WantWrite, 0, {}};
        return {IoStatus::Error, 0, os_error_text(errno)};
    }
}

}  // namespace velquor::net
