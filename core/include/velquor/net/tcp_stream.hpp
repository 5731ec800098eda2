#pragma once
// One connected TCP stream, plain or TLS, over a non-blocking socket. Every
// wait goes through poll with a deadline, so no read or write blocks without
// a bound; writes never raise SIGPIPE. A wait only ever follows a read that
// found nothing, so bytes TLS already holds decrypted (SSL_pending) are
// taken before any poll, which cannot see them.

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "velquor/net/net_error.hpp"

namespace velquor::net {

using Clock = std::chrono::steady_clock;
using Deadline = Clock::time_point;

// now + `wait`, with absurdly long waits cut to a year so the sum cannot overflow.
Deadline deadline_after(std::chrono::nanoseconds wait);

enum class IoStatus {
    Done,       // `bytes` moved (at least one)
    WantRead,   // nothing yet: wait until the socket is readable
    WantWrite,  // nothing yet: wait until the socket is writable
    Eof,        // the peer ended the stream
    Error,      // `error` says why
};

struct IoResult {
    IoStatus status;
    std::size_t bytes = 0;
    std::string error;
};

class TcpStream {
public:
    virtual ~TcpStream() = default;
    // Never wait.
    virtual IoResult read_some(char* out, std::size_t size) = 0;
    virtual IoResult write_some(const char* data, std::size_t size) = 0;
    // Best-effort orderly end (TLS close_notify); never waits.
    virtual void shutdown() = 0;
    virtual int fd() const = 0;
};

// Waits until `fd` can do what `want` (WantRead or WantWrite) asks, or the
// deadline passes (false). An error or hang-up on the socket counts as ready:
// the next read or write reports it.
bool wait_ready(int fd, IoStatus want, Deadline deadline);

// Reads what arrives first, waiting until the deadline. Eof gives 0 bytes.
NetResult<std::size_t> read_until(TcpStream& stream, char* out, std::size_t size, Deadline deadline);

// Writes all of `data` and erases it from the front as it goes, so what a
// time-out leaves is still there, in order, for the next call.
NetResult<void> write_until(TcpStream& stream, std::string& data, Deadline deadline);

// Writes what the socket takes at once; nothing left over is an error.
NetResult<void> write_now(TcpStream& stream, std::string& data);

}  // namespace velquor::net
