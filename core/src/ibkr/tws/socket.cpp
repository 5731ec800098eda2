/*
 * Opens a blocking TCP connection from a "host:port" text, with a per-address connect time-out,
 * then offers whole-buffer writes and exact-length reads on the descriptor. open_connection
 * resolves the host and tries each address through connect_one. connect_one connects in
 * non-blocking mode and polls until the deadline. Keepalive is set on the first socket that
 * connects. write_all and read_exact both retry after EINTR; read_exact polls only when it is
 * given a deadline, so without one it blocks in recv.
 */
#include "socket.hpp"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include <fmt/format.h>

namespace velquor::tws {

namespace {

// Deleter that lets unique_ptr hand the getaddrinfo list back to freeaddrinfo on every return path
// of open_connection, including the early returns inside the loop.
struct AddrInfoFree {
    void operator()(addrinfo* p) const { ::freeaddrinfo(p); }
};

// Milliseconds left until the deadline, clamped at 0 so that a passed deadline makes poll return
// at once; a negative time-out would make poll wait without limit.
int remaining_ms(std::chrono::steady_clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

// Connects one address; returns errno, or ETIMEDOUT when the time is up.
int connect_one(const addrinfo& ai, std::chrono::milliseconds timeout, FileDescriptor& out) {
    // SOCK_CLOEXEC keeps the descriptor out of any program started later with exec.
    FileDescriptor fd(::socket(ai.ai_family, ai.ai_socktype | SOCK_CLOEXEC, ai.ai_protocol));
    if (fd.get() < 0) return errno;
    // The socket is non-blocking only while connecting, so the time-out can be enforced with poll;
    // the saved flags are restored once the connection is up, and later reads and writes block.
    int flags = ::fcntl(fd.get(), F_GETFL);
    ::fcntl(fd.get(), F_SETFL, flags | O_NONBLOCK);
    if (::connect(fd.get(), ai.ai_addr, ai.ai_addrlen) != 0) {
        // EINPROGRESS only means the connection has started; any other errno ends the attempt on
        // this address.
        if (errno != EINPROGRESS) return errno;
        // The deadline is fixed once, so a poll restarted after EINTR waits only for the time
        // still left.
        auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            pollfd p{fd.get(), POLLOUT, 0};
            int n = ::poll(&p, 1, remaining_ms(deadline));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return errno;
            if (n == 0) return ETIMEDOUT;
            break;
        }
        int err = 0;
        socklen_t len = sizeof err;
        // POLLOUT only says the attempt has finished; SO_ERROR holds its outcome, for example
        // ECONNREFUSED, which is returned as this address's error.
        if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &err, &len) != 0) return errno;
        if (err != 0) return err;
    }
    ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    // TCP_NODELAY sends small request frames at once instead of holding them back under Nagle's
    // algorithm.
    int one = 1;
    ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // The descriptor is handed to the caller only on success; every earlier return leaves it in
    // the local fd.
    out = std::move(fd);
    return 0;
}

}  // namespace

TwsResult<FileDescriptor> open_connection(std::string_view address, std::chrono::milliseconds timeout,
                              const net::TcpKeepalive& keepalive) {
    // The text is split at the last colon, so "[::1]:7497" gives host "[::1]" and port "7497". A
    // missing colon, an empty host (":7497") or an empty port ("host:") is rejected before any
    // lookup.
    auto colon = address.rfind(':');
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == address.size())
        return unexpected(TwsError{TwsError::Kind::Io, fmt::format("invalid address \"{}\": expected host:port", address), 0});
    std::string host(address.substr(0, colon));
    std::string port(address.substr(colon + 1));
    // The brackets of an IPv6 literal are removed, so "[::1]" becomes "::1", which getaddrinfo
    // accepts.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // AI_NUMERICSERV makes the port a number only; no service-name lookup is done.
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* raw = nullptr;
    int rc = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &raw);
    if (rc != 0)
        return unexpected(
            TwsError{TwsError::Kind::Io, fmt::format("cannot resolve \"{}\": {}", address, ::gai_strerror(rc)), 0});
    std::unique_ptr<addrinfo, AddrInfoFree> list(raw);

    // last keeps the result of the most recent address tried, so the reported error is the last
    // one. If that error is ETIMEDOUT, a Timeout error is returned; anything else is an Io error
    // with strerror text.
    int last = 0;
    for (auto* ai = list.get(); ai; ai = ai->ai_next) {
        FileDescriptor fd;
        last = connect_one(*ai, timeout, fd);
        if (last == 0) {
            // A keepalive failure on a connected socket returns at once; later addresses are not
            // tried.
            if (auto k = net::set_tcp_keepalive(fd.get(), keepalive); !k)
                return unexpected(TwsError{TwsError::Kind::Io, k.error().text, 0});
            return fd;
        }
    }
    if (last == ETIMEDOUT)
        return unexpected(TwsError{TwsError::Kind::Timeout,
                                   fmt::format("No connection to {} within {} ms", address, timeout.count()), 0});
    return unexpected(
        TwsError{TwsError::Kind::Io, fmt::format("cannot connect to {}: {}", address, std::strerror(last)), 0});
}

TwsResult<void> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a closed peer into an EPIPE error here instead of a SIGPIPE signal.
        auto n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            // EAGAIN or EWOULDBLOCK is reported as a time-out; every other errno is reported as an
            // Io error.
            if (err == EAGAIN || err == EWOULDBLOCK)
                return unexpected(TwsError{TwsError::Kind::Timeout, "send to TWS timed out", 0});
            return unexpected(TwsError{TwsError::Kind::Io, fmt::format("send to TWS failed: {}", std::strerror(err)), 0});
        }
        // A short send is normal: the sent prefix is dropped and the loop sends the rest.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

std::size_t bytes_waiting(int fd) {
    int n = 0;
    // A failing ioctl and a negative count both read as 0, the value that means unknown.
    if (::ioctl(fd, FIONREAD, &n) != 0 || n < 0) return 0;
    return static_cast<std::size_t>(n);
}

ReadResult read_exact(int fd, char* out, std::size_t n, std::optional<std::chrono::steady_clock::time_point> deadline) {
    std::size_t got = 0;
    while (got < n) {
        // poll runs before every recv, so the deadline bounds the whole read and not only its
        // first piece.
        if (deadline) {
            pollfd p{fd, POLLIN, 0};
            int r = ::poll(&p, 1, remaining_ms(*deadline));
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) return {ReadStatus::Error, errno};
            if (r == 0) return {ReadStatus::Timeout, 0};
        }
        auto k = ::recv(fd, out + got, n - got, 0);
        // recv returning 0 means the peer closed; bytes already copied stay in out, but the status
        // is Eof, not Ok.
        if (k == 0) return {ReadStatus::Eof, 0};
        if (k < 0) {
            if (errno == EINTR) continue;
            return {ReadStatus::Error, errno};
        }
        got += static_cast<std::size_t>(k);
    }
    return {ReadStatus::Ok, 0};
}

}  // namespace velquor::tws
