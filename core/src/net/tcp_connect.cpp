/*
 * Opens a TCP connection to a host and port within a deadline. tcp_connect resolves the name with
 * getaddrinfo and hands each address in turn to connect_one. connect_one makes a non-blocking
 * connect and waits for it with wait_ready. The first success is returned, and a timeout ends the
 * search.
 */
#include "velquor/net/tcp_connect.hpp"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>
#include <memory>
#include <string>

#include <fmt/format.h>

namespace velquor::net {

namespace {

struct AddrInfoFree {
    void operator()(addrinfo* p) const { ::freeaddrinfo(p); }
};

// 0 on success, else errno (ETIMEDOUT when the deadline passed).
int connect_one(const addrinfo& ai, Deadline deadline, TcpSocket& out) {
    // Non-blocking from the start so the connect can be bounded by the deadline; close-on-exec
    // keeps the socket out of child processes.
    int raw = ::socket(ai.ai_family, ai.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai.ai_protocol);
    if (raw < 0) return errno;
    TcpSocket sock(raw);
    if (::connect(raw, ai.ai_addr, ai.ai_addrlen) != 0) {
        // EINTR is treated like EINPROGRESS: the connect goes on, and its outcome is read through
        // SO_ERROR.
        if (errno != EINPROGRESS && errno != EINTR) return errno;
        if (!wait_ready(raw, IoStatus::WantWrite, deadline)) return ETIMEDOUT;
        int err = 0;
        socklen_t len = sizeof err;
        // SO_ERROR holds the outcome of the pending connect, such as ECONNREFUSED, and is returned
        // as that address's errno.
        if (::getsockopt(raw, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return errno;
        if (err != 0) return err;
    }
    int one = 1;
    ::setsockopt(raw, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    out = std::move(sock);
    return 0;
}

std::string endpoint(std::string_view host, std::uint16_t port) {
    // An IPv6 literal is bracketed: "::1" with port 80 gives "[::1]:80".
    if (host.find(':') != std::string_view::npos) return fmt::format("[{}]:{}", host, port);
    return fmt::format("{}:{}", host, port);
}

}  // namespace

NetResult<TcpSocket> tcp_connect(std::string_view host, std::uint16_t port, Deadline deadline) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV | AI_ADDRCONFIG;
    addrinfo* raw = nullptr;
    std::string name(host);
    std::string service = std::to_string(port);
    int rc = ::getaddrinfo(name.c_str(), service.c_str(), &hints, &raw);
    // The retry keeps AI_NUMERICSERV and drops only AI_ADDRCONFIG.
    if (rc == EAI_NONAME || rc == EAI_ADDRFAMILY) {
        // AI_ADDRCONFIG hides loopback names on hosts with no other address.
        hints.ai_flags = AI_NUMERICSERV;
        rc = ::getaddrinfo(name.c_str(), service.c_str(), &hints, &raw);
    }
    if (rc != 0) {
        std::string why = rc == EAI_SYSTEM ? os_error_text(errno) : std::string(::gai_strerror(rc));
        return unexpected(NetError{NetError::Kind::Resolve, fmt::format("cannot resolve \"{}\": {}", host, why)});
    }
    std::unique_ptr<addrinfo, AddrInfoFree> list(raw);

    int last = 0;
    // Addresses are tried in getaddrinfo's order; last keeps the latest errno for the error
    // message.
    for (auto* ai = list.get(); ai != nullptr; ai = ai->ai_next) {
        TcpSocket sock;
        last = connect_one(*ai, deadline, sock);
        if (last == 0) return sock;
        // All addresses share one deadline, so after a timeout the rest are not tried.
        if (last == ETIMEDOUT) break;
    }
    if (last == ETIMEDOUT)
        return unexpected(NetError{NetError::Kind::TimedOut, fmt::format("connect to {} timed out", endpoint(host, port))});
    return unexpected(NetError{NetError::Kind::Connect,
                               fmt::format("cannot connect to {}: {}", endpoint(host, port), os_error_text(last))});
}

}  // namespace velquor::net
