#pragma once
// The error of the network layer (TCP, TLS, WebSocket). Its text is what the
// trader and the "[ws]" lines show; it never holds a header value, since
// those carry the session's cookies.

#include <string>

#include "velquor/broker_error.hpp"
#include "velquor/expected.hpp"

namespace velquor::net {

struct NetError {
    enum class Kind {
        Request,    // the request cannot be built (URI, header)
        Resolve,    // name resolution
        Connect,    // TCP connect
        Tls,        // TLS handshake or certificate check
        Handshake,  // the HTTP upgrade was refused or broken
        TimedOut,   // a wait ran out; a read that times out leaves the connection usable
        Closed,     // the peer closed, or the connection is already closing
        Protocol,   // the peer broke the WebSocket framing rules
        Io,         // any other socket or TLS failure
    };

    Kind kind;
    std::string text;

    bool timed_out() const { return kind == Kind::TimedOut; }
    const std::string& display() const { return text; }
};

template <class T>
using NetResult = Expected<T, NetError>;

// The core's error for a failed WebSocket operation: the client's text as it stands.
inline BrokerError to_broker_error(const NetError& e) { return BrokerError::websocket(e.text); }

}  // namespace velquor::net
