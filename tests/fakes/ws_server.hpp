#pragma once
// A stand-in WebSocket server (server role) for the tests.
//
// WsSession serves one connection whose HTTP upgrade request has been read
// already: it answers the handshake as told (switch, refusal, redirect, or
// silence), lets the test send frames and raw bytes, and collects what the
// client sends. The DXtrade stand-in hands its "/client/connector"
// upgrades to it; WsServer is a loopback listener of its own (plain or TLS
// with the test CA) that does the same for every connection it accepts.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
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
#include "fakes/test_ca.hpp"

namespace velquor::fake {

struct UpgradeRequest {
    std::string method;
    std::string target;
    HeaderList headers;  // in wire order, names as sent
    std::string extra;   // bytes that came after the request's blank line

    // The first header of that name (any case), or null.
    const std::string* header(std::string_view name) const;
};

// How the session answers the upgrade.
struct HandshakeReply {
    enum class Accept { Correct, Wrong, Missing };

    int status = 101;
    std::string reason;  // empty: the usual phrase for the status
    Accept accept = Accept::Correct;
    // For 101: added after Upgrade, Connection and Sec-WebSocket-Accept.
    // Otherwise the only headers (a Location, say).
    HeaderList headers;
    bool silent = false;  // accept the connection, never answer
    std::string frames;   // raw bytes sent in the same write as the answer

    static HandshakeReply redirect(std::string location, int status = 302);
    static HandshakeReply refuse(int status, std::string reason = {});
};

// A message the client sent, as the server decoded it.
struct ClientMessage {
    enum class Kind { Text, Binary, Ping, Pong, Close };
    Kind kind;
    std::string payload;  // for Close the reason
    std::optional<std::uint16_t> close_code;
};

class WsSession {
public:
    // Takes over `fd` and `ssl` (null for plain TCP); both are released with
    // the session. The answer goes out at once.
    static std::shared_ptr<WsSession> start(int fd, SSL* ssl, UpgradeRequest request, HandshakeReply reply = {});
    ~WsSession();
    WsSession(const WsSession&) = delete;
    WsSession& operator=(const WsSession&) = delete;

    const UpgradeRequest& request() const { return request_; }

    // Each send returns once the bytes are written; false when the client is gone.
    bool send_text(std::string_view text);
    bool send_binary(std::string_view data);
    bool send_ping(std::string_view payload);
    bool send_close(std::optional<std::uint16_t> code = std::nullopt, std::string_view reason = {});
    // Any bytes: part of a frame, a bad frame, garbage.
    bool send_raw(std::string_view bytes);

    // One unmasked server frame.
    static std::string frame(std::uint8_t opcode, std::string_view payload, bool fin = true);

    // The client's next message, or nothing after `timeout`.
    std::optional<ClientMessage> wait_message(std::chrono::milliseconds timeout = std::chrono::seconds(60));
    // True once the client has closed the TCP connection.
    bool wait_disconnected(std::chrono::milliseconds timeout = std::chrono::seconds(60));
    // True when the client broke a framing rule (an unmasked frame, say).
    bool protocol_error();

    // Ends the connection at once, as a server that vanished.
    void drop();

private:
    friend class WsServer;
    struct Io;
    WsSession(int fd, SSL* ssl, UpgradeRequest request, HandshakeReply reply);
    void begin();  // starts answering
    void run();

    UpgradeRequest request_;
    HandshakeReply reply_;
    std::unique_ptr<Io> io_;
    std::thread thread_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<ClientMessage> received_;
    bool disconnected_ = false;
    bool protocol_error_ = false;
};

class WsServer {
public:
    struct Options {
        bool tls = false;  // serve TLS with the test CA's certificate
    };
    explicit WsServer(Options options);
    WsServer() : WsServer(Options{}) {}
    ~WsServer();
    WsServer(const WsServer&) = delete;
    WsServer& operator=(const WsServer&) = delete;

    std::uint16_t port() const { return listener_.port(); }
    // "ws://127.0.0.1:<port><target>" (wss for TLS); another host name on request.
    std::string url(std::string_view target = "/", std::string_view host = "127.0.0.1") const;

    // The answer to the next connection; once the queue is empty, a switch.
    void push_reply(HandshakeReply reply);

    // The n-th connection (from 0) whose request arrived, or null after
    // `timeout`. A session is counted before it answers, so once a client
    // has its answer, its session is here.
    std::shared_ptr<WsSession> wait_session(std::size_t index,
                                            std::chrono::milliseconds timeout = std::chrono::seconds(60));
    std::size_t session_count();

private:
    void serve(int fd);

    Options options_;
    SslCtxPtr ctx_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<HandshakeReply> replies_;
    std::vector<std::shared_ptr<WsSession>> sessions_;
    LoopbackListener listener_;  // last: its thread uses everything above
};

}  // namespace velquor::fake
