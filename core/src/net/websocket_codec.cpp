/*
 * WebSocket client framing on wslay's event API, with no I/O of its own. receive hands a slice of
 * bytes to wslay through on_recv, and decoded messages land in a queue through on_message. Every
 * frame wslay wants to send is appended to the output string by on_send for the owner to write
 * out: the caller's messages, automatic pongs and closes. Outgoing frames are masked with OpenSSL
 * random bytes. The first fatal problem is kept in `failure` and returned by every later receive,
 * while messages decoded before it stay queued.
 */
#include "velquor/net/websocket_codec.hpp"

#include <algorithm>
#include <cstring>
#include <deque>

#include <fmt/format.h>
#include <openssl/rand.h>
#include <wslay/wslay.h>

#include "velquor/utf8.hpp"

namespace velquor::net {

struct WsClientCodec::Impl {
    // Null only if client init failed, in which case `failure` holds the error that send and
    // send_close return.
    wslay_event_context_ptr ctx = nullptr;
    std::string_view in;    // bytes of the current receive() wslay has not taken yet
    bool starved = false;   // wslay asked for bytes when `in` was empty
    std::deque<WsMessage> messages;
    std::string out;
    std::optional<NetError> failure;
    // Passed to wslay as the longest message it may receive, and quoted in the too-big error.
    std::size_t max_message;

    explicit Impl(std::size_t max) : max_message(max) {}
    ~Impl() {
        if (ctx != nullptr) wslay_event_context_free(ctx);
    }

    static ssize_t on_recv(wslay_event_context_ptr ctx, std::uint8_t* buf, std::size_t len, int, void* user) {
        auto* self = static_cast<Impl*>(user);
        // Answering would-block on an empty slice makes wslay_event_recv stop, and `starved` tells
        // receive that the slice is used up.
        if (self->in.empty()) {
            self->starved = true;
            wslay_event_set_error(ctx, WSLAY_ERR_WOULDBLOCK);
            return -1;
        }
        // Copies at most `len` bytes; with 10 bytes left and a `len` of 4096, it takes 10 and the
        // slice is empty.
        std::size_t n = std::min(len, self->in.size());
        std::memcpy(buf, self->in.data(), n);
        self->in.remove_prefix(n);
        return static_cast<ssize_t>(n);
    }

    static ssize_t on_send(wslay_event_context_ptr, const std::uint8_t* data, std::size_t len, int, void* user) {
        // Every frame is taken whole, so wslay never sees a partial send.
        static_cast<Impl*>(user)->out.append(reinterpret_cast<const char*>(data), len);
        return static_cast<ssize_t>(len);
    }

    // RFC 6455 wants masks an intermediary cannot predict.
    static int on_genmask(wslay_event_context_ptr ctx, std::uint8_t* buf, std::size_t len, void*) {
        if (RAND_bytes(buf, static_cast<int>(len)) == 1) return 0;
        wslay_event_set_error(ctx, WSLAY_ERR_CALLBACK_FAILURE);
        return -1;
    }

    static void on_message(wslay_event_context_ptr, const wslay_event_on_msg_recv_arg* arg, void* user) {
        auto* self = static_cast<Impl*>(user);
        const char* data = reinterpret_cast<const char*>(arg->msg);
        WsMessage m{WsMessageKind::Text, {}, std::nullopt};
        switch (arg->opcode) {
            case WSLAY_TEXT_FRAME: m.kind = WsMessageKind::Text; break;
            case WSLAY_BINARY_FRAME: m.kind = WsMessageKind::Binary; break;
            case WSLAY_PING: m.kind = WsMessageKind::Ping; break;
            case WSLAY_PONG: m.kind = WsMessageKind::Pong; break;
            case WSLAY_CONNECTION_CLOSE: m.kind = WsMessageKind::Close; break;
            // Opcodes outside the five kinds are dropped without a message.
            default: return;
        }
        if (m.kind == WsMessageKind::Close) {
            // wslay reads a one-byte close body as "no code"; it has no reason either.
            if (arg->msg_length >= 2) {
                // From two bytes on, the first two are the code and the rest is the reason, so a
                // 5-byte body gives a code and a 3-byte reason; an empty body leaves close_code
                // unset.
                m.close_code = arg->status_code;
                m.payload.assign(data + 2, arg->msg_length - 2);
            }
        } else if (arg->msg_length > 0) {
            m.payload.assign(data, arg->msg_length);
        }
        self->messages.push_back(std::move(m));
    }

