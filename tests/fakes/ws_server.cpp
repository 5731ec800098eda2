/*
 * Serves WebSocket connections for tests: `WsServer` takes connections from a loopback listener,
 * completes TLS if asked, reads the HTTP upgrade request up to its blank line and starts a
 * `WsSession` with the next queued `HandshakeReply`. Each session runs one thread that writes the
 * handshake answer, then polls the socket and an eventfd. Client bytes go through a server-role
 * wslay context into `received_`, while sends from the test become jobs that the session thread
 * writes, the caller blocking until each is done. The test thread and the session thread share
 * `received_`, the job queue and the state flags under the session's `mutex_` and `changed_`.
 */
#include "fakes/ws_server.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <wslay/wslay.h>

#include "fakes/http_text.hpp"

namespace velquor::fake {

namespace {

// Bound of any one wait of the stand-in: a client on a loaded machine may
// take many seconds over its side of a TLS handshake.
constexpr auto kIoWait = std::chrono::seconds(60);

// Computed here on its own, so the client's version is checked against it.
std::string accept_for(const std::string& key) {
    // Accept value: the client key joined with the fixed handshake suffix, hashed with SHA-1 into
    // 20 bytes, then base64-encoded into 28 characters, which fit in the 64-byte buffer.
    std::string joined = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(joined.data()), joined.size(), digest);
    unsigned char text[64];
    int n = EVP_EncodeBlock(text, digest, SHA_DIGEST_LENGTH);
    return std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(n));
}

// Strips spaces and tabs at both ends, and also a trailing carriage return.
std::string trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return std::string(s);
}

}  // namespace

// Linear search with a case-insensitive name match; with duplicate headers the first in wire order
// wins.
const std::string* UpgradeRequest::header(std::string_view name) const {
    for (const auto& [n, v] : headers)
        if (iequal(n, name)) return &v;
    return nullptr;
}

// Only the status and a Location header are set; with the default 302 the reason phrase comes from
// the status.
HandshakeReply HandshakeReply::redirect(std::string location, int status) {
    HandshakeReply r;
    r.status = status;
    r.headers.emplace_back("Location", std::move(location));
    return r;
}

// Sets only status and reason; the accept mode and headers keep their defaults, and the accept
// mode is only read for status 101.
HandshakeReply HandshakeReply::refuse(int status, std::string reason) {
    HandshakeReply r;
    r.status = status;
    r.reason = std::move(reason);
    return r;
}

// Everything the session thread owns: the socket, TLS and the server-role codec.
struct WsSession::Io {
    // One pending send: the test thread creates it, and the session thread writes `bytes`, then
    // sets `ok` and `done` under the session mutex.
    struct Job {
        std::string bytes;
        bool done = false;
        bool ok = false;
    };

    int fd = -1;
    SSL* ssl = nullptr;
    int wake = -1;
    wslay_event_context_ptr ctx = nullptr;
    // Points at the bytes being fed to wslay and is valid only during one `feed` call; `out`
    // collects what wslay wants sent until it is written.
    std::string_view in;
    std::string out;
    std::vector<ClientMessage> got;  // decoded, not yet handed to the session's list
    // Guarded by the session's mutex.
    std::deque<std::shared_ptr<Job>> jobs;
    bool stop = false;

    // Frees the wslay context and the SSL object before closing the descriptor that the SSL object
    // reads from.
    ~Io() {
        if (ctx != nullptr) wslay_event_context_free(ctx);
        if (ssl != nullptr) SSL_free(ssl);
        if (fd >= 0) ::close(fd);
        if (wake >= 0) ::close(wake);
    }

    // Adding 1 to the eventfd counter wakes the session thread's poll.
    void poke() const {
        std::uint64_t one = 1;
        (void)!::write(wake, &one, sizeof one);
    }

    // Waits up to 60 seconds for the socket to be ready; after a signal the wait restarts with the
    // full bound, and a timeout or poll error gives false.
    bool wait(short events) const {
        pollfd p{fd, events, 0};
        int n;
        do n = ::poll(&p, 1, static_cast<int>(std::chrono::milliseconds(kIoWait).count()));
        while (n < 0 && errno == EINTR);
        return n > 0;
    }

