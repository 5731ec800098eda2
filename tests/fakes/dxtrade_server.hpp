#pragma once
// A stand-in DXtrade web server on loopback: HTTP/1.1, plain or TLS (with the
// test CA's certificate for 127.0.0.1), keep-alive, one thread per accepted
// connection.
//
// Every request is recorded as it came: method, raw target, headers in wire
// order with repeats, body, and the number of the connection that carried
// it. Answers come from handlers registered per method and path (the target
// without its query); a request nobody handles gets 404.
//
// A path registered with take_over hands the whole connection to its
// handler instead (for a WebSocket upgrade): the accepted fd, the SSL* when
// TLS, the parsed request and any bytes read past it. The handler runs on the
// connection's own thread and may keep the connection by moving it anywhere;
// the connection closes when the last RawConnection owning it goes. The
// server's destructor shuts every connection down (reads then fail) and
// joins the connection threads, so a handler must end once its reads fail.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <openssl/ssl.h>

#include "fakes/http_text.hpp"
#include "fakes/loopback_listener.hpp"

namespace velquor::fake {

struct RecordedRequest {
    std::string method;
    std::string target;  // as on the request line
    std::string path;    // the target without its query
    HeaderList headers;  // wire order, repeats kept
    std::string body;
    std::size_t connection = 0;  // 1 for the first accepted connection, ...

    // Names match without regard to case; "" / none when absent.
    std::string header(std::string_view name) const;
    std::vector<std::string> header_values(std::string_view name) const;
    std::vector<std::string> header_names() const;
};

// A delay or hold that only the server's stop ends: for an answer that must
// come after the client's time-out however slow the machine is, at no cost.
inline constexpr std::chrono::milliseconds kUntilStop = std::chrono::hours(1);

struct Reply {
    Reply() = default;
    Reply(int status_, HeaderList headers_ = {}, std::string body_ = {})
        : status(status_), headers(std::move(headers_)), body(std::move(body_)) {}

    int status = 200;
    HeaderList headers;  // sent in order; Content-Length is added
    std::string body;
    bool gzip = false;                   // body sent gzip-compressed with "Content-Encoding: gzip"
    bool close = false;                  // close the connection after this answer
    std::chrono::milliseconds delay{0};  // wait before answering
    // Written as it is instead of an answer; the connection then stays
    // silent for `hold` and closes.
    std::optional<std::string> raw;
    std::chrono::milliseconds hold{0};
};

struct ConnectionRegistry;

class RawConnection {
public:
    RawConnection(RawConnection&&) noexcept;
    RawConnection& operator=(RawConnection&&) noexcept;
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;
    ~RawConnection();

    int fd() const { return fd_; }
    SSL* ssl() const { return ssl_; }  // null on a plain connection
    const RecordedRequest& request() const { return request_; }
    // Bytes that arrived after the request; read them before the socket.
    std::string& leftover() { return leftover_; }

    // Plain or TLS, whichever the connection is: bytes read (0 at the end, -1
    // on failure); whether all was written.
    long read_some(char* buffer, std::size_t size);
    bool write_all(std::string_view bytes);

    // Hands the socket and its TLS state (null when plain) to the caller,
    // who closes them from now on; the server's stop no longer reaches them.
    std::pair<int, SSL*> release();

private:
    friend class DxTradeServer;
    RawConnection(std::shared_ptr<ConnectionRegistry> registry, int fd, SSL* ssl, RecordedRequest request,
                  std::string leftover);
    void close();

    std::shared_ptr<ConnectionRegistry> registry_;
    int fd_ = -1;
    SSL* ssl_ = nullptr;
    RecordedRequest request_;
    std::string leftover_;
};

class DxTradeServer {
public:
    struct Options {
        bool tls = false;
        std::string bind_address = "127.0.0.1";
    };
    using Handler = std::function<Reply(const RecordedRequest&)>;
    using TakeOver = std::function<void(RawConnection)>;

    explicit DxTradeServer(Options options);
    DxTradeServer() : DxTradeServer(Options{}) {}
    ~DxTradeServer();
    DxTradeServer(const DxTradeServer&) = delete;
    DxTradeServer& operator=(const DxTradeServer&) = delete;

    // "http://127.0.0.1:port" or "https://...".
    std::string base_url() const;
    std::uint16_t port() const { return listener_.port(); }

    // Later registrations for the same method and path replace earlier ones.
    // Handlers run one at a time.
    void on(const std::string& method, const std::string& path, Handler handler);
    // Answers the requests of the path with `replies` in turn; the last one
    // answers every request after them.
    void on_sequence(const std::string& method, const std::string& path, std::vector<Reply> replies);
    void take_over(const std::string& path, TakeOver handler);

    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requests(const std::string& path) const;
    // Waits until `count` requests of the path have come; the last of them,
    // or nothing after `timeout`.
    std::optional<RecordedRequest> wait_request(const std::string& path, std::size_t count = 1,
                                                std::chrono::milliseconds timeout = std::chrono::seconds(60)) const;
    std::size_t connection_count() const;

private:
    void accept_connection(int fd);
    void serve(int fd, std::size_t number);
    Reply answer(const RecordedRequest& request);

    Options options_;
    std::shared_ptr<ConnectionRegistry> registry_;
    SSL_CTX* ssl_ctx_ = nullptr;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<std::thread> threads_;
    std::size_t accepted_ = 0;
    std::vector<RecordedRequest> log_;
    std::map<std::pair<std::string, std::string>, Handler> handlers_;
    std::map<std::string, TakeOver> take_overs_;
    std::mutex handler_mutex_;
    LoopbackListener listener_;  // last: its thread uses everything above
};

// The gzip form of `data` (for answers a test builds by hand).
std::string gzip_bytes(std::string_view data);

}  // namespace velquor::fake