    // Moves every queued frame (our messages, automatic pongs and closes) to `out`.
    // Fails only when the random generator gives no mask.
    bool flush_frames() { return wslay_event_send(ctx) == 0; }

    static NetError no_mask() { return {NetError::Kind::Io, "no random mask for an outgoing frame"}; }

    // Why wslay stopped reading without a close from the server.
    NetError broken_rule() const {
        // This is the code wslay put in its own close frame when it stopped reading.
        switch (wslay_event_get_status_code_sent(ctx)) {
            case WSLAY_CODE_MESSAGE_TOO_BIG:
                return {NetError::Kind::Protocol, fmt::format("the server sent a message longer than {} bytes", max_message)};
            case WSLAY_CODE_INVALID_FRAME_PAYLOAD_DATA:
                return {NetError::Kind::Protocol, "the server sent text that is not valid UTF-8"};
            default: return {NetError::Kind::Protocol, "the server broke the WebSocket framing rules"};
        }
    }
};

WsClientCodec::WsClientCodec(std::size_t max_message) : impl_(std::make_unique<Impl>(max_message)) {
    wslay_event_callbacks callbacks{};
    callbacks.recv_callback = &Impl::on_recv;
    callbacks.send_callback = &Impl::on_send;
    callbacks.genmask_callback = &Impl::on_genmask;
    callbacks.on_msg_recv_callback = &Impl::on_message;
    // On failure ctx stays null and `failure` is set, so receive fails at once and send returns
    // the same error.
    if (wslay_event_context_client_init(&impl_->ctx, &callbacks, impl_.get()) != 0) {
        impl_->ctx = nullptr;
        impl_->failure = NetError{NetError::Kind::Io, "out of memory for the WebSocket codec"};
        return;
    }
    // A longer message makes wslay send a too-big close and stop reading, which broken_rule then
    // reports.
    wslay_event_config_set_max_recv_msg_length(impl_->ctx, max_message);
}

WsClientCodec::~WsClientCodec() = default;
WsClientCodec::WsClientCodec(WsClientCodec&&) noexcept = default;
WsClientCodec& WsClientCodec::operator=(WsClientCodec&&) noexcept = default;

NetResult<void> WsClientCodec::receive(std::string_view bytes) {
    Impl& s = *impl_;
    // Once failed, receive returns the same error without calling wslay.
    if (s.failure) return unexpected(*s.failure);
    s.in = bytes;
    // One wslay_event_recv may stop partway through the slice, so it is called again until the
    // slice runs out, reading stops, or nothing moves.
    while (wslay_event_get_read_enabled(s.ctx)) {
        const std::size_t left = s.in.size();
        const std::size_t decoded = s.messages.size();
        s.starved = false;
        int rc = wslay_event_recv(s.ctx);
        // A pong or close it queued goes out before anything else we send.
        if (!s.flush_frames()) {
            s.failure = Impl::no_mask();
            break;
        }
        if (rc == WSLAY_ERR_NOMEM) {
            s.failure = NetError{NetError::Kind::Io, "out of memory for a WebSocket message"};
            break;
        }
        if (rc != 0) {
            s.failure = NetError{NetError::Kind::Protocol, "the server sent a malformed WebSocket frame"};
            break;
        }
        // Reading stopped: after a server close this is the normal end; otherwise wslay closed
        // because of a broken rule, which broken_rule names.
        if (!wslay_event_get_read_enabled(s.ctx)) {
            if (!wslay_event_get_close_received(s.ctx)) s.failure = s.broken_rule();
            break;  // after a close the rest of the stream means nothing
        }
        if (s.starved) break;
        if (s.in.size() == left && s.messages.size() == decoded) {
            // wslay neither took bytes nor made a message: never drop bytes silently.
            s.failure = NetError{NetError::Kind::Protocol, "the WebSocket decoder stopped reading"};
            break;
        }
    }
    // `in` must not keep viewing the caller's bytes after this call returns.
    s.in = {};
    if (s.failure) return unexpected(*s.failure);
    return {};
}

std::optional<WsMessage> WsClientCodec::next_message() {
    if (impl_->messages.empty()) return std::nullopt;
    WsMessage m = std::move(impl_->messages.front());
    impl_->messages.pop_front();
    return m;
}

bool WsClientCodec::next_message_ready() const { return !impl_->messages.empty(); }

NetResult<void> WsClientCodec::send(WsMessageKind kind, std::string_view payload) {
    Impl& s = *impl_;
    std::uint8_t opcode = WSLAY_TEXT_FRAME;
    switch (kind) {
        case WsMessageKind::Text:
            // Only text is checked for UTF-8; binary, ping and pong payloads are queued as given.
            if (!is_valid_utf8(payload))
                return unexpected(NetError{NetError::Kind::Request, "a text message must be valid UTF-8"});
            opcode = WSLAY_TEXT_FRAME;
            break;
        case WsMessageKind::Binary: opcode = WSLAY_BINARY_FRAME; break;
        case WsMessageKind::Ping: opcode = WSLAY_PING; break;
        case WsMessageKind::Pong: opcode = WSLAY_PONG; break;
        // A Close kind goes to send_close, and its payload is ignored.
        case WsMessageKind::Close: return send_close();
    }
    if (s.ctx == nullptr) return unexpected(*s.failure);
    wslay_event_msg msg{opcode, reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size()};
    int rc = wslay_event_queue_msg(s.ctx, &msg);
    // wslay accepts no more messages once a close has been queued.
    if (rc == WSLAY_ERR_NO_MORE_MSG) return unexpected(NetError{NetError::Kind::Closed, "the connection is closing"});
    if (rc == WSLAY_ERR_INVALID_ARGUMENT)
        return unexpected(NetError{NetError::Kind::Request, "a control frame holds at most 125 bytes"});
    if (rc != 0) return unexpected(NetError{NetError::Kind::Io, "out of memory for an outgoing message"});
    if (!s.flush_frames()) return unexpected(Impl::no_mask());
    return {};
}

NetResult<void> WsClientCodec::send_close() {
    Impl& s = *impl_;
    if (s.ctx == nullptr) return unexpected(*s.failure);
    // Status code 0 and no reason: wslay sends the close frame without a status code.
    int rc = wslay_event_queue_close(s.ctx, 0, nullptr, 0);
    if (rc == WSLAY_ERR_NO_MORE_MSG) return unexpected(NetError{NetError::Kind::Closed, "the connection is closing"});
    if (rc != 0) return unexpected(NetError{NetError::Kind::Io, "out of memory for an outgoing message"});
    if (!s.flush_frames()) return unexpected(Impl::no_mask());
    return {};
}

// The client writes from this string and erases what it sends, so sent bytes leave the codec's
// buffer.
std::string& WsClientCodec::output() { return impl_->out; }

bool WsClientCodec::close_received() const {
    // False when init failed and ctx is null.
    return impl_->ctx != nullptr && wslay_event_get_close_received(impl_->ctx) != 0;
}

const std::optional<NetError>& WsClientCodec::failure() const { return impl_->failure; }

}  // namespace velquor::net