    // Loops until every byte is out: partial writes (enabled in the constructor) advance the view,
    // and a want-read or want-write from TLS or EAGAIN on plain TCP waits on that direction before
    // retrying.
    bool write_all(std::string_view bytes) {
        while (!bytes.empty()) {
            if (ssl != nullptr) {
                // The error queue is cleared before each TLS call so that SSL_get_error reports
                // only that call's failure.
                ERR_clear_error();
                int n = SSL_write(ssl, bytes.data(), static_cast<int>(bytes.size()));
                if (n > 0) {
                    bytes.remove_prefix(static_cast<std::size_t>(n));
                    continue;
                }
                int err = SSL_get_error(ssl, n);
                if (err != SSL_ERROR_WANT_READ && err != SSL_ERROR_WANT_WRITE) return false;
                if (!wait(err == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT)) return false;
            } else {
                // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of
                // SIGPIPE.
                auto n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
                if (n > 0) {
                    bytes.remove_prefix(static_cast<std::size_t>(n));
                    continue;
                }
                if (n < 0 && errno == EINTR) continue;
                if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
                if (!wait(POLLOUT)) return false;
            }
        }
        return true;
    }

    // >0 bytes, 0 the end, -1 nothing yet.
    long read_some(char* buf, std::size_t size) {
        // Any TLS failure other than want-read or want-write, a clean close among them, is
        // reported as the end of the stream.
        if (ssl != nullptr) {
            ERR_clear_error();
            int n = SSL_read(ssl, buf, static_cast<int>(size));
            if (n > 0) return n;
            int err = SSL_get_error(ssl, n);
            return err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE ? -1 : 0;
        }
        auto n = ::recv(fd, buf, size, 0);
        if (n > 0) return n;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return -1;
        return 0;
    }

    // Sends the TLS close alert, if any, then half-closes, so the client sees the end of the
    // answer while reads can still arrive.
    void end_output() {
        if (ssl != nullptr) SSL_shutdown(ssl);
        ::shutdown(fd, SHUT_WR);
    }
};

