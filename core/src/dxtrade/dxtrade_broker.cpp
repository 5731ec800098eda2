#include "velquor/dxtrade/dxtrade_broker.hpp"

#include "velquor/dxtrade/auth/header_sets.hpp"

namespace velquor {

DxTradeBroker::DxTradeBroker(std::string base_url, std::string csrf_token, std::string tracking_id,
                             std::optional<std::string> route, net::HttpAgent agent, CookieJar cookies,
                             CurrentAccountHandle current_account, KnownRoutesHandle routes)
    : base_url_(std::move(base_url)),
      csrf_token_(std::move(csrf_token)),
      tracking_id_(std::move(tracking_id)),
      route_(route),
      connect_route_(std::move(route)),
      agent_(std::move(agent)),
      cookies_(std::move(cookies)),
      current_account_(current_account ? std::move(current_account) : std::make_shared<CurrentAccount>()),
      routes_(routes ? std::move(routes) : std::make_shared<KnownRoutes>()) {}

net::HttpHeaders DxTradeBroker::api_headers() const {
    auto jar = cookies_.lock();
    return api_header_set(base_url_, csrf_token_, tracking_id_, cookie_header(*jar));
}

std::string DxTradeBroker::broker_name() { return "dxtrade"; }

std::optional<std::string> DxTradeBroker::trading_account() const { return current_account_->get(); }

// Positions and orders come by push only: nothing is fetched, and a refresh
// keeps what the pushes brought.
Result<FetchedList<Position>> DxTradeBroker::fetch_positions() { return std::nullopt; }
Result<FetchedList<Order>> DxTradeBroker::fetch_orders() { return std::nullopt; }

// Nothing to close: the push reader ends by itself once the UI side is gone.
void DxTradeBroker::disconnect() {}

}  // namespace velquor
