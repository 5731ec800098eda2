// The reader thread: reads each framed message, decodes it and hands it to
// the router; at the end of the connection it closes every reply stream.
// It also watches the link: a gateway that falls silent is asked for the
// time, and one that stays silent, or stops inside a message, is given up.
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "core.hpp"
#include "velquor/ibkr/tws/wire.hpp"

namespace velquor::tws::detail {

namespace {

using Clock = std::chrono::steady_clock;

std::string read_failure(const ReadResult& r) {
    if (r.status == ReadStatus::Eof) return "connection closed by TWS";
    return r.err == ECONNRESET ? std::string("connection reset by TWS")
                               : fmt::format("read from TWS failed: {}", std::strerror(r.err));
}

}  // namespace

void Core::run_reader() {
    std::string reason;
    std::string payload;
    auto last_message = Clock::now();
    std::optional<Clock::time_point> probe_deadline;  // set while a time request waits for any answer
    // Once the client closed the link: what had reached the socket by then
    // and is still to be read. Those updates are the trader's record; what
    // comes later is not read, however long others hold the client.
    std::optional<std::size_t> left_at_close;
    for (;;) {
        if (closing) {
            if (!left_at_close) left_at_close = bytes_waiting(fd.get());
            if (*left_at_close == 0) break;
        }
        // Between messages: the first byte of the next one.
        char head[4];
        auto r = read_exact(fd.get(), head, 1, probe_deadline.value_or(last_message + timings.quiet_before_probe));
        if (r.status == ReadStatus::Timeout) {
            if (probe_deadline) {
                reason = fmt::format("TWS stopped answering: nothing for {} ms after a request for the time",
                                     timings.probe_timeout.count());
                break;
            }
            if (auto sent = send(encode_req_current_time()); !sent) {
                reason = sent.error().message;
                break;
            }
            probe_deadline = Clock::now() + timings.probe_timeout;
            continue;
        }
        if (r.status == ReadStatus::Ok) {
            // A message has begun: the rest of it is due now.
            const auto whole_by = Clock::now() + timings.message_timeout;
            r = read_exact(fd.get(), head + 1, sizeof head - 1, whole_by);
            if (r.status == ReadStatus::Ok) {
                auto len = frame_length(std::string_view(head, sizeof head));
                if (!len || *len < 0) {
                    reason = "TWS sent a message longer than the limit";
                    break;
                }
                payload.resize(static_cast<std::size_t>(*len));
                r = read_exact(fd.get(), payload.data(), payload.size(), whole_by);
            }
            if (r.status == ReadStatus::Timeout) {
                reason = fmt::format("TWS stopped in the middle of a message: not whole after {} ms",
                                     timings.message_timeout.count());
                break;
            }
        }
        if (r.status != ReadStatus::Ok) {
            reason = read_failure(r);
            break;
        }
        if (left_at_close) *left_at_close -= std::min(*left_at_close, sizeof head + payload.size());
        dispatch(payload);
        last_message = Clock::now();
        probe_deadline.reset();
    }
    if (closing) reason = "connection closed by the client";
    // A link given up on is closed for TWS as well; a socket that already
    // ended takes this without harm.
    ::shutdown(fd.get(), SHUT_RDWR);
    close_all(std::move(reason));
}

void Core::dispatch(std::string_view payload) {
    // Nothing may leave the reader thread; an allocation failure drops the message.
    try {
        auto m = decode_message(payload, server_version);
        if (m)
            route(std::move(*m));
        else
            route_failure(m.error());
    } catch (...) {
    }
}

}  // namespace velquor::tws::detail
