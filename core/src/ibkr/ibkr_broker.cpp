// The broker record: the client slot, the selected account, the shutdown
// flag, and the orders this session placed.
#include "velquor/ibkr/ibkr_broker.hpp"

#include "velquor/log.hpp"

namespace velquor {

IbkrBroker::IbkrBroker(std::shared_ptr<tws::TwsClient> client, std::string account, IbkrTimings timings)
    : shutdown_(std::make_shared<std::atomic<bool>>(false)),
      connect_account_(account),
      tws_client_(std::move(client)),
      selected_account_(std::move(account)),
      timings_(timings) {}

Result<std::shared_ptr<tws::TwsClient>> IbkrBroker::ib_client() const {
    std::lock_guard lock(client_mutex_);
    if (!tws_client_) return unexpected(BrokerError::config("IBKR client disconnected"));
    return tws_client_;
}

std::string IbkrBroker::selected_account() const {
    std::shared_lock lock(account_mutex_);
    return selected_account_;
}

void IbkrBroker::remember_placed(std::int32_t order_id, Order order) {
    std::lock_guard lock(placed_mutex_);
    placed_[order_id] = std::move(order);
}

std::optional<Order> IbkrBroker::placed_order(std::int32_t order_id) const {
    std::lock_guard lock(placed_mutex_);
    auto it = placed_.find(order_id);
    if (it == placed_.end()) return std::nullopt;
    return it->second;
}

Result<void> IbkrBroker::switch_account(const std::string& account_id) {
    // The event threads notice the change and tell the screen (AccountSwitched).
    std::unique_lock lock(account_mutex_);
    selected_account_ = account_id;
    return {};
}

bool IbkrBroker::client_released() const {
    std::lock_guard lock(client_mutex_);
    return !tws_client_;
}

void IbkrBroker::disconnect() {
    std::shared_ptr<tws::TwsClient> client;
    {
        // The flag is set under the slot's lock, so that the order stream,
        // once it sees the flag, can tell a disconnect (client_released)
        // and take what the reader routed until it stopped.
        std::lock_guard lock(client_mutex_);
        plain_line("[ibkr] disconnect: setting shutdown flag");
        shutdown_->store(true);
        if (tws_client_) {
            // Taken out under the lock: an ib_client call elsewhere waits for
            // the shutdown and then finds the slot empty.
            client = std::move(tws_client_);
            plain_line("[ibkr] disconnect: client dropped, subscriptions will unblock");
        } else {
            plain_line("[ibkr] disconnect: client already gone");
        }
    }
    // Closed now, not when the last holder lets go: a thread waiting on an
    // answer (the position poller, up to its list time-out) would keep the
    // reader going after the screen has taken in its last updates. Its wait
    // ends with the link.
    if (client) client->close();
    client.reset();
    // The screen takes in what is on the event channel once this returns.
    // The reader has stopped, so the order stream ends as soon as it has
    // handed over what was routed to it; the wait needs no bound.
    order_stream_.wait_end();
}

std::string IbkrBroker::broker_name() { return "ibkr"; }

std::optional<std::string> IbkrBroker::trading_account() const {
    std::string account = selected_account();
    if (account.empty()) return std::nullopt;  // TWS's default account, named by none
    return account;
}

}  // namespace velquor
