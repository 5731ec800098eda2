/*
 * Runs a scripted TWS-like server on loopback. The listener's thread calls serve_client for each
 * accepted connection, which records it as the current client and runs serve until it ends. serve
 * checks the "API\0" prefix, logs the hello, applies the chosen Handshake, then reads
 * length-prefixed frames, logs each split request, answers a few message ids itself and otherwise
 * runs the handler registered with on. mutex_ guards client_fd_, the flags, handlers_ and log_,
 * with changed_ waking waiters. write_mutex_ serialises writes and, wherever both are held, is
 * taken first, so client_fd_ is never closed while a send uses it.
 */
#include "fakes/tws_gateway.hpp"

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace velquor::fake {

namespace {

// recv may return fewer bytes than asked, so this loops; EINTR retries, while 0 (peer closed) or
// an error gives false with out partly filled.
bool read_exact(int fd, char* out, std::size_t n) {
    std::size_t got = 0;
    while (got < n) {
        auto k = ::recv(fd, out + got, n - got, 0);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) return false;
        got += static_cast<std::size_t>(k);
    }
    return true;
}

bool read_frame(int fd, std::string& payload) {
    unsigned char head[4];
    if (!read_exact(fd, reinterpret_cast<char*>(head), 4)) return false;
    // Big-endian four-byte length: bytes 00 00 01 02 give 258.
    std::size_t n = (std::size_t{head[0]} << 24) | (std::size_t{head[1]} << 16) | (std::size_t{head[2]} << 8) | head[3];
    // A length above 1 << 24 = 16,777,216 ends the connection without allocating.
    if (n > (1u << 24)) return false;
    payload.assign(n, '\0');
    return read_exact(fd, payload.data(), n);
}

// Every field ends with a NUL, so a final NUL adds no empty field but two in a row add one:
// "a\0\0b\0" gives {"a", "", "b"}, and an empty payload gives no fields.
Fields split(const std::string& payload) {
    Fields out;
    std::size_t start = 0;
    while (start < payload.size()) {
        auto end = payload.find('\0', start);
        if (end == std::string::npos) end = payload.size();
        out.push_back(payload.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE; on an error writing just stops and the
// caller is not told.
void write_all(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        auto k = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) return;
        sent += static_cast<std::size_t>(k);
    }
}

}  // namespace

// listener_ is declared last, so it is constructed after every other member, and it is started in
// the body so serve_client never runs on a half-built gateway.
TwsGateway::TwsGateway(Options options) : options_(std::move(options)), listener_("127.0.0.1", 8) {
    listener_.start([this](int fd) { serve_client(fd); });
}

TwsGateway::~TwsGateway() { stop(); }

// call_once makes the destructor's call after an explicit one do nothing. Setting stopping_ and
// shutting the socket makes serve's read fail and wakes its freeze wait; listener_.stop runs after
// mutex_ is released because serve_client takes mutex_ on its way out.
void TwsGateway::stop() {
    std::call_once(stopped_, [this] {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            if (client_fd_ >= 0) ::shutdown(client_fd_, SHUT_RDWR);
            changed_.notify_all();
        }
        listener_.stop();
    });
}

std::string TwsGateway::address() const { return "127.0.0.1:" + std::to_string(listener_.port()); }

void TwsGateway::on(int request_id, Handler handler) {
    std::lock_guard lock(mutex_);
    handlers_[request_id] = std::move(handler);
}

// write_mutex_ is held for the whole write, so concurrent sends never interleave their bytes and
// serve_client cannot close fd mid-write.
bool TwsGateway::send_raw(const std::string& bytes) {
    std::lock_guard wlock(write_mutex_);
    int fd;
    {
        std::lock_guard lock(mutex_);
        if (frozen_) return false;
        fd = client_fd_;
    }
    if (fd < 0) return false;
    // A client that closed its side gets nothing more, as from TWS.
    pollfd p{fd, POLLRDHUP, 0};
    // A zero timeout makes poll only look; POLLRDHUP reports that the peer shut its writing side.
    if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR))) return false;
    write_all(fd, bytes);
    return true;
}

bool TwsGateway::send(const Fields& message) { return send_raw(framed(message)); }

bool TwsGateway::send_burst(const std::vector<Fields>& messages) {
    std::string bytes;
    for (const auto& m : messages) bytes += framed(m);
    return send_raw(bytes);
}

// TIOCOUTQ reads how many bytes still sit in this socket's send queue; the check repeats every 5
// ms, taking the locks only per check so sends can continue in between.
bool TwsGateway::wait_delivered(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int unsent = -1;
        {
            std::lock_guard wlock(write_mutex_);
            std::lock_guard lock(mutex_);
            if (client_fd_ < 0 || ::ioctl(client_fd_, TIOCOUTQ, &unsent) != 0) return false;
        }
        if (unsent == 0) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Both locks are held across the two checks, so the fd cannot be written to or closed between
// them.
bool TwsGateway::delivered_now() {
    std::lock_guard wlock(write_mutex_);
    std::lock_guard lock(mutex_);
    int unsent = -1;
    if (client_fd_ < 0 || ::ioctl(client_fd_, TIOCOUTQ, &unsent) != 0 || unsent != 0) return false;
    // Looked at after the queue: a reset empties the queue and shows here.
    pollfd p{client_fd_, POLLRDHUP, 0};
    return !(::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)));
}