// The descriptor is made non-blocking so `run` can drain reads until nothing is left, and TLS
// partial writes let `write_all` advance through large buffers.
WsSession::WsSession(int fd, SSL* ssl, UpgradeRequest request, HandshakeReply reply)
    : request_(std::move(request)), reply_(std::move(reply)), io_(std::make_unique<Io>()) {
    io_->fd = fd;
    io_->ssl = ssl;
    io_->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    if (ssl != nullptr) SSL_set_mode(ssl, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
}

// The thread is started only after the shared_ptr holds the session, since `run` uses `this` for
// the session's whole life.
std::shared_ptr<WsSession> WsSession::start(int fd, SSL* ssl, UpgradeRequest request, HandshakeReply reply) {
    std::shared_ptr<WsSession> s(new WsSession(fd, ssl, std::move(request), std::move(reply)));
    s->begin();
    return s;
}

void WsSession::begin() {
    thread_ = std::thread([this] { run(); });
}

// Sets `stop` under the lock and wakes the thread, which finishes its queued jobs and exits;
// joining before `io_` is destroyed keeps the thread from using freed state.
WsSession::~WsSession() {
    {
        std::lock_guard lock(mutex_);
        io_->stop = true;
    }
    io_->poke();
    if (thread_.joinable()) thread_.join();
}

void WsSession::run() {
    block_sigpipe_on_this_thread();
    Io& io = *io_;
    // Frames are decoded only after a 101 switch that was actually sent; a silent or refused
    // session just watches for disconnection.
    const bool upgraded = !reply_.silent && reply_.status == 101;

    wslay_event_callbacks callbacks{};
    // Serves wslay from the bytes `feed` set in `io.in`; when they are used up, WOULDBLOCK tells
    // wslay to stop reading until the next call.
    callbacks.recv_callback = [](wslay_event_context_ptr ctx, std::uint8_t* buf, std::size_t len, int,
                                 void* user) -> ssize_t {
        auto* self = static_cast<Io*>(user);
        if (self->in.empty()) {
            wslay_event_set_error(ctx, WSLAY_ERR_WOULDBLOCK);
            return -1;
        }
        std::size_t n = std::min(len, self->in.size());
        std::memcpy(buf, self->in.data(), n);
        self->in.remove_prefix(n);
        return static_cast<ssize_t>(n);
    };
    // Collects outgoing frames in `out` and claims every byte taken, so `feed` can write them in
    // one `write_all` call.
    callbacks.send_callback = [](wslay_event_context_ptr, const std::uint8_t* data, std::size_t len, int,
                                 void* user) -> ssize_t {
        static_cast<Io*>(user)->out.append(reinterpret_cast<const char*>(data), len);
        return static_cast<ssize_t>(len);
    };
    // Copies each complete message into `got`; opcodes other than the five listed are ignored.
    callbacks.on_msg_recv_callback = [](wslay_event_context_ptr, const wslay_event_on_msg_recv_arg* arg, void* user) {
        ClientMessage m{ClientMessage::Kind::Text, {}, std::nullopt};
        switch (arg->opcode) {
            case WSLAY_TEXT_FRAME: m.kind = ClientMessage::Kind::Text; break;
            case WSLAY_BINARY_FRAME: m.kind = ClientMessage::Kind::Binary; break;
            case WSLAY_PING: m.kind = ClientMessage::Kind::Ping; break;
            case WSLAY_PONG: m.kind = ClientMessage::Kind::Pong; break;
            case WSLAY_CONNECTION_CLOSE: m.kind = ClientMessage::Kind::Close; break;
            default: return;
        }
        const char* data = reinterpret_cast<const char*>(arg->msg);
        // A Close payload starts with a two-byte status code and the rest is the reason; a Close
        // shorter than two bytes keeps no code and an empty payload.
        if (m.kind == ClientMessage::Kind::Close && arg->msg_length >= 2) {
            m.close_code = arg->status_code;
            m.payload.assign(data + 2, arg->msg_length - 2);
        } else if (arg->msg_length > 0) {
            m.payload.assign(data, arg->msg_length);
        }
        static_cast<Io*>(user)->got.push_back(std::move(m));
    };
    wslay_event_context_server_init(&io.ctx, &callbacks, &io);

    // Runs one batch of client bytes through wslay, writes any frames wslay answered with, then
    // hands the decoded messages to the test and wakes its waiters.
    auto feed = [&](std::string_view bytes) {
        // Once reading is switched off, after a close or a failure, further bytes are ignored.
        if (io.ctx == nullptr || !wslay_event_get_read_enabled(io.ctx)) return;
        io.in = bytes;
        int rc = wslay_event_recv(io.ctx);
        wslay_event_send(io.ctx);  // automatic pongs and the close echo
        // A failing receive, or reading switched off without a close frame having arrived, counts
        // as a framing break by the client.
        bool broke = rc != 0 || (!wslay_event_get_read_enabled(io.ctx) && !wslay_event_get_close_received(io.ctx));
        io.in = {};
        if (!io.out.empty()) {
            io.write_all(io.out);
            io.out.clear();
        }
        std::lock_guard lock(mutex_);
        for (auto& m : io.got) received_.push_back(std::move(m));
        io.got.clear();
        if (broke) protocol_error_ = true;
        changed_.notify_all();
    };

    // Builds the answer: for a default 101 that is the status line, Upgrade, Connection and a
    // correct accept header, then any extra headers, the blank line and `frames`, all in one
    // write.
    if (!reply_.silent) {
        std::string answer = "HTTP/1.1 " + std::to_string(reply_.status) + " " +
                             (reply_.reason.empty() ? reason_phrase(reply_.status) : reply_.reason) + "\r\n";
        if (reply_.status == 101) {
            answer += "Upgrade: websocket\r\nConnection: Upgrade\r\n";
            const std::string* key = request_.header("Sec-WebSocket-Key");
            std::string k = key != nullptr ? *key : std::string();
            // Wrong hashes the key with an extra "x", so the header is present but cannot match;
            // Missing leaves it out.
            if (reply_.accept == HandshakeReply::Accept::Correct)
                answer += "Sec-WebSocket-Accept: " + accept_for(k) + "\r\n";
            else if (reply_.accept == HandshakeReply::Accept::Wrong)
                answer += "Sec-WebSocket-Accept: " + accept_for(k + "x") + "\r\n";
        }
        for (const auto& [n, v] : reply_.headers) answer += n + ": " + v + "\r\n";
        answer += "\r\n";
        answer += reply_.frames;
        io.write_all(answer);
        // For any answer other than a switch, output is ended right after the answer is written.
        if (reply_.status != 101) io.end_output();
    }
    // Bytes the client sent right after its request were read along with the head and are decoded
    // before anything new.
    if (upgraded && !request_.extra.empty()) feed(request_.extra);

    char buf[16384];
    bool gone = false;
    for (;;) {
        pollfd fds[2] = {{io.wake, POLLIN, 0}, {io.fd, POLLIN, 0}};
        // Waits without a timeout on the wake fd and the socket; once the client is gone only the
        // wake fd is polled, so the loop ends only on stop or a poll error.
        int n = ::poll(fds, gone ? 1 : 2, -1);
        if (n < 0 && errno != EINTR) break;
        // Draining the eventfd counter resets it, so poll does not report it ready again.
        if (fds[0].revents != 0) {
            std::uint64_t count;
            (void)!::read(io.wake, &count, sizeof count);
        }
        // Jobs are taken under the lock but written outside it, so a slow write never holds
        // `mutex_` against `wait_message` and the other waiters.
        std::deque<std::shared_ptr<Io::Job>> jobs;
        bool stop;
        {
            std::lock_guard lock(mutex_);
            jobs.swap(io.jobs);
            stop = io.stop;
        }
        for (auto& job : jobs) {
            // After the client has gone a job fails at once without a write attempt.
            bool ok = !gone && io.write_all(job->bytes);
            std::lock_guard lock(mutex_);
            job->ok = ok;
            job->done = true;
            changed_.notify_all();
        }
        // Stop is checked only after queued jobs are finished, so no sender is left waiting.
        if (stop) break;
        if (gone || fds[1].revents == 0) continue;
        // The socket is non-blocking, so reads repeat until nothing is left; with TLS this also
        // takes in data the library has already decrypted, which poll on the socket would not
        // report.
        for (;;) {
            long got = io.read_some(buf, sizeof buf);
            if (got < 0) break;
            if (got == 0) {
                gone = true;
                std::lock_guard lock(mutex_);
                disconnected_ = true;
                changed_.notify_all();
                break;
            }
            // Before an upgrade the bytes are read and dropped; the loop still runs so a
            // disconnection is noticed.
            if (upgraded) feed(std::string_view(buf, static_cast<std::size_t>(got)));
        }
    }
}

// Fails at once when the client has gone; otherwise queues the bytes, wakes the session thread and
// waits up to 60 seconds, and a timeout leaves `ok` false while the shared job stays valid for the
// thread to finish.
bool WsSession::send_raw(std::string_view bytes) {
    auto job = std::make_shared<Io::Job>();
    job->bytes = std::string(bytes);
    std::unique_lock lock(mutex_);
    if (disconnected_) return false;
    io_->jobs.push_back(job);
    io_->poke();
    changed_.wait_for(lock, kIoWait, [&] { return job->done; });
    return job->ok;
}

// Builds a frame without a mask: a 300-byte text payload gives 0x81, then 126, then 0x01 and 0x2C,
// then the payload; lengths above 65535 use 127 and eight big-endian bytes.
std::string WsSession::frame(std::uint8_t opcode, std::string_view payload, bool fin) {
    std::string f;
    f.push_back(static_cast<char>((fin ? 0x80 : 0x00) | (opcode & 0x0F)));
    const std::uint64_t n = payload.size();
    if (n < 126) {
        f.push_back(static_cast<char>(n));
    } else if (n <= 0xFFFF) {
        f.push_back(static_cast<char>(126));
        f.push_back(static_cast<char>(n >> 8));
        f.push_back(static_cast<char>(n & 0xFF));
    } else {
        f.push_back(static_cast<char>(127));
        for (int shift = 56; shift >= 0; shift -= 8) f.push_back(static_cast<char>((n >> shift) & 0xFF));
    }
    f.append(payload);
    return f;
}

bool WsSession::send_text(std::string_view text) { return send_raw(frame(0x1, text)); }
bool WsSession::send_binary(std::string_view data) { return send_raw(frame(0x2, data)); }
bool WsSession::send_ping(std::string_view payload) { return send_raw(frame(0x9, payload)); }

// The code goes out as two big-endian bytes before the reason, e.g. 1000 as 0x03 0xE8; without a
// code the payload is empty and the reason is not sent.
bool WsSession::send_close(std::optional<std::uint16_t> code, std::string_view reason) {
    std::string payload;
    if (code) {
        payload.push_back(static_cast<char>(*code >> 8));
        payload.push_back(static_cast<char>(*code & 0xFF));
        payload.append(reason);
    }
    return send_raw(frame(0x8, payload));
}

// Messages come out in the order the client sent them, each one only once.
std::optional<ClientMessage> WsSession::wait_message(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, timeout, [&] { return !received_.empty(); })) return std::nullopt;
    ClientMessage m = std::move(received_.front());
    received_.pop_front();
    return m;
}

