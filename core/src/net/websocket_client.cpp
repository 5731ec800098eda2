/*
 * A WebSocket client over a plain TCP or TLS stream. connect opens one connection per hop: TCP
 * connect, keep-alive, optional TLS, the upgrade request, then the answer's head. It follows
 * redirects up to kWsMaxRedirects within one handshake deadline, checks the final answer against
 * the request's key, and hands the stream and any bytes after the head to adopt. From then on,
 * WsClientCodec turns received bytes into messages and queues outgoing frames in its output
 * string. read returns one message at a time and sends along any frames the codec queued in reply,
 * while send, close and flush write the codec's output under the write time-out.
 */
#include "velquor/net/websocket_client.hpp"

#include <array>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "velquor/net/tcp_connect.hpp"
#include "velquor/net/tcp_keepalive.hpp"
#include "velquor/net/websocket_handshake.hpp"

namespace velquor::net {

struct WsClient::Impl {
    std::unique_ptr<TcpStream> stream;
    WsClientCodec codec;
    // Covers the socket waiting within one read() call, counted from the first time that call has
    // to read the socket.
    std::chrono::nanoseconds read_timeout;
    std::chrono::milliseconds write_timeout;
    std::optional<std::string> answered_ping;  // payload of the ping read() just returned
    std::optional<NetError> read_failure;      // the end of the stream, repeated by every later read
    // Holds bytes from one read_some only until the codec takes them in the same loop pass.
    std::array<char, 16 * 1024> buffer;

