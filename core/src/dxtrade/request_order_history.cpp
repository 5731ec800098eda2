#include <fmt/format.h>

#include "velquor/dxtrade/dxtrade_broker.hpp"

namespace velquor {

// The history itself arrives by push; the answer and any failure are dropped.
Result<void> DxTradeBroker::request_order_history(std::int64_t from_ms, std::int64_t to_ms) {
    (void)agent_.post(fmt::format("{}/api/orders/historyToOrders?from={}&to={}", base_url_, from_ms, to_ms),
                      api_headers(), "");
    return {};
}

}  // namespace velquor