bool WsSession::wait_disconnected(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // Disconnection is never reset, so once true this returns at once.
    return changed_.wait_for(lock, timeout, [&] { return disconnected_; });
}

bool WsSession::protocol_error() {
    std::lock_guard lock(mutex_);
    return protocol_error_;
}

// Shuts the socket both ways without closing it; the session thread then reads the end and marks
// the session disconnected, and the descriptor is closed when the session is destroyed.
void WsSession::drop() { ::shutdown(io_->fd, SHUT_RDWR); }

// ---- the loopback listener ----

WsServer::WsServer(Options options) : options_(options) {
    // The TLS context is set before the listener starts, since `serve` reads `ctx_` on the
    // listener's thread.
    if (options_.tls) ctx_ = TestCa::instance().server_context();
    listener_.start([this](int fd) { serve(fd); });
}

WsServer::~WsServer() {
    // The listener stops first so `serve` cannot add sessions while the list is cleared; clearing
    // it destroys each session held only here, which joins its thread.
    listener_.stop();
    sessions_.clear();
}

std::string WsServer::url(std::string_view target, std::string_view host) const {
    return std::string(options_.tls ? "wss://" : "ws://") + std::string(host) + ":" + std::to_string(port()) +
           std::string(target);
}

void WsServer::push_reply(HandshakeReply reply) {
    std::lock_guard lock(mutex_);
    replies_.push_back(std::move(reply));
}

