/*
 * Runs a small HTTP/1.1 server on loopback, plain or TLS, with one thread per accepted connection.
 * accept_connection registers each fd and starts serve on a new thread. serve parses requests from
 * a growing buffer and logs them. It then either hands the whole connection to a take-over handler
 * as a RawConnection, or answers from the method-and-path handler map and loops for keep-alive. A
 * ConnectionRegistry shared with every RawConnection tracks the open fds. This lets the destructor
 * shut them all down and wake delayed answers before it stops the listener and joins the threads.
 */
#include "fakes/dxtrade_server.hpp"

#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdlib>
#include <set>
#include <stdexcept>

#include "fakes/http_text.hpp"
#include "fakes/test_ca.hpp"

namespace velquor::fake {

// The fds of every open connection, so the destructor can shut them down,
// and the wake-up for waits that must end when the server stops.
struct ConnectionRegistry {
    std::mutex mutex;
    std::condition_variable stop;
    std::set<int> fds;
    // Set once, by the server's destructor; after that, add shuts each new fd at once and wait
    // returns straight away.
    bool stopping = false;

    void add(int fd) {
        std::lock_guard lock(mutex);
        fds.insert(fd);
        // An fd accepted during shutdown is shut at once, so its thread's first read fails and the
        // join does not hang.
        if (stopping) ::shutdown(fd, SHUT_RDWR);
    }
    void remove(int fd) {
        std::lock_guard lock(mutex);
        fds.erase(fd);
    }
    // Waits `d` unless the server stops first.
    void wait(std::chrono::milliseconds d) {
        std::unique_lock lock(mutex);
        // Ends early once stopping is true; the destructor notifies after setting it, which is how
        // a kUntilStop delay ends.
        stop.wait_for(lock, d, [&] { return stopping; });
    }
};

namespace {

long io_read(int fd, SSL* ssl, char* buffer, std::size_t size) {
    if (ssl) {
        // SSL_read takes an int, so each read is capped at 1 << 20 bytes.
        const int n = SSL_read(ssl, buffer, static_cast<int>(std::min<std::size_t>(size, 1 << 20)));
        // A TLS close_notify maps to 0, the same as a plain end of stream; any other SSL failure
        // maps to -1.
        return n > 0 ? n : (SSL_get_error(ssl, n) == SSL_ERROR_ZERO_RETURN ? 0 : -1);
    }
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, size, 0);
        // A recv interrupted by a signal is simply retried.
        if (n < 0 && errno == EINTR) continue;
        return n;
    }
}

bool io_write(int fd, SSL* ssl, std::string_view bytes) {
    // Loops because send and SSL_write may each write only part of the bytes.
    while (!bytes.empty()) {
        long n;
        if (ssl) {
            n = SSL_write(ssl, bytes.data(), static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 20)));
            if (n <= 0) return false;
        } else {
            // MSG_NOSIGNAL turns a write to a closed peer into a failed return instead of SIGPIPE.
            n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Parses the head of one request; false when it is malformed.
bool parse_head(std::string_view head, RecordedRequest& r) {
    const auto line_end = head.find("\r\n");
    const auto request_line = head.substr(0, line_end);
    // The method ends at the first space and the target at the last. For example, "GET /a?b=1
    // HTTP/1.1" gives method GET, target /a?b=1 and path /a. A line with only one space fails
    // because sp1 equals sp2.
    const auto sp1 = request_line.find(' ');
    const auto sp2 = request_line.rfind(' ');
    if (sp1 == std::string_view::npos || sp2 == sp1) return false;
    r.method = std::string(request_line.substr(0, sp1));
    r.target = std::string(request_line.substr(sp1 + 1, sp2 - sp1 - 1));
    r.path = r.target.substr(0, r.target.find('?'));
    // A head with no CRLF is a request line alone, with no headers.
    auto rest = line_end == std::string_view::npos ? std::string_view{} : head.substr(line_end + 2);
    while (!rest.empty()) {
        const auto end = rest.find("\r\n");
        const auto line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 2);
        const auto colon = line.find(':');
        // Any header line without a colon makes the whole head malformed.
        if (colon == std::string_view::npos) return false;
        auto value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
        // Names keep their wire case; lookups compare them with iequal.
        r.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    }
    return true;
}

}  // namespace

