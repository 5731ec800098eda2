#pragma once
// Probing a quiet TCP connection. A peer that vanishes without closing (a
// network drop, a sleeping laptop, a NAT that forgot the connection) is
// otherwise noticed only when the kernel gives up retransmitting, many
// minutes later. Every broker socket gets these options.

#include <chrono>

#include "velquor/net/net_error.hpp"

namespace velquor::net {

struct TcpKeepalive {
    std::chrono::seconds idle{20};     // quiet this long: the first probe
    std::chrono::seconds interval{5};  // between unanswered probes
    int probes = 4;                    // unanswered probes that end the connection
    // Data sent and not acknowledged for this long ends the connection too
    // (and caps the probing above).
    std::chrono::milliseconds user_timeout{30000};
};

// SO_KEEPALIVE with TCP_KEEPIDLE, TCP_KEEPINTVL, TCP_KEEPCNT, and
// TCP_USER_TIMEOUT, on a TCP socket. A read then fails (ETIMEDOUT) within
// about idle + interval x probes of a silent drop.
NetResult<void> set_tcp_keepalive(int fd, const TcpKeepalive& keepalive);

}  // namespace velquor::net
