/*
 * Connects to TWS/Gateway and builds a session's starting state. It picks a client id, connects,
 * opens the order-update stream first, resolves and vets the account, then seeds a TradingState
 * with accounts, positions, open orders and metrics. It then opens the P&L stream. The client
 * moves into a shared IbkrBroker, and both subscriptions move into an IbkrStartStream that is run
 * later to start the event threads. The open orders seen at connect are returned separately for
 * the journal. Each early failure returns a config error carrying TWS's message text.
 */
#include "velquor/ibkr/ibkr_connect.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "velquor/ibkr/account_figures.hpp"
#include "velquor/ibkr/event_threads.hpp"
#include "velquor/ibkr/ibkr_broker.hpp"
#include "velquor/ibkr/open_orders_fetch.hpp"
#include "velquor/ibkr/positions_fetch.hpp"
#include "velquor/log.hpp"
#include "velquor/model/tws_convert.hpp"

namespace velquor {
namespace {

constexpr std::string_view kDefaultAddress = "127.0.0.1:4002";
constexpr std::int32_t kDefaultClientId = 2001;

// This counter is shared by the whole process; every call through the shorter overloads takes the
// next value, so repeated attempts use a fresh client id.
std::atomic<std::uint32_t> g_client_id_counter{0};

}  // namespace

// The hint is chosen by substrings of the error text and is appended straight after it; when
// nothing matches it is empty and the message ends with the raw error.
std::string_view connect_hint(std::string_view e) {
    if (e.find("fill whole buffer") != std::string_view::npos || e.find("connection reset") != std::string_view::npos)
        return " \u2014 TWS/Gateway may have rejected the connection (duplicate client_id, or handshake failed). "
               "Check that TWS is running and API connections are enabled.";
    if (e.find("Connection refused") != std::string_view::npos || e.find("No connection") != std::string_view::npos)
        return " \u2014 is TWS/Gateway running and accepting API connections?";
    return "";
}

// The addition is done unsigned, so it wraps modulo 2^32 instead of overflowing a signed int; for
// example, base 2001 with n = 3 gives 2004.
std::int32_t client_id_for_attempt(std::int32_t base, std::uint32_t n) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(base) + n);
}

ConnectResult ibkr_connect(const Config& config) { return ibkr_connect(config, IbkrTimings{}); }

ConnectResult ibkr_connect(const Config& config, const IbkrTimings& timings) {
    return ibkr_connect(config, timings, g_client_id_counter);
}

ConnectResult ibkr_connect(const Config& config, const IbkrTimings& timings, std::atomic<std::uint32_t>& counter) {
    const std::string address = config.broker.gateway_address.value_or(std::string(kDefaultAddress));
    const std::int32_t client_id =
        client_id_for_attempt(config.broker.client_id.value_or(kDefaultClientId), counter.fetch_add(1));
    plain_line(fmt::format("[ibkr] connecting to {} with client_id={}", address, client_id));

    auto connected = tws::TwsClient::connect(address, client_id, timings.client);
    if (!connected) {
        const std::string& e = connected.error().display();
        return unexpected(BrokerError::config(fmt::format("Failed to connect to TWS/Gateway at {} (client_id={}): {}{}",
                                                          address, client_id, e, connect_hint(e))));
    }
    std::shared_ptr<tws::TwsClient> client = std::move(*connected);
    plain_line(fmt::format("[ibkr] connected successfully (server_version={})", client->server_version()));

    // Opened before anything else, so that no order update between here and
    // the stream start is lost.
    auto order_updates = client->order_updates();
    if (!order_updates)
        return unexpected(
            BrokerError::config(fmt::format("Failed to start order update stream: {}", order_updates.error().display())));

    auto managed = client->managed_accounts();
    if (!managed)
        return unexpected(BrokerError::config(fmt::format("Failed to get managed accounts: {}", managed.error().display())));
    // An empty list leaves nothing to select, and front() below needs at least one entry.
    if (managed->empty()) return unexpected(BrokerError::config("No managed accounts returned by TWS"));

    // A configured account must be one of this login's: falling back to
    // another one could trade an account the trader did not choose.
    std::string selected = managed->front();
    if (const auto& wanted = config.account.id) {
        if (std::find(managed->begin(), managed->end(), *wanted) == managed->end())
            return unexpected(BrokerError::config(fmt::format("Account {} is not managed by this login (managed: {})",
                                                              *wanted, fmt::join(*managed, ", "))));
        selected = *wanted;
    }

    TradingState state = trading_state_new();
    {
        events::Accounts accounts;
        for (const auto& id : *managed) accounts.accounts.push_back(account_from_ib_id(id));
        accounts.current = account_from_ib_id(selected);
        apply_event(state, std::move(accounts));
    }
    // The guard reads the current account from the state just built, so it applies to whichever
    // account was selected above.
    if (!config.account.allow_live && state.current_account && !state.current_account->is_paper())
        return unexpected(
            BrokerError::live_account_guard(state.current_account->id, state.current_account->paper_money));

    // A failed or empty positions fetch does not stop the connection; the state simply starts with
    // no positions.
    if (auto positions = ib_positions(*client, selected, timings.list_timeout); positions && !positions->empty())
        apply_event(state, events::Positions{selected, std::move(*positions)});
    std::vector<events::Orders> orders_seen;  // handed over for the journal
    // A failed fetch has already logged its own line, and connecting goes on without open orders.
    if (auto orders = fetch_open_orders(*client, timings.list_timeout); orders) {
        // This drops orders belonging to other accounts; orders with no account, or an empty one,
        // are kept.
        auto own = orders_of_account(std::move(*orders), selected);
        if (!own.empty()) {
            // The copy for the journal is taken before own is moved into the state.
            orders_seen.push_back(events::Orders{selected, own});
            apply_event(state, events::Orders{selected, std::move(own)});
        }
    }
    if (auto metrics = ib_account_metrics(*client, selected, timings.reply_timeout))
        apply_event(state, events::AccountMetrics{*metrics, selected});

    auto pnl = client->pnl(selected, "");
    if (!pnl) return unexpected(BrokerError::config(fmt::format("Failed to start P&L stream: {}", pnl.error().display())));

    // The selected account becomes the broker's connect account, which the event threads later
    // compare against to detect switches.
    auto broker = std::make_shared<IbkrBroker>(std::move(client), selected, timings);
    // The start stream receives the broker's own shutdown flag, so a disconnect also stops the
    // threads it starts.
    auto start = std::make_unique<IbkrStartStream>(std::move(*order_updates), std::move(*pnl), broker,
                                                   broker->shutdown_flag());
    return Connection{std::move(state), std::move(broker), std::move(start), std::move(orders_seen)};
}

}  // namespace velquor
