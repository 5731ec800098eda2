#pragma once
// Errors of the TWS client, and the error/notice messages TWS itself sends.

#include <string>

#include "velquor/expected.hpp"

namespace velquor::tws {

struct TwsError {
    enum class Kind {
        NotConnected,  // the connection is closed (or never opened)
        Io,            // socket failure
        Timeout,
        Protocol,      // a message we cannot read, or out of place
        Server,        // TWS answered with an error message (code set)
        Unsupported,   // the connected server's version lacks the request or field
        Closed,        // the connection ended while waiting for the answer
        Invalid,       // a value the request cannot carry (a text holding a NUL)
    };
    Kind kind = Kind::Io;
    std::string message;
    int code = 0;  // TWS error code for Kind::Server

    const std::string& display() const { return message; }
};

template <class T>
using TwsResult = Expected<T, TwsError>;

// Error message (4): an error or an information message. `id` is a request id,
// an order id, or -1 for the connection as a whole.
struct Notice {
    int id = -1;
    int code = 0;
    std::string message;
    std::string advanced_order_reject_json;
};

}  // namespace velquor::tws