    ~Impl() {
        // Gives the stream its shutdown step before it is destroyed; for TLS that is one
        // non-blocking close_notify attempt.
        if (stream) stream->shutdown();
    }
};

namespace {

NetResult<std::unique_ptr<TcpStream>> open_stream(const WsUri& uri, const WsConnectOptions& options, Deadline deadline) {
    // Every step of the hop shares the caller's deadline.
    auto socket = tcp_connect(uri.host, uri.port, deadline);
    if (!socket) return unexpected(std::move(socket).error());
    if (auto k = set_tcp_keepalive(socket->fd(), options.timings.keepalive); !k) return unexpected(std::move(k).error());
    // For ws the socket is the stream itself; for wss the certificate is checked against uri.host.
    if (!uri.tls) return std::unique_ptr<TcpStream>(std::make_unique<TcpSocket>(std::move(*socket)));
    auto stream = TlsStream::connect(std::move(*socket), uri.host, options.tls, deadline);
    if (!stream) return unexpected(std::move(stream).error());
    return std::unique_ptr<TcpStream>(std::make_unique<TlsStream>(std::move(*stream)));
}

struct Opened {
    std::unique_ptr<TcpStream> stream;
    WsAnswer answer;
    std::string rest;  // bytes after the answer's head: the first frames
};

// One hop: connect, send the request, read the answer's head.
NetResult<Opened> open_once(const WsRequest& request, const WsConnectOptions& options, Deadline deadline) {
    auto stream = open_stream(request.uri(), options, deadline);
    if (!stream) return unexpected(std::move(stream).error());
    // write_until erases what it sends, so `text` is consumed.
    std::string text = request.wire_text();
    if (auto w = write_until(**stream, text, deadline); !w) return unexpected(std::move(w).error());

    std::string head;
    std::array<char, 4096> chunk;
    for (;;) {
        auto n = read_until(**stream, chunk.data(), chunk.size(), deadline);
        if (!n) return unexpected(std::move(n).error());
        if (*n == 0)
            return unexpected(NetError{NetError::Kind::Handshake, "the server closed the connection before answering the handshake"});
        head.append(chunk.data(), *n);
        // Bytes past the end of the head belong to the first frames and are handed on as `rest`.
        if (auto end = find_answer_end(head)) {
            auto answer = parse_ws_answer(std::string_view(head).substr(0, *end));
            if (!answer) return unexpected(std::move(answer).error());
            return Opened{std::move(*stream), std::move(*answer), head.substr(*end)};
        }
        // The check runs only after no end was found. The head grows by up to 4096 bytes per read
        // and is rejected once it passes kWsMaxAnswerHead.
        if (head.size() > kWsMaxAnswerHead)
            return unexpected(NetError{NetError::Kind::Handshake, "the server's handshake answer is too long"});
    }
}

}  // namespace

WsClient::WsClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
WsClient::WsClient(WsClient&&) noexcept = default;
WsClient& WsClient::operator=(WsClient&&) noexcept = default;
WsClient::~WsClient() = default;

NetResult<WsClient> WsClient::connect(const WsRequest& original, const WsConnectOptions& options) {
    // One deadline covers every hop, so redirects do not extend the total handshake time.
    const Deadline deadline = deadline_after(options.timings.handshake_timeout);
    WsRequest request = original;
    // The key is taken from the first request and checked against whichever server finally
    // answers.
    const std::string key = *request.header("Sec-WebSocket-Key");  // build() made sure of it

    for (int hop = 0;; ++hop) {
        auto opened = open_once(request, options, deadline);
        if (!opened) {
            NetError e = std::move(opened).error();
            // Say which wait ran out, whichever step it hit.
            if (e.timed_out())
                e.text = fmt::format("the WebSocket handshake with {} timed out after {} ms", request.uri().authority,
                                     options.timings.handshake_timeout.count());
            return unexpected(std::move(e));
        }
        const WsAnswer& answer = opened->answer;
        if (is_redirect(answer)) {
            const std::string* location = answer.header("Location");
            if (location == nullptr)
                return unexpected(NetError{NetError::Kind::Handshake,
                                           fmt::format("the server refused the upgrade: HTTP {} {} without a Location",
                                                       answer.status, answer.reason)});
            // `hop` counts the redirects already followed, so with kWsMaxRedirects at N, N
            // redirects are followed and the next redirect answer fails.
            if (hop >= kWsMaxRedirects)
                return unexpected(NetError{NetError::Kind::Handshake,
                                           fmt::format("the handshake was redirected more than {} times", kWsMaxRedirects)});
            auto to = resolve_ws_location(request.uri(), *location);
            if (!to) {
                NetError e = std::move(to).error();
                e.kind = NetError::Kind::Handshake;
                e.text = "the handshake redirect leads nowhere: " + e.text;
                return unexpected(std::move(e));
            }
            // The cookie would travel in the clear.
            if (request.uri().tls && !to->tls)
                return unexpected(NetError{NetError::Kind::Handshake, "the handshake redirect leaves TLS"});
            // The redirected stream in `opened` is dropped when this pass ends, and the next hop
            // connects afresh.
            request.redirect(std::move(*to));
            continue;
        }
        if (auto ok = check_ws_answer(answer, key); !ok) return unexpected(std::move(ok).error());
        return adopt(std::move(opened->stream), options.timings, opened->rest);
    }
}

WsClient WsClient::adopt(std::unique_ptr<TcpStream> stream, const WsTimings& timings, std::string_view first_bytes) {
    auto impl = std::make_unique<Impl>();
    impl->stream = std::move(stream);
    impl->read_timeout = timings.read_timeout;
    impl->write_timeout = timings.write_timeout;
    // Frames that came with the answer. A broken one shows at the first read.
    if (!first_bytes.empty()) (void)impl->codec.receive(first_bytes);
    return WsClient(std::move(impl));
}

NetResult<WsMessage> WsClient::read() {
    Impl& s = *impl_;
    // Cleared on every read, so send_pong skips only for the ping this call returns.
    s.answered_ping.reset();
    (void)write_now(*s.stream, s.codec.output());  // an answer still waiting from the last read
    // The deadline starts only when the codec has nothing ready, so a read served from decoded
    // messages never starts the timer.
    std::optional<Deadline> deadline;
    for (;;) {
        if (auto m = s.codec.next_message()) {
            // The codec has already queued a pong for this ping. Keeping the payload lets a
            // send_pong with the same payload just flush instead of sending a second pong.
            if (m->kind == WsMessageKind::Ping) s.answered_ping = m->payload;
            return std::move(*m);
        }
        // Decoded messages come out before any stored failure, so messages that came before a
        // failure or close, including the close message itself, are still returned.
        if (s.read_failure) return unexpected(*s.read_failure);
        if (s.codec.failure()) {
            s.read_failure = *s.codec.failure();
            continue;
        }
        if (s.codec.close_received()) {
            s.read_failure = NetError{NetError::Kind::Closed, "the connection is closed"};
            continue;
        }
        if (!deadline) deadline = deadline_after(s.read_timeout);
        IoResult r = s.stream->read_some(s.buffer.data(), s.buffer.size());
        switch (r.status) {
            case IoStatus::Done:
                (void)s.codec.receive(std::string_view(s.buffer.data(), r.bytes));  // a failure shows above
                (void)write_now(*s.stream, s.codec.output());
                // Bytes that never finish a message (empty fragments without end) must not hold
                // the reader past its time-out either.
                if (!s.codec.next_message_ready() && Clock::now() >= *deadline && !s.codec.failure() &&
                    !s.codec.close_received())
                    return unexpected(NetError{NetError::Kind::TimedOut, "read timed out"});
                break;
            case IoStatus::WantRead:
            case IoStatus::WantWrite:
                if (!wait_ready(s.stream->fd(), r.status, *deadline))
                    return unexpected(NetError{NetError::Kind::TimedOut, "read timed out"});
                break;
            // Stored rather than returned, so the next pass still hands out any messages decoded
            // before the end.
            case IoStatus::Eof:
                s.read_failure = NetError{NetError::Kind::Closed, "the server closed the connection without a close frame"};
                break;
            case IoStatus::Error: s.read_failure = NetError{NetError::Kind::Io, std::move(r.error)}; break;
        }
    }
}

NetResult<void> WsClient::flush() {
    // Each flush gets a fresh write deadline.
    return write_until(*impl_->stream, impl_->codec.output(), deadline_after(impl_->write_timeout));
}

NetResult<void> WsClient::send(WsMessageKind kind, std::string_view payload) {
    // When the codec refuses the message, nothing was queued and nothing is flushed.
    if (auto q = impl_->codec.send(kind, payload); !q) return q;
    return flush();
}

NetResult<void> WsClient::send_text(std::string_view text) { return send(WsMessageKind::Text, text); }

NetResult<void> WsClient::send_ping(std::string_view payload) { return send(WsMessageKind::Ping, payload); }

NetResult<void> WsClient::send_pong(std::string_view payload) {
    Impl& s = *impl_;
    // Only an exact match with the ping just returned is skipped; any other payload sends a new
    // pong.
    if (s.answered_ping && *s.answered_ping == payload) {
        s.answered_ping.reset();
        return flush();
    }
    return send(WsMessageKind::Pong, payload);
}

NetResult<void> WsClient::close() {
    auto q = impl_->codec.send_close();
    if (!q && q.error().kind != NetError::Kind::Closed) return q;  // already closing: just flush
    return flush();
}

NetResult<void> WsClient::set_read_timeout(std::chrono::nanoseconds timeout) {
    // A zero or negative time-out is rejected and the old value stays.
    if (timeout <= std::chrono::nanoseconds::zero())
        return unexpected(NetError{NetError::Kind::Request, "a read time-out must be longer than zero"});
    impl_->read_timeout = timeout;
    return {};
}

std::chrono::nanoseconds WsClient::read_timeout() const { return impl_->read_timeout; }

}  // namespace velquor::net
