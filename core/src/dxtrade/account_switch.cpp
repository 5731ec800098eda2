#include "velquor/dxtrade/auth/switch_account.hpp"
#include "velquor/dxtrade/dxtrade_broker.hpp"

namespace velquor {

// The jar stays locked for the whole request, so the push reader's session
// refresh cannot interleave its cookies with the switch's.
Result<void> DxTradeBroker::switch_account(const std::string& account_id) {
    Result<net::HttpResponse> answer;
    {
        auto jar = cookies_.lock();
        answer = send_account_switch(agent_, base_url_, csrf_token_, account_id, *jar);
    }
    if (!answer) return unexpected(std::move(answer).error());
    // A failed switch does not move the cell. Whether the server switched is
    // unknown, though: a server may carry the switch out and still answer
    // with an error status, so the error says so, and the screen compares
    // the account it shows with the one orders would name.
    if (answer->error_status()) {
        report_refused_switch(*answer, account_id);
        return unexpected(BrokerError::unknown_outcome(refused_switch_error(*answer)));
    }
    current_account_->set(account_id);
    // Orders name the new account: they must take its route too, looked up
    // as the connect does. Without one in the table, the connect's route, as
    // before: never the route of the account just left.
    route_ = routes_->stock_route(account_id);
    if (!route_) route_ = connect_route_;
    return {};
}

}  // namespace velquor
