#include "velquor/ibkr/event_threads.hpp"

#include <system_error>
#include <thread>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "velquor/background_thread.hpp"
#include "velquor/ibkr/account_figures.hpp"
#include "velquor/ibkr/tws/messages.hpp"
#include "velquor/ibkr/order_stream.hpp"
#include "velquor/ibkr/positions_fetch.hpp"
#include "velquor/log.hpp"

namespace velquor {
namespace {

// Starts a detached thread; a thread the system refuses is reported on
// standard error instead of ending the program.
template <class F>
bool start_detached(const char* what, F&& body) {
    try {
        start_background_thread(std::forward<F>(body)).detach();
        return true;
    } catch (const std::system_error& e) {
        plain_line(fmt::format("[ibkr] could not start the {} thread: {}", what, e.what()));
        return false;
    }
}

// The connection is usable: not shut down, client in its slot, socket open.
bool still_connected(const IbkrBroker& broker) {
    auto client = broker.ib_client();
    return client && (*client)->connected();
}

}  // namespace

IbkrStartStream::IbkrStartStream(tws::Subscription<tws::OrderUpdate> order_updates,
                                 tws::Subscription<tws::PnlItem> pnl, std::shared_ptr<IbkrBroker> broker,
                                 ShutdownFlag shutdown)
    : order_updates_(std::move(order_updates)),
      pnl_(std::move(pnl)),
      broker_(std::move(broker)),
      shutdown_(std::move(shutdown)) {}

StartedStream IbkrStartStream::run() {
    auto [tx, rx] = make_channel<BrokerEvent>();
    StartedStream out{std::move(rx), {}};
    if (!order_updates_ || !pnl_) return out;  // one-shot: a second run starts nothing
    // From here on a disconnect waits for the order stream's last updates.
    auto broker = broker_;
    broker->order_stream_latch().start();
    try {
        out.thread = start_background_thread(run_position_poller, std::move(tx), std::move(*order_updates_),
                                             std::move(*pnl_), std::move(broker_), std::move(shutdown_));
    } catch (const std::system_error& e) {
        // The arguments died with the refused thread, the sender among them:
        // the screen finds the channel closed.
        plain_line(fmt::format("[ibkr] could not start the position polling thread: {}", e.what()));
        plain_line("[ibkr] position polling thread exited");
        broker->order_stream_latch().end();
    }
    order_updates_.reset();
    pnl_.reset();
    return out;
}

void run_position_poller(Sender<BrokerEvent> events, tws::Subscription<tws::OrderUpdate> order_updates,
                         tws::Subscription<tws::PnlItem> pnl, std::shared_ptr<IbkrBroker> broker,
                         ShutdownFlag shutdown) {
    auto run = [&] {
        bool started = start_detached("order stream", [events, updates = std::move(order_updates), broker,
                                                       shutdown]() mutable {
            run_order_stream(std::move(events), std::move(updates), std::move(broker), std::move(shutdown));
        });
        if (!started) {
            broker->order_stream_latch().end();
            return;
        }
        started = start_detached("P&L stream", [events, pnl = std::move(pnl), broker]() mutable {
            run_pnl_stream(std::move(events), std::move(pnl), std::move(broker));
        });
        if (!started) {
            shutdown->store(true);  // the order stream must not run on alone
            return;
        }
        const auto& t = broker->timings();
        std::string last_account = broker->connect_account();
        for (;;) {
            for (int step = 0; step < t.poll_steps; ++step) {
                if (shutdown->load() || !still_connected(*broker)) return;
                std::this_thread::sleep_for(t.poll_step);
            }
            auto client = broker->ib_client();
            if (!client) return;
            auto account = broker->selected_account();
            if (account != last_account) {
                last_account = account;
                if (!events.send(events::AccountSwitched{account})) return;
            }
            auto positions = ib_positions(**client, account, t.list_timeout);
            if (!positions) continue;  // keeps the last list; the fetch wrote its line
            if (!events.send(events::Positions{account, std::move(*positions)})) return;
        }
    };
    run();
    plain_line("[ibkr] position polling thread exited");
}

AccountMetrics pnl_metrics(const std::optional<AccountMetrics>& summary, const tws::Pnl& update, int server_version) {
    AccountMetrics m;
    if (summary) {
        m.availableFunds = summary->availableFunds;
        m.equity = summary->equity;
        m.initialMargin = summary->initialMargin;
        m.maintenanceMargin = summary->maintenanceMargin;
        m.netLiquidation = summary->netLiquidation;
        m.cashWithoutLoan = summary->cashWithoutLoan;
        m.stockBuyingPower = summary->stockBuyingPower;
    }
    m.openPl = update.unrealized;
    m.dayClosedPl = server_version < tws::sv::kRealizedPnl ? std::optional<double>(0.0) : update.realized;
    m.dayNetPl = update.daily;
    return m;
}

void run_pnl_stream(Sender<BrokerEvent> events, tws::Subscription<tws::PnlItem> pnl,
                    std::shared_ptr<IbkrBroker> broker) {
    // The account the P&L subscription was opened for, for the thread's life.
    const std::string account = broker->connect_account();
    const auto reply_timeout = broker->timings().reply_timeout;
    while (auto item = pnl.next()) {
        const auto* update = std::get_if<tws::Pnl>(&*item);
        if (!update) continue;  // a TWS error or an unreadable reply; the stream ends with it
        std::optional<AccountMetrics> summary;
        int server_version;
        {
            auto client = broker->ib_client();
            if (!client) break;
            server_version = (*client)->server_version();
            summary = ib_account_metrics(**client, account, reply_timeout);
        }
        if (!events.send(events::AccountMetrics{pnl_metrics(summary, *update, server_version), account})) break;
    }
    { auto cancelled = std::move(pnl); }
    plain_line("[ibkr] P&L stream thread exited");
}

}  // namespace velquor
