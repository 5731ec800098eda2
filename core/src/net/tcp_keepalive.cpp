/*
 * Turns a TcpKeepalive setting into socket options on an open descriptor: keep-alive on, then idle
 * time, probe interval, probe count and user time-out, each clamped to a positive int. Options are
 * applied in order, and the loop stops at the first one the kernel refuses.
 */
#include "velquor/net/tcp_keepalive.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>
#include <limits>

#include <fmt/format.h>

#include "velquor/net/tcp_socket.hpp"

namespace velquor::net {

namespace {

// The kernel takes ints; anything past their range is as good as "never".
template <class Rep>
int clamp_int(Rep v) {
    // Values below 1 become 1, so an idle count of 0 is sent as 1.
    if (v < 1) return 1;
    if (v > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    return static_cast<int>(v);
}

}  // namespace

NetResult<void> set_tcp_keepalive(int fd, const TcpKeepalive& k) {
    struct Option {
        int level, name, value;
        const char* what;
    };
    const Option options[] = {
        {SOL_SOCKET, SO_KEEPALIVE, 1, "SO_KEEPALIVE"},
        {IPPROTO_TCP, TCP_KEEPIDLE, clamp_int(k.idle.count()), "TCP_KEEPIDLE"},
        {IPPROTO_TCP, TCP_KEEPINTVL, clamp_int(k.interval.count()), "TCP_KEEPINTVL"},
        {IPPROTO_TCP, TCP_KEEPCNT, clamp_int(k.probes), "TCP_KEEPCNT"},
        {IPPROTO_TCP, TCP_USER_TIMEOUT, clamp_int(k.user_timeout.count()), "TCP_USER_TIMEOUT"},
    };
    // Options set before a failure stay set, and the error names the option that failed through
    // `what`.
    for (const auto& o : options) {
        if (::setsockopt(fd, o.level, o.name, &o.value, sizeof o.value) != 0)
            return unexpected(NetError{NetError::Kind::Connect,
                                       fmt::format("cannot set {} on the socket: {}", o.what, os_error_text(errno))});
    }
    return {};
}

}  // namespace velquor::net