std::string RecordedRequest::header(std::string_view name) const {
    // Returns the first match only; header_values gives every repeat.
    for (const auto& [n, v] : headers)
        if (iequal(n, name)) return v;
    return {};
}

std::vector<std::string> RecordedRequest::header_values(std::string_view name) const {
    std::vector<std::string> out;
    for (const auto& [n, v] : headers)
        if (iequal(n, name)) out.push_back(v);
    return out;
}

std::vector<std::string> RecordedRequest::header_names() const {
    std::vector<std::string> out;
    for (const auto& h : headers) out.push_back(h.first);
    return out;
}

std::string gzip_bytes(std::string_view data) {
    z_stream z{};
    // windowBits 15 + 16 asks zlib for a gzip wrapper rather than a zlib one.
    if (deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    // Sized from deflateBound so that a single Z_FINISH call can finish the stream.
    std::string out(deflateBound(&z, data.size()) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    // deflateEnd runs before the throw, so the stream is freed even on failure.
    if (rc != Z_STREAM_END) throw std::runtime_error("deflate");
    return out;
}

// RawConnection

RawConnection::RawConnection(std::shared_ptr<ConnectionRegistry> registry, int fd, SSL* ssl, RecordedRequest request,
                             std::string leftover)
    : registry_(std::move(registry)),
      fd_(fd),
      ssl_(ssl),
      request_(std::move(request)),
      leftover_(std::move(leftover)) {}

// The source is left with fd -1 and a null SSL*, so its destructor closes nothing.
RawConnection::RawConnection(RawConnection&& o) noexcept
    : registry_(std::move(o.registry_)),
      fd_(std::exchange(o.fd_, -1)),
      ssl_(std::exchange(o.ssl_, nullptr)),
      request_(std::move(o.request_)),
      leftover_(std::move(o.leftover_)) {}

RawConnection& RawConnection::operator=(RawConnection&& o) noexcept {
    if (this != &o) {
        // Closes whatever this object held before it takes over the other's.
        close();
        registry_ = std::move(o.registry_);
        fd_ = std::exchange(o.fd_, -1);
        ssl_ = std::exchange(o.ssl_, nullptr);
        request_ = std::move(o.request_);
        leftover_ = std::move(o.leftover_);
    }
    return *this;
}

RawConnection::~RawConnection() { close(); }

void RawConnection::close() {
    // The SSL object is freed before its fd is closed.
    if (ssl_) SSL_free(std::exchange(ssl_, nullptr));
    if (fd_ >= 0) {
        // The fd leaves the registry before it is closed, so a later shutdown from the server
        // cannot hit that number after another socket reuses it.
        if (registry_) registry_->remove(fd_);
        ::close(std::exchange(fd_, -1));
    }
}

long RawConnection::read_some(char* buffer, std::size_t size) { return io_read(fd_, ssl_, buffer, size); }

bool RawConnection::write_all(std::string_view bytes) { return io_write(fd_, ssl_, bytes); }

std::pair<int, SSL*> RawConnection::release() {
    // Leaves this object empty so its destructor does nothing; the caller now owns both.
    if (fd_ >= 0 && registry_) registry_->remove(fd_);
    return {std::exchange(fd_, -1), std::exchange(ssl_, nullptr)};
}

// DxTradeServer

DxTradeServer::DxTradeServer(Options options)
    : options_(std::move(options)),
      registry_(std::make_shared<ConnectionRegistry>()),
      listener_(options_.bind_address, 64) {
    // The context is taken out of its owner; this server frees it in its destructor.
    if (options_.tls) ssl_ctx_ = TestCa::instance().server_context().release();
    listener_.start([this](int fd) { accept_connection(fd); });
}

// Order matters here. Setting stopping and shutting every fd makes blocked reads fail in serve and
// in take-over handlers, and the notify ends registry waits. Only then can the listener stop and
// the threads be joined without hanging. With the listener stopped, no new thread is added after
// the swap. The SSL_CTX is freed last, once no thread can use it.
DxTradeServer::~DxTradeServer() {
    {
        std::lock_guard lock(registry_->mutex);
        registry_->stopping = true;
        for (int fd : registry_->fds) ::shutdown(fd, SHUT_RDWR);
    }
    registry_->stop.notify_all();
    listener_.stop();
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(mutex_);
        threads.swap(threads_);
    }
    for (auto& t : threads) t.join();
    if (ssl_ctx_) SSL_CTX_free(ssl_ctx_);
}

std::string DxTradeServer::base_url() const {
    return std::string(options_.tls ? "https://" : "http://") + options_.bind_address + ":" + std::to_string(port());
}

void DxTradeServer::on(const std::string& method, const std::string& path, Handler handler) {
    std::lock_guard lock(mutex_);
    handlers_[{method, path}] = std::move(handler);
}

void DxTradeServer::on_sequence(const std::string& method, const std::string& path, std::vector<Reply> replies) {
    // The counter is shared so the copies the map holds keep one count. With replies {A, B},
    // requests get A, B, B, B. With no replies, at() throws std::out_of_range.
    auto next = std::make_shared<std::size_t>(0);
    on(method, path, [replies = std::move(replies), next](const RecordedRequest&) {
        const std::size_t i = std::min(*next, replies.size() - 1);
        ++*next;
        return replies.at(i);
    });
}

void DxTradeServer::take_over(const std::string& path, TakeOver handler) {
    std::lock_guard lock(mutex_);
    take_overs_[path] = std::move(handler);
}

std::vector<RecordedRequest> DxTradeServer::requests() const {
    std::lock_guard lock(mutex_);
    return log_;
}

std::vector<RecordedRequest> DxTradeServer::requests(const std::string& path) const {
    std::lock_guard lock(mutex_);
    std::vector<RecordedRequest> out;
    for (const auto& r : log_)
        if (r.path == path) out.push_back(r);
    return out;
}

std::optional<RecordedRequest> DxTradeServer::wait_request(const std::string& path, std::size_t count,
                                                           std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    std::optional<RecordedRequest> found;
    // On each wake-up, counts the path's requests in log order and keeps the count-th one. For
    // example, count 2 returns the second /x request even if more have come. On timeout, found
    // stays empty.
    changed_.wait_for(lock, timeout, [&] {
        std::size_t seen = 0;
        for (const auto& r : log_) {
            if (r.path != path) continue;
            if (++seen == count) {
                found = r;
                return true;
            }
        }
        return false;
    });
    return found;
}

std::size_t DxTradeServer::connection_count() const {
    std::lock_guard lock(mutex_);
    return accepted_;
}

// A thread per connection; one accepted while the server stops is shut at once.
void DxTradeServer::accept_connection(int fd) {
    // threads_ and accepted_ change together under mutex_, and connections are numbered from 1.
    std::lock_guard lock(mutex_);
    registry_->add(fd);
    const std::size_t number = ++accepted_;
    threads_.emplace_back([this, fd, number] { serve(fd, number); });
}

// The handler is copied out under mutex_ and run under handler_mutex_. This way a slow handler
// does not block registration or logging, and handlers never run two at a time.
Reply DxTradeServer::answer(const RecordedRequest& request) {
    Handler handler;
    {
        std::lock_guard lock(mutex_);
        auto it = handlers_.find({request.method, request.path});
        if (it != handlers_.end()) handler = it->second;
    }
    if (!handler) return Reply{404, {}, "no handler for " + request.method + " " + request.path};
    std::lock_guard lock(handler_mutex_);
    return handler(request);
}

void DxTradeServer::serve(int fd, std::size_t number) {
    // TLS writes go through SSL_write, which has no MSG_NOSIGNAL, so SIGPIPE is blocked on this
    // thread.
    block_sigpipe_on_this_thread();
    SSL* ssl = nullptr;
    // Every exit except a take-over ends here: it frees the SSL, takes the fd out of the registry
    // and closes it.
    auto finish = [&] {
        if (ssl) SSL_free(ssl);
        registry_->remove(fd);
        ::close(fd);
    };
    if (ssl_ctx_) {
        ssl = SSL_new(ssl_ctx_);
        SSL_set_fd(ssl, fd);
        // A failed TLS handshake ends the connection before any request is read.
        if (SSL_accept(ssl) != 1) return finish();
    }
    std::string buffer;
    char chunk[65536];
    auto fill = [&] {
        const long n = io_read(fd, ssl, chunk, sizeof chunk);
        if (n <= 0) return false;
        buffer.append(chunk, static_cast<std::size_t>(n));
        return true;
    };
    for (;;) {
        std::size_t head_end;
        // Reads until a blank line ends the head. Bytes of a pipelined next request stay in buffer
        // for the next pass.
        while ((head_end = buffer.find("\r\n\r\n")) == std::string::npos)
            if (!fill()) return finish();
        RecordedRequest request;
        request.connection = number;
        if (!parse_head(std::string_view(buffer).substr(0, head_end), request)) return finish();
        std::size_t length = 0;
        // With no Content-Length, the body is empty; strtoull reads leading digits only, so a
        // non-numeric value gives 0.
        if (auto cl = request.header("Content-Length"); !cl.empty()) length = std::strtoull(cl.c_str(), nullptr, 10);
        const std::size_t body_start = head_end + 4;
        while (buffer.size() < body_start + length)
            if (!fill()) return finish();
        request.body = buffer.substr(body_start, length);
        // Erasing just this request keeps any pipelined bytes that follow it.
        buffer.erase(0, body_start + length);

        TakeOver take;
        {
            std::lock_guard lock(mutex_);
            // The request is logged before it is answered, so wait_request sees it even when its
            // answer is delayed or never sent.
            log_.push_back(request);
            if (auto it = take_overs_.find(request.path); it != take_overs_.end()) take = it->second;
        }
        changed_.notify_all();
        if (take) {
            // The fd stays in the registry until the RawConnection closes or releases it, so the
            // destructor still reaches a taken-over socket.
            take(RawConnection(registry_, fd, ssl, std::move(request), std::move(buffer)));
            return;  // the handler owns the connection now
        }

        Reply reply = answer(request);
        // Both waits use the registry, so a kUntilStop delay or hold ends as soon as the server
        // stops.
        if (reply.delay.count() > 0) registry_->wait(reply.delay);
        if (reply.raw) {
            io_write(fd, ssl, *reply.raw);
            if (reply.hold.count() > 0) registry_->wait(reply.hold);
            // A raw reply always ends the connection, and its write result is not checked.
            return finish();
        }
        std::string body = reply.gzip ? gzip_bytes(reply.body) : reply.body;
        std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " + reason_phrase(reply.status) + "\r\n";
        for (const auto& [name, value] : reply.headers) head += name + ": " + value + "\r\n";
        if (reply.gzip) head += "Content-Encoding: gzip\r\n";
        head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
        // Closes when the reply asks or the client sent "Connection: close" in any case; otherwise
        // the loop reads the next request on the same connection.
        const bool close = reply.close || iequal(request.header("Connection"), "close");
        if (close) head += "Connection: close\r\n";
        head += "\r\n";
        if (!io_write(fd, ssl, head) || !io_write(fd, ssl, body) || close) return finish();
    }
}

}  // namespace velquor::fake
