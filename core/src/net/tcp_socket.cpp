#include "velquor/net/tcp_socket.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace velquor::net {

std::string os_error_text(int err) { return fmt::format("{} (os error {})", std::strerror(err), err); }

TcpSocket::TcpSocket(int fd) : fd_(fd) {
    if (fd_ >= 0) {
        int flags = ::fcntl(fd_, F_GETFL);
        if (flags >= 0) ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
    }
}

TcpSocket& TcpSocket::operator=(TcpSocket&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

TcpSocket::~TcpSocket() {
    if (fd_ >= 0) ::close(fd_);
}

IoResult TcpSocket::read_some(char* out, std::size_t size) {
    for (;;) {
        auto n = ::recv(fd_, out, size, 0);
        if (n > 0) return {IoStatus::Done, static_cast<std::size_t>(n), {}};
        if (n == 0) return {IoStatus::Eof, 0, {}};
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return {IoStatus::WantRead, 0, {}};
        return {IoStatus::Error, 0, os_error_text(errno)};
    }
}

IoResult TcpSocket::write_some(const char* data, std::size_t size) {
    for (;;) {
        // MSG_NOSIGNAL: a peer that went away gives EPIPE, never SIGPIPE.
        auto n = ::send(fd_, data, size, MSG_NOSIGNAL);
        if (n >= 0) {
            if (n == 0 && size > 0) return {IoStatus::WantWrite, 0, {}};
            return {IoStatus::Done, static_cast<std::size_t>(n), {}};
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return {IoStatus::WantWrite, 0, {}};
        return {IoStatus::Error, 0, os_error_text(errno)};
    }
}

}  // namespace velquor::net
