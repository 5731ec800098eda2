#include "velquor/ibkr/order_stream.hpp"

#include <map>
#include <set>
#include <thread>
#include <variant>

#include "velquor/ibkr/ibkr_order.hpp"
#include "velquor/log.hpp"

namespace velquor {

bool is_order_rejection(int code) {
    if (code >= 2100 && code < 2200) return false;  // warnings and farm notes
    switch (code) {
        case 161:    // cancel attempted in a state that allows none
        case 202:    // cancelled
        case 399:    // order message: a warning, the order goes on
        case 404:    // held while shares are located
        case 10147:  // cancel: no such order
        case 10148:  // cancel: order already final
        case 10149:  // cancel: order id invalid
            return false;
        default:
            return code > 0;
    }
}

namespace {

class OrderStreamState {
public:
    OrderStreamState(const IbkrBroker& broker, const Sender<BrokerEvent>& events)
        : broker_(broker), events_(events), last_account_(broker.connect_account()) {}

    // False once a send has failed.
    bool notice_account_switch() {
        auto account = broker_.selected_account();
        if (account == last_account_) return true;
        last_account_ = account;
        return events_.send(events::AccountSwitched{last_account_});
    }

    bool handle(tws::OrderUpdate& update) {
        if (auto* status = std::get_if<tws::OrderStatus>(&update)) {
            auto key = order_key(status->order_id, status->perm_id);
            auto& stored = statuses_[key] = std::move(*status);
            auto open = opens_.find(key);
            if (open == opens_.end()) return true;
            return send(ibkr_order(open->second, &stored));
        }
        if (auto* open = std::get_if<tws::OpenOrder>(&update)) {
            auto key = order_key(open->order_id, open->order.perm_id);
            auto& stored = opens_[key] = std::move(*open);
            auto status = statuses_.find(key);
            return send(ibkr_order(stored, status == statuses_.end() ? nullptr : &status->second));
        }
        if (auto* notice = std::get_if<tws::Notice>(&update)) return maybe_rejected(*notice);
        return true;  // execution and commission reports
    }

private:
    bool send(Order order) {
        std::string account = order.account && !order.account->empty() ? *order.account : last_account_;
        std::vector<Order> one;
        one.push_back(std::move(order));
        return events_.send(events::Orders{std::move(account), std::move(one)});
    }

    // TWS refuses some orders with an error message alone; without this the
    // trader would see "submitted" and nothing more.
    bool maybe_rejected(const tws::Notice& n) {
        if (n.id <= 0 || !is_order_rejection(n.code) || rejected_.count(n.id)) return true;
        const OrderKey key{n.id, 0};
        if (statuses_.count(key) || opens_.count(key)) return true;  // TWS knows it: its status tells
        auto placed = broker_.placed_order(n.id);
        if (!placed) return true;
        rejected_.insert(n.id);
        placed->status = "REJECTED";
        placed->rejectReason = n.message;
        return send(std::move(*placed));
    }

    const IbkrBroker& broker_;
    const Sender<BrokerEvent>& events_;
    std::string last_account_;
    std::map<OrderKey, tws::OpenOrder> opens_;
    std::map<OrderKey, tws::OrderStatus> statuses_;
    std::set<std::int32_t> rejected_;
};

// What TWS sent before the stop is the trader's record too: the updates the
// reader routed here still go out, for the screen to journal at "q" or "d".
// A disconnect closes the link: the reader stops once it has read what had
// reached the socket, and its end closes this stream after everything it
// routed. Taking until that end loses nothing and waits on no other thread.
// A flag without a disconnect leaves the link open: only what is waiting
// already.
void hand_over_waiting(tws::Subscription<tws::OrderUpdate>& updates, const IbkrBroker& broker,
                       OrderStreamState& state) {
    const bool disconnected = broker.client_released();
    if (!state.notice_account_switch()) return;
    while (auto update = disconnected ? updates.next() : updates.try_next())
        if (!state.handle(*update)) return;
}

}  // namespace

void ib_order_stream_loop(tws::Subscription<tws::OrderUpdate> updates, const IbkrBroker& broker,
                          const Sender<BrokerEvent>& events, const std::atomic<bool>& shutdown) {
    OrderStreamState state(broker, events);
    const auto idle = broker.timings().order_stream_idle;
    for (;;) {
        if (shutdown.load()) {
            hand_over_waiting(updates, broker, state);
            return;
        }
        if (!state.notice_account_switch()) return;
        auto update = updates.try_next();
        if (!update) {
            if (updates.ended()) return;  // the connection to TWS is gone
            std::this_thread::sleep_for(idle);
            continue;
        }
        if (!state.handle(*update)) return;
    }
}

void run_order_stream(Sender<BrokerEvent> events, tws::Subscription<tws::OrderUpdate> updates,
                      std::shared_ptr<IbkrBroker> broker, ShutdownFlag shutdown) {
    ib_order_stream_loop(std::move(updates), *broker, events, *shutdown);
    plain_line("[ibkr] order stream thread exited");
    broker->order_stream_latch().end();
}

}  // namespace velquor