std::shared_ptr<WsSession> WsServer::wait_session(std::size_t index, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // Sessions are kept in the order their requests arrived, so index 0 is the first connection.
    if (!changed_.wait_for(lock, timeout, [&] { return sessions_.size() > index; })) return nullptr;
    return sessions_[index];
}

std::size_t WsServer::session_count() {
    std::lock_guard lock(mutex_);
    return sessions_.size();
}

void WsServer::serve(int fd) {
    // The timeouts bound the blocking TLS handshake and request read below to 60 seconds each, so
    // a silent client cannot hold the listener forever.
    timeval tv{static_cast<time_t>(std::chrono::seconds(kIoWait).count()), 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    SSL* ssl = nullptr;
    if (ctx_) {
        ssl = SSL_new(ctx_.get());
        SSL_set_fd(ssl, fd);
        if (SSL_accept(ssl) != 1) {  // a client that refused our certificate, say
            SSL_free(ssl);
            ::close(fd);
            return;
        }
    }
    std::string head;
    std::size_t end = std::string::npos;
    char buf[4096];
    // Reads until the blank line that ends the head, giving up at 64 KiB or on a failed read; a
    // head with no blank line closes the connection without a reply.
    while (end == std::string::npos && head.size() < 65536) {
        int n = ssl != nullptr ? SSL_read(ssl, buf, sizeof buf) : static_cast<int>(::recv(fd, buf, sizeof buf, 0));
        if (n <= 0) break;
        head.append(buf, static_cast<std::size_t>(n));
        end = head.find("\r\n\r\n");
    }
    if (end == std::string::npos) {
        if (ssl != nullptr) SSL_free(ssl);
        ::close(fd);
        return;
    }
    UpgradeRequest request;
    request.extra = head.substr(end + 4);
    // The view keeps the last header's line break, so every line, the last included, ends in a
    // line break and the loop below always consumes it.
    std::string_view text(head.data(), end + 2);
    bool first = true;
    while (!text.empty()) {
        auto nl = text.find("\r\n");
        std::string_view line = text.substr(0, nl);
        text.remove_prefix(nl + 2);
        if (first) {
            first = false;
            // The request line is split at its first two spaces, so "GET /x HTTP/1.1" gives method
            // "GET" and target "/x".
            auto sp1 = line.find(' ');
            auto sp2 = line.find(' ', sp1 + 1);
            request.method = std::string(line.substr(0, sp1));
            request.target = std::string(line.substr(sp1 + 1, sp2 - sp1 - 1));
            continue;
        }
        // A line without a colon becomes a header whose name is the whole line and whose value is
        // empty.
        auto colon = line.find(':');
        request.headers.emplace_back(std::string(line.substr(0, colon)),
                                     colon == std::string_view::npos ? std::string() : trim(line.substr(colon + 1)));
    }
    // With nothing queued the default reply is used, a 101 switch with a correct accept header.
    HandshakeReply reply;
    {
        std::lock_guard lock(mutex_);
        if (!replies_.empty()) {
            reply = std::move(replies_.front());
            replies_.pop_front();
        }
    }
    // The session is listed and waiters woken before `begin` sends the answer, so a client that
    // has its answer always finds its session listed.
    std::shared_ptr<WsSession> session(new WsSession(fd, ssl, std::move(request), std::move(reply)));
    {
        std::lock_guard lock(mutex_);
        sessions_.push_back(session);
        changed_.notify_all();
    }
    session->begin();
}

}  // namespace velquor::fake