// Only shuts the socket down; serve's read then fails and serve_client closes the fd and clears
// client_fd_.
void TwsGateway::drop_client() {
    std::lock_guard wlock(write_mutex_);
    std::lock_guard lock(mutex_);
    if (client_fd_ >= 0) ::shutdown(client_fd_, SHUT_RDWR);
}

// No notify is needed: serve only waits while frozen_ is true, and it rechecks the flag after each
// read.
void TwsGateway::freeze() {
    std::lock_guard lock(mutex_);
    frozen_ = true;
}

// The predicate rescans log_ from the start each time changed_ fires, counting entries whose first
// field is the id; count 2 returns the second match. On timeout found stays empty, and a count of
// 0 never matches, so it waits the full timeout.
Fields TwsGateway::wait_request(int request_id, std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    Fields found;
    changed_.wait_for(lock, timeout, [&] {
        std::size_t seen = 0;
        for (const auto& f : log_) {
            if (!f.empty() && f[0] == std::to_string(request_id) && ++seen == count) {
                found = f;
                return true;
            }
        }
        return false;
    });
    return found;
}

// Matches the first field's exact text, while handlers are looked up by its atoi value.
std::vector<Fields> TwsGateway::requests(int request_id) {
    std::lock_guard lock(mutex_);
    std::vector<Fields> out;
    for (const auto& f : log_)
        if (!f.empty() && f[0] == std::to_string(request_id)) out.push_back(f);
    return out;
}

// A copy taken under the lock; its first entry is the hello, logged as {"API", payload}.
std::vector<Fields> TwsGateway::log() {
    std::lock_guard lock(mutex_);
    return log_;
}

// One client at a time, on the listener's thread: the next is accepted once
// this one has gone.
void TwsGateway::serve_client(int fd) {
    {
        // A connection accepted during stop is closed at once, never served.
        std::lock_guard lock(mutex_);
        if (stopping_) {
            ::close(fd);
            return;
        }
        client_fd_ = fd;
    }
    serve(fd);
    // Cleared under write_mutex_ as well, so no send is using the fd when it is closed.
    std::lock_guard wlock(write_mutex_);
    std::lock_guard lock(mutex_);
    client_fd_ = -1;
    ::close(fd);
}

void TwsGateway::serve(int fd) {
    const int sv = options_.server_version;
    char api[4];
    std::string payload;
    // Anything other than the literal API and a NUL followed by one frame ends the connection
    // without a reply or log entry.
    if (!read_exact(fd, api, 4) || std::memcmp(api, "API\0", 4) != 0 || !read_frame(fd, payload)) return;
    {
        std::lock_guard lock(mutex_);
        log_.push_back({"API", payload});
        changed_.notify_all();
    }
    // SO_LINGER on with zero time makes the close in serve_client send a reset rather than an
    // orderly end.
    if (options_.handshake == Handshake::ResetOnHello) {
        linger l{1, 0};  // close with a reset, not an orderly end
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        return;
    }
    if (options_.handshake == Handshake::Silent) {
        // Reads and discards every frame, logging and answering nothing, until the client closes
        // or stop shuts the socket.
        while (read_frame(fd, payload)) {
        }
        return;
    }
    // The hello's answer is the server version and a fixed time string; it is not logged.
    send_raw(framed({std::to_string(sv), "20240102 09:30:00 EST"}));

    for (;;) {
        {
            // Frozen: the socket is left alone, so what the client sends
            // piles up unread.
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return !frozen_ || stopping_; });
            if (stopping_) return;
        }
        if (!read_frame(fd, payload)) return;
        auto request = split(payload);
        Handler handler;
        {
            std::lock_guard lock(mutex_);
            if (frozen_) continue;  // it arrived after the freeze
            log_.push_back(request);
            changed_.notify_all();
            if (!request.empty()) {
                // The handler is copied out so it runs without mutex_ held; it may then call on,
                // freeze or send, each of which takes mutex_.
                auto it = handlers_.find(std::atoi(request[0].c_str()));
                if (it != handlers_.end()) handler = it->second;
            }
        }
        if (request.empty()) continue;
        // A first field of exactly 71 gets the built-in replies and never reaches a handler; with
        // ClientIdInUse it gets error 326 and the connection ends.
        if (request[0] == "71") {
            if (options_.handshake == Handshake::ClientIdInUse) {
                send(error_message(sv, -1, 326,
                                   "Unable to connect as the client id is already in use. Retry with a unique client id."));
                return;
            }
            send(managed_accounts(options_.accounts));
            send(next_valid_id(options_.next_valid_id));
            for (int code : {2104, 2107, 2158}) send(error_message(sv, -1, code, "Market data farm connection is OK"));
            continue;
        }
        // The built-in answers to 17 and 49 apply only when no handler is registered for that id.
        if (request[0] == "17" && !handler) {
            send(managed_accounts(options_.accounts));
            continue;
        }
        if (request[0] == "49" && !handler) {
            send(current_time(std::chrono::duration_cast<std::chrono::seconds>(
                                  std::chrono::system_clock::now().time_since_epoch())
                                  .count()));
            continue;
        }
        // If the handler calls freeze before returning, send_raw refuses every message it
        // returned.
        if (handler)
            for (const auto& m : handler(request)) send(m);
    }
}

}  // namespace velquor::fake
