/*
 * Closes a position by POSTing a close body for the session's current account to
 * /api/positions/close, and reads the result the way every order answer is read.
 */
#include "order_answer.hpp"
#include "velquor/dxtrade/dxtrade_broker.hpp"
#include "velquor/dxtrade/order_bodies.hpp"
#include "velquor/dxtrade/request_id.hpp"

namespace velquor {

Result<std::string> DxTradeBroker::close_position(const std::string& position_code, const std::string& symbol) {
    // The account may be unset, and the body then carries no accountId.
    const auto account = current_account_->get();
    const std::string body = close_position_body(account, position_code, symbol, close_position_request_id());
    return order_answer(agent_.send(order_request("POST", base_url_ + "/api/positions/close", api_headers(), body)));
}

}  // namespace velquor
