#pragma once
// Opens a TCP connection: name resolution, then each address in turn until
// one connects or the deadline passes.

#include <cstdint>
#include <string_view>

#include "velquor/net/tcp_socket.hpp"

namespace velquor::net {

// `host` is a name or an address literal (IPv6 without brackets). Name
// resolution itself is bounded by the system resolver's own time-outs.
NetResult<TcpSocket> tcp_connect(std::string_view host, std::uint16_t port, Deadline deadline);

}  // namespace velquor::net
