#pragma once
// The TCP side of the client: connect with a time-out, whole writes and
// exact reads on a descriptor the caller owns.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "velquor/file_descriptor.hpp"
#include "velquor/ibkr/tws/error.hpp"
#include "velquor/net/tcp_keepalive.hpp"

namespace velquor::tws {

// Resolves "host:port" and tries each address in turn. The connected socket
// probes a quiet link with `keepalive`.
TwsResult<FileDescriptor> open_connection(std::string_view address, std::chrono::milliseconds timeout,
                              const net::TcpKeepalive& keepalive);

// Sends everything, never raising SIGPIPE.
TwsResult<void> write_all(int fd, std::string_view bytes);

enum class ReadStatus { Ok, Eof, Error, Timeout };
struct ReadResult {
    ReadStatus status;
    int err = 0;  // errno for Error
};

// The bytes that have reached the socket and are not read yet; 0 when the
// system cannot tell.
std::size_t bytes_waiting(int fd);

// Reads exactly `n` bytes into `out`; with a deadline it gives up then.
ReadResult read_exact(int fd, char* out, std::size_t n,
                      std::optional<std::chrono::steady_clock::time_point> deadline);

}  // namespace velquor::tws
