#pragma once
// The WebSocket framing of the client side, without I/O: bytes from the
// server go in, whole messages come out; messages to send go in, masked
// frames come out. libwslay does the framing in client role.
//
// A frame cut anywhere stays inside the codec until the rest arrives, so a
// read that times out loses nothing. Fragments are joined; a ping is
// answered with a pong and a close with a close as they arrive (their
// frames wait in output()).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "velquor/net/net_error.hpp"

namespace velquor::net {

// The longest message the client takes: 16 MiB.
inline constexpr std::size_t kWsMaxMessage = 16u * 1024u * 1024u;

enum class WsMessageKind { Text, Binary, Ping, Pong, Close };

struct WsMessage {
    WsMessageKind kind;
    std::string payload;  // text or data; for Close the reason
    std::optional<std::uint16_t> close_code;  // Close only, when the frame carried one
};

class WsClientCodec {
public:
    explicit WsClientCodec(std::size_t max_message = kWsMaxMessage);
    ~WsClientCodec();
    WsClientCodec(WsClientCodec&&) noexcept;
    WsClientCodec& operator=(WsClientCodec&&) noexcept;

    // Decodes `bytes` (in stream order) as far as they go. A broken rule
    // (a malformed or masked frame, invalid UTF-8 text, a message over the
    // limit) fails this call and every later one; the close frame that tells
    // the server why waits in output(). After a close from the server, later
    // bytes are ignored.
    NetResult<void> receive(std::string_view bytes);

    // The oldest decoded message not yet taken.
    std::optional<WsMessage> next_message();
    bool next_message_ready() const;

    // Queues one message; its frame lands in output(). Fails with Closed once
    // a close has been sent or queued.
    NetResult<void> send(WsMessageKind kind, std::string_view payload);
    // Queues a close frame without a status code.
    NetResult<void> send_close();

    // Framed bytes waiting for the socket; the caller erases what it wrote.
    std::string& output();

    bool close_received() const;
    // The broken rule, once there was one.
    const std::optional<NetError>& failure() const;

private:
    struct Impl;  // on the heap: wslay keeps a pointer to it
    std::unique_ptr<Impl> impl_;
};

}  // namespace velquor::net
