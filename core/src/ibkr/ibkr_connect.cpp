#include "velquor/ibkr/ibkr_connect.hpp"

namespace velquor {

// The Interactive Brokers back-end is not part of this build yet.
ConnectResult ibkr_connect(const Config&) {
    return unexpected(BrokerError::config("the Interactive Brokers back-end is not available in this build"));
}

}  // namespace velquor
