#pragma once
// IbkrBroker: the Broker of TWS / IB Gateway. It holds the connected client,
// the account that orders and fetches act on, and the shutdown flag of the
// event threads. The UI thread's broker handle, the stream-start action and
// each event thread share it.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "velquor/broker.hpp"
#include "velquor/ibkr/ibkr_timings.hpp"
#include "velquor/ibkr/order_stream_latch.hpp"
#include "velquor/ibkr/tws/client.hpp"

namespace velquor {

using ShutdownFlag = std::shared_ptr<std::atomic<bool>>;

class IbkrBroker final : public Broker {
public:
    IbkrBroker(std::shared_ptr<tws::TwsClient> client, std::string account, IbkrTimings timings = {});

    // ---- client access ----

    // A reference of the caller's own, or "IBKR client disconnected" once
    // disconnect has emptied the slot.
    Result<std::shared_ptr<tws::TwsClient>> ib_client() const;
    // A copy, taken under the read lock.
    std::string selected_account() const;
    // The account the connect chose: the one the first snapshot shows, from
    // which the event threads tell the screen about a switch.
    const std::string& connect_account() const { return connect_account_; }
    const ShutdownFlag& shutdown_flag() const { return shutdown_; }
    const IbkrTimings& timings() const { return timings_; }
    // Started with the event threads, ended by the order stream thread.
    OrderStreamLatch& order_stream_latch() { return order_stream_; }
    // Whether disconnect has let the client go; waits for one under way to
    // do so, as disconnect holds the slot from setting the shutdown flag on.
    bool client_released() const;

    // The orders this session placed, as placed, so that an order TWS refuses
    // with an error message alone can still be shown.
    void remember_placed(std::int32_t order_id, Order order);
    std::optional<Order> placed_order(std::int32_t order_id) const;

    // ---- Broker ----

    Result<std::string> place_order(const std::string& symbol, const std::string& side, const std::string& order_type,
                                    double quantity, std::optional<double> limit_price,
                                    std::optional<double> stop_price, const std::string& tif,
                                    const OptText& position_effect, const OptText& instrument_id) override;
    Result<std::string> cancel_order(const std::string& account_id, const std::string& order_id) override;
    Result<std::string> close_position(const std::string& position_code, const std::string& symbol) override;
    Result<std::vector<SymbolMatch>> search_symbols(const std::string& text) override;
    Result<Instrument> instrument_info(const std::string& symbol) override;
    Result<void> switch_account(const std::string& account_id) override;
    Result<void> subscribe_quotes(const std::vector<std::string>& symbols) override;
    Result<void> subscribe_depth(const std::vector<std::string>& add, const std::vector<std::string>& remove) override;
    Result<void> subscribe_time_and_sales(const std::vector<std::string>& add,
                                          const std::vector<std::string>& remove) override;
    Result<FetchedList<Position>> fetch_positions() override;
    Result<FetchedList<Order>> fetch_orders() override;
    std::string broker_name() override;
    // The selected account.
    std::optional<std::string> trading_account() const override;
    Result<void> request_order_history(std::int64_t from_ms, std::int64_t to_ms) override;
    Result<void> issue_short_locate(const std::string& symbol, std::int64_t quantity) override;
    Result<void> accept_short_locate(const std::string& short_locate_order_id) override;
    Result<void> decline_short_locate(const std::string& locate_id) override;
    // Sets the shutdown flag, empties the client slot and closes the
    // connection, whoever else holds the client; then waits for an order
    // stream thread that was started and has not ended to hand over every
    // update the reader routed to it before the link closed.
    void disconnect() override;

private:
    ShutdownFlag shutdown_;
    const std::string connect_account_;
    mutable std::mutex client_mutex_;
    std::shared_ptr<tws::TwsClient> tws_client_;
    mutable std::shared_mutex account_mutex_;
    std::string selected_account_;
    IbkrTimings timings_;
    mutable std::mutex placed_mutex_;
    std::map<std::int32_t, Order> placed_;
    OrderStreamLatch order_stream_;
};

}  // namespace velquor
