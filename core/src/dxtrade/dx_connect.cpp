#include "velquor/dxtrade/dx_connect.hpp"

namespace velquor {

// The DXtrade back-end is not part of this build yet.
ConnectResult dx_connect(const Config&) {
    return unexpected(BrokerError::config("the DXtrade back-end is not available in this build"));
}

}  // namespace velquor
