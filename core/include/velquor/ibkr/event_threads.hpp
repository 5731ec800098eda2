#pragma once
// The stream start of an IBKR connect and its three event threads: position
// polling (which starts the other two), the order stream and the P&L stream.

#include <memory>

#include "velquor/channel.hpp"
#include "velquor/connect_result.hpp"
#include "velquor/ibkr/ibkr_broker.hpp"
#include "velquor/ibkr/tws/client.hpp"
#include "velquor/model/broker_event.hpp"

namespace velquor {

// The one-shot action a connect returns. Running it creates the event
// channel, starts the broker's order stream latch (which the order stream
// thread, or the failure to start it, ends) and starts the position polling
// thread. Released unrun, it starts nothing and releases the subscriptions
// (the P&L one is cancelled at TWS).
class IbkrStartStream final : public StartStream {
public:
    IbkrStartStream(tws::Subscription<tws::OrderUpdate> order_updates, tws::Subscription<tws::PnlItem> pnl,
                    std::shared_ptr<IbkrBroker> broker, ShutdownFlag shutdown);
    // ibkr_start_stream. When the thread cannot be started, the channel comes
    // back already closed (no sender) and the thread handle empty.
    StartedStream run() override;

private:
    std::optional<tws::Subscription<tws::OrderUpdate>> order_updates_;
    std::optional<tws::Subscription<tws::PnlItem>> pnl_;
    std::shared_ptr<IbkrBroker> broker_;
    ShutdownFlag shutdown_;
};

// Starts the order stream and P&L threads, then every poll_steps x poll_step
// fetches the selected account's positions and sends them. A list that could
// not be fetched whole is not sent: the screen keeps the last one. Sends
// AccountSwitched first when the selected account changed. Ends when the
// shutdown flag is set, when the client is gone or its connection closed, or
// when a send fails; then writes "[ibkr] position polling thread exited".
void run_position_poller(Sender<BrokerEvent> events, tws::Subscription<tws::OrderUpdate> order_updates,
                         tws::Subscription<tws::PnlItem> pnl, std::shared_ptr<IbkrBroker> broker,
                         ShutdownFlag shutdown);

// For every P&L update, a fresh account summary and one AccountMetrics event
// for the account of the P&L subscription (the connect's). Ends when the P&L stream
// ends (cancelled, or the connection closed), when the client is gone or
// when a send fails; then writes "[ibkr] P&L stream thread exited".
void run_pnl_stream(Sender<BrokerEvent> events, tws::Subscription<tws::PnlItem> pnl,
                    std::shared_ptr<IbkrBroker> broker);

// The figures of one P&L update over the summary's: unrealised, realised and
// daily P&L from the update, each absent when TWS sent the unset value (not
// computed yet). Servers below the realised-P&L version send no realised
// figure at all: the day's closed P&L is 0.0 then.
AccountMetrics pnl_metrics(const std::optional<AccountMetrics>& summary, const tws::Pnl& update, int server_version);

}  // namespace velquor
