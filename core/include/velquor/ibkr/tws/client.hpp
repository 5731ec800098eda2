#pragma once
// Client of the TWS / IB Gateway socket API. One shared object per
// connection, which several threads use at once: most requests get a reply
// stream of their own, the positions and open-orders lists run one at a
// time, and a placed order's answers come on the order-update streams. One
// reader thread decodes each message and routes it by request id, by order
// id, or to every order-update subscriber. It waits on a caller only when
// its time probe (see Timings) needs the write lock while a caller's send
// holds it: up to write_timeout for a send that makes no progress, which
// then ends the connection. close(), or destroying the client (its last
// shared reference), closes the connection and ends every reply stream
// still open on it.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "velquor/channel.hpp"
#include "velquor/ibkr/tws/error.hpp"
#include "velquor/ibkr/tws/messages.hpp"
#include "velquor/ibkr/tws/records.hpp"
#include "velquor/net/tcp_keepalive.hpp"

namespace velquor::tws {

struct Timings {
    std::chrono::milliseconds connect_timeout{10000};    // TCP connect, per resolved address
    std::chrono::milliseconds handshake_timeout{10000};  // until server version, next id and accounts arrived
    std::chrono::milliseconds request_timeout{10000};    // answers the client itself waits for (managed accounts)
    std::chrono::milliseconds write_timeout{10000};      // a send that cannot progress breaks the connection
    // Liveness of a connected gateway. A stopped gateway process keeps its
    // socket open and its kernel answers TCP probes, so only a question it
    // must answer tells: after quiet_before_probe without any message the
    // client asks for the current time, and when nothing at all arrives
    // within probe_timeout it closes the connection.
    std::chrono::milliseconds quiet_before_probe{15000};
    std::chrono::milliseconds probe_timeout{10000};
    // A message whose first bytes came must be whole within this.
    std::chrono::milliseconds message_timeout{10000};
    net::TcpKeepalive keepalive;  // a silent network drop
};

// Items of the reply streams. A request's stream ends after its end marker,
// after a TWS error for its request id (delivered as the last item), or when
// the connection closes. A reply of the stream that cannot be read ends it
// with a TwsError as the last item, so a cut-off list never looks complete:
// only the end marker says a list is whole.
using AccountSummaryItem = std::variant<AccountSummaryRow, AccountSummaryEnd, Notice, TwsError>;
using PositionItem = std::variant<Position, PositionEnd, TwsError>;
using OpenOrdersItem = std::variant<OpenOrder, OrderStatus, OpenOrdersEnd, TwsError>;
using PnlItem = std::variant<Pnl, Notice, TwsError>;
using SymbolSearchItem = std::variant<std::vector<ContractDescription>, Notice, TwsError>;
// Order streams never end on a notice: TWS sends several per order. Order
// messages that cannot be read are skipped here.
using OrderUpdate = std::variant<OrderStatus, OpenOrder, ExecutionReport, CommissionReport, Notice>;
using CancelReply = std::variant<OrderStatus, Notice, TwsError>;

namespace detail {
struct Core;
enum class RouteKind { AccountSummary, Positions, OpenOrders, OrderUpdates, Pnl, Cancel, SymbolSearch, ContractDetails };
// Ends a route: drops it from the reader's tables and, where the request
// lives on at TWS (account summary, positions, P&L), cancels it there once.
void release_route(Core& core, RouteKind kind, std::int32_t token, bool cancel_at_tws);
}  // namespace detail

template <class T>
class Subscription {
public:
    Subscription(Receiver<T> rx, std::shared_ptr<detail::Core> core, detail::RouteKind kind, std::int32_t token)
        : rx_(std::move(rx)), core_(std::move(core)), kind_(kind), token_(token) {}
    Subscription(Subscription&& other) noexcept = default;
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            release();
            rx_ = std::move(other.rx_);
            core_ = std::move(other.core_);
            kind_ = other.kind_;
            token_ = other.token_;
            cancelled_ = other.cancelled_;
            ended_ = other.ended_;
        }
        return *this;
    }
    ~Subscription() { release(); }

    // Waits for the next item; nothing once the stream has ended.
    std::optional<T> next() {
        auto v = rx_.recv();
        if (!v) ended_ = true;
        return v;
    }
    // Waits at most `timeout`; nothing on a time-out or at the end (see ended()).
    std::optional<T> next_for(std::chrono::milliseconds timeout) {
        auto r = rx_.recv_for(timeout);
        if (r.status == RecvStatus::Disconnected) ended_ = true;
        return std::move(r.value);
    }
    // Waits until `deadline` at most: one bound for a whole exchange, however
    // many items arrive on the way.
    std::optional<T> next_until(std::chrono::steady_clock::time_point deadline) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        return next_for(std::max(left, std::chrono::milliseconds(0)));
    }
    // Never waits.
    std::optional<T> try_next() {
        auto r = rx_.try_recv();
        if (r.status == RecvStatus::Disconnected) ended_ = true;
        return std::move(r.value);
    }
    // True once a take found the stream over.
    bool ended() const { return ended_; }

    // Tells TWS to stop sending and ends the stream; releasing does it too.
    void cancel() {
        if (!core_ || cancelled_) return;
        cancelled_ = true;
        detail::release_route(*core_, kind_, token_, true);
    }

    // The request id of a request stream.
    std::int32_t id() const { return token_; }

