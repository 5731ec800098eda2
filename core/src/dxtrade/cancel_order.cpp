#include <fmt/format.h>

#include "order_answer.hpp"
#include "velquor/dxtrade/dxtrade_broker.hpp"
#include "velquor/net/url.hpp"

namespace velquor {

// The caller's account id, not the current account: the order may belong to another.
Result<std::string> DxTradeBroker::cancel_order(const std::string& account_id, const std::string& order_id) {
    const std::string url = fmt::format("{}/api/orders/cancel?accountId={}&orderChainId={}", base_url_,
                                        net::percent_encode(account_id), net::percent_encode(order_id));
    return order_answer(agent_.send(order_request("DELETE", url, api_headers(), std::nullopt)));
}

}  // namespace velquor
