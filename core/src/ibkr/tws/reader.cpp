// The reader thread: reads each framed message, decodes it and hands it to
// the router; at the end of the connection it closes every reply stream.
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "core.hpp"
#include "velquor/ibkr/tws/wire.hpp"

namespace velquor::tws::detail {

void Core::run_reader() {
    std::string reason;
    std::string payload;
    for (;;) {
        char head[4];
        auto r = read_exact(fd.get(), head, sizeof head, std::nullopt);
        if (r.status == ReadStatus::Ok) {
            auto len = frame_length(std::string_view(head, sizeof head));
            if (!len || *len < 0) {
                reason = "TWS sent a message longer than the limit";
                break;
            }
            payload.resize(static_cast<std::size_t>(*len));
            r = read_exact(fd.get(), payload.data(), payload.size(), std::nullopt);
        }
        if (r.status == ReadStatus::Eof) {
            reason = "connection closed by TWS";
            break;
        }
        if (r.status != ReadStatus::Ok) {
            reason = r.err == ECONNRESET ? std::string("connection reset by TWS")
                                         : fmt::format("read from TWS failed: {}", std::strerror(r.err));
            break;
        }
        dispatch(payload);
    }
    if (closing) reason = "connection closed by the client";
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
