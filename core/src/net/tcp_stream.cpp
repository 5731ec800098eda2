/*
 * Blocking helpers over a non-blocking TcpStream. deadline_after turns a wait into an absolute
 * Deadline, and wait_ready polls the descriptor until it is ready or the deadline passes.
 * read_until, write_until and write_now loop on read_some or write_some and call wait_ready
 * whenever the stream answers WantRead or WantWrite. A stream may answer a read with WantWrite, so
 * the returned status, not the operation, picks the poll event.
 */
#include "velquor/net/tcp_stream.hpp"

#include <poll.h>

#include <cerrno>
#include <cstring>

namespace velquor::net {

Deadline deadline_after(std::chrono::nanoseconds wait) {
    // Capping at a year keeps the sum with Clock::now() in range even for nanoseconds::max(), and
    // a negative wait gives a deadline that has already passed.
    constexpr std::chrono::nanoseconds kLongest = std::chrono::hours(24 * 365);
    if (wait > kLongest) wait = kLongest;
    if (wait < std::chrono::nanoseconds::zero()) wait = std::chrono::nanoseconds::zero();
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(wait);
}

bool wait_ready(int fd, IoStatus want, Deadline deadline) {
    const short events = want == IoStatus::WantWrite ? POLLOUT : POLLIN;
    for (;;) {
        auto left = deadline - Clock::now();
        if (left <= Clock::duration::zero()) {
            // One last look without waiting: data may already be there.
            pollfd p{fd, events, 0};
            return ::poll(&p, 1, 0) > 0;
        }
        // Round up, so a wait of a few microseconds does not spin.
        auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
        // poll takes an int of milliseconds, so each call waits at most an hour and the loop polls
        // again until the deadline.
        if (ms > 1000 * 60 * 60) ms = 1000 * 60 * 60;
        pollfd p{fd, events, 0};
        // A return of 0 means poll's own wait ran out; the loop recomputes `left` and, once the
        // deadline has passed, makes the final zero-wait check.
        int n = ::poll(&p, 1, static_cast<int>(ms));
        if (n > 0) return true;
        if (n < 0 && errno != EINTR) return true;  // let the I/O call report it
    }
}

NetResult<std::size_t> read_until(TcpStream& stream, char* out, std::size_t size, Deadline deadline) {
    for (;;) {
        IoResult r = stream.read_some(out, size);
        switch (r.status) {
            case IoStatus::Done: return r.bytes;
            // End of stream comes back as a successful 0, so callers must treat 0 bytes as Eof.
            case IoStatus::Eof: return std::size_t{0};
            case IoStatus::Error: return unexpected(NetError{NetError::Kind::Io, std::move(r.error)});
            case IoStatus::WantRead:
            case IoStatus::WantWrite:
                if (!wait_ready(stream.fd(), r.status, deadline))
                    return unexpected(NetError{NetError::Kind::TimedOut, "read timed out"});
                break;
        }
    }
}

namespace {

// A null deadline means no waiting: the first WantRead or WantWrite returns TimedOut, with the
// unsent rest still in `data`.
NetResult<void> write_loop(TcpStream& stream, std::string& data, const Deadline* deadline) {
    while (!data.empty()) {
        IoResult r = stream.write_some(data.data(), data.size());
        switch (r.status) {
            // Erasing the sent prefix keeps `data` equal to exactly what is still unsent,
            // including when a later step returns an error.
            case IoStatus::Done: data.erase(0, r.bytes); break;
            case IoStatus::Eof:
                return unexpected(NetError{NetError::Kind::Closed, "the peer closed the connection"});
            case IoStatus::Error: return unexpected(NetError{NetError::Kind::Io, std::move(r.error)});
            case IoStatus::WantRead:
            case IoStatus::WantWrite:
                if (deadline == nullptr || !wait_ready(stream.fd(), r.status, *deadline))
                    return unexpected(NetError{NetError::Kind::TimedOut, "write timed out"});
                break;
        }
    }
    return {};
}

}  // namespace

NetResult<void> write_until(TcpStream& stream, std::string& data, Deadline deadline) {
    return write_loop(stream, data, &deadline);
}

NetResult<void> write_now(TcpStream& stream, std::string& data) {
    auto r = write_loop(stream, data, nullptr);
    // A write that would block counts as success here; the unsent bytes stay in `data` for a later
    // call.
    if (!r && r.error().timed_out()) return {};
    return r;
}

}  // namespace velquor::net
