#pragma once
// A WebSocket client connection over plain TCP ("ws://") or TLS ("wss://").
//
// connect() sends the caller's handshake request as built, follows up to
// three redirects, and checks the server's switch to the protocol. read()
// returns one message at a time and waits at most the read time-out; a read
// that times out fails with NetError::Kind::TimedOut and leaves the
// connection as it was, a half-received frame included.
//
// One thread at a time uses a connection. Dropping it closes the socket
// without a close frame.

#include <chrono>
#include <memory>
#include <string_view>

#include "velquor/net/net_error.hpp"
#include "velquor/net/tcp_keepalive.hpp"
#include "velquor/net/tls_stream.hpp"
#include "velquor/net/websocket_codec.hpp"
#include "velquor/net/websocket_request.hpp"

namespace velquor::net {

inline constexpr int kWsMaxRedirects = 3;

struct WsTimings {
    // The whole opening: TCP connect, TLS, the upgrade and every redirect.
    std::chrono::milliseconds handshake_timeout{15000};
    // A read's longest wait, until set_read_timeout() changes it.
    std::chrono::nanoseconds read_timeout{std::chrono::seconds(15)};
    // One send or close; what it could not write goes out with the next one.
    std::chrono::milliseconds write_timeout{15000};
    // Probing of the TCP connection, so a silent drop ends the next read.
    TcpKeepalive keepalive;
};

struct WsConnectOptions {
    WsTimings timings;
    TlsOptions tls;
};

class WsClient {
public:
    static NetResult<WsClient> connect(const WsRequest& request, const WsConnectOptions& options = {});
    // A connection whose handshake is done: the stream, and the bytes that
    // came after the server's answer. connect() ends with it.
    static WsClient adopt(std::unique_ptr<TcpStream> stream, const WsTimings& timings, std::string_view first_bytes = {});

    WsClient(WsClient&&) noexcept;
    WsClient& operator=(WsClient&&) noexcept;
    ~WsClient();

    // The next message: text, binary, ping, pong or close. Errors: TimedOut
    // (nothing complete within the read time-out; try again), Closed (the
    // server ended the stream, or its close was already returned),
    // Protocol, Io. Those after TimedOut stay: every later read repeats them.
    NetResult<WsMessage> read();

    NetResult<void> send_text(std::string_view text);
    NetResult<void> send_ping(std::string_view payload);
    // A ping is answered as it arrives; a pong for the ping read() just
    // returned, with the same payload, is that answer and goes out once.
    NetResult<void> send_pong(std::string_view payload);
    // Sends a close frame without a status code. Reads go on until the
    // server's close arrives.
    NetResult<void> close();

    // Later reads wait at most `timeout`; zero or less is refused.
    NetResult<void> set_read_timeout(std::chrono::nanoseconds timeout);
    std::chrono::nanoseconds read_timeout() const;

private:
    struct Impl;
    explicit WsClient(std::unique_ptr<Impl> impl);
    NetResult<void> send(WsMessageKind kind, std::string_view payload);
    NetResult<void> flush();
    std::unique_ptr<Impl> impl_;
};

}  // namespace velquor::net