private:
    void release() {
        if (!core_) return;
        if (!cancelled_) detail::release_route(*core_, kind_, token_, true);
        core_.reset();
    }

    Receiver<T> rx_;
    std::shared_ptr<detail::Core> core_;
    detail::RouteKind kind_;
    std::int32_t token_;
    bool cancelled_ = false;
    bool ended_ = false;
};

class TwsClient {
public:
    // Connects to "host:port" (or "[v6 address]:port"), performs the handshake
    // and starts the reader; returns once TWS has sent the next valid order
    // id and the managed accounts.
    static TwsResult<std::shared_ptr<TwsClient>> connect(std::string_view address, std::int32_t client_id,
                                                         Timings timings = {});

    ~TwsClient();
    TwsClient(const TwsClient&) = delete;
    TwsClient& operator=(const TwsClient&) = delete;

    // Closes the connection now, whoever else still holds the client: the
    // reader reads only what had reached the socket by then, every reply
    // stream ends after the items it was given, and later requests fail.
    // Returns once the reader has stopped routing.
    void close();

    int server_version() const;
    const std::string& connection_time() const;
    std::int32_t client_id() const;
    bool connected() const;

    // Takes the next order id and advances the counter, in one atomic step.
    std::int32_t next_order_id();
    // Makes the next order id larger than `used` (an id TWS already knows);
    // never lowers it.
    void raise_next_order_id(std::int32_t used);

    // Asks TWS for the managed accounts and waits (request_timeout) for the list.
    TwsResult<std::vector<std::string>> managed_accounts();

    TwsResult<Subscription<AccountSummaryItem>> account_summary(std::string_view group, std::string_view tags);
    // Positions of every account of the login. Their replies carry no request
    // id, so one positions request runs at a time: a second call waits until
    // the first stream is released, at most request_timeout (then Timeout).
    TwsResult<Subscription<PositionItem>> positions();
    // All open orders, until their end marker; one such request at a time, too.
    TwsResult<Subscription<OpenOrdersItem>> all_open_orders();
    // Every order status, open order, execution and commission report, and
    // every TWS error that names an order id. Local only: nothing is sent.
    TwsResult<Subscription<OrderUpdate>> order_updates();
    // Refused below server version 127.
    TwsResult<Subscription<PnlItem>> pnl(std::string_view account, std::string_view model_code);
    // Sends the order; waits for nothing.
    TwsResult<void> place_order(std::int32_t order_id, const Contract& contract, const Order& order);
    // Sends the cancel and streams the statuses and notices of that order id.
    TwsResult<Subscription<CancelReply>> cancel_order(std::int32_t order_id, std::string_view manual_cancel_time = "");
    TwsResult<Subscription<SymbolSearchItem>> matching_symbols(std::string_view pattern);
    // Gathers the details until their end marker; a TWS error (200 when
    // nothing matches), an unreadable reply, a lost connection or no end
    // within request_timeout is an error.
    TwsResult<std::vector<ContractDetails>> contract_details(const Contract& contract);

private:
    explicit TwsClient(std::shared_ptr<detail::Core> core);
    std::shared_ptr<detail::Core> core_;
};

}  // namespace velquor::tws
