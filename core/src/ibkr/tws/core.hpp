#pragma once
// The state one connection shares between the client's callers and its
// reader thread: the socket, the handshake's results and the reply routes.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "list_slot.hpp"
#include "socket.hpp"
#include "velquor/ibkr/tws/client.hpp"

namespace velquor::tws::detail {

// Request ids start far above the order ids TWS hands out, so that an error
// message's id tells a request from an order.
inline constexpr std::int32_t kFirstRequestId = 1 << 30;

using ContractDetailsItem = std::variant<ContractDetails, ContractDetailsEnd, Notice, TwsError>;

template <class T>
struct Route {
    using Item = T;
    std::optional<Sender<T>> tx;
    bool open_at_tws = true;  // false once TWS ended it with an error
};

struct Core {
    FileDescriptor fd;
    Timings timings;
    int server_version = 0;
    std::string connection_time;
    std::int32_t client_id = 0;
    std::atomic<std::int32_t> next_order_id{0};
    std::atomic<bool> closed{false};
    std::atomic<bool> closing{false};  // the client itself is shutting down

    std::mutex write_mutex;  // one message on the wire at a time

    std::mutex mutex;  // everything below
    std::condition_variable changed;
    std::string close_reason;
    std::vector<std::string> accounts;
    std::uint64_t accounts_seen = 0;
    std::uint32_t next_req = 0;
    std::int32_t next_token = 1;
    std::map<std::int32_t, Route<AccountSummaryItem>> summaries;
    std::map<std::int32_t, Route<PnlItem>> pnls;
    std::map<std::int32_t, Route<SymbolSearchItem>> searches;
    std::map<std::int32_t, Route<ContractDetailsItem>> details;
    std::map<std::int32_t, Sender<OrderUpdate>> order_updates;                             // by token
    std::multimap<std::int32_t, std::pair<std::int32_t, Sender<CancelReply>>> cancels;    // order id -> token, stream
    ListSlot<PositionItem> positions;
    ListSlot<OpenOrdersItem> open_orders;

    std::thread reader;

    std::int32_t request_id_locked() {
        auto id = static_cast<std::int32_t>(static_cast<std::uint32_t>(kFirstRequestId) + next_req);
        next_req = (next_req + 1) % static_cast<std::uint32_t>(kFirstRequestId);
        return id;
    }

    TwsError not_connected_locked() const {
        return {TwsError::Kind::NotConnected,
                close_reason.empty() ? std::string("not connected to TWS")
                                     : "not connected to TWS: " + close_reason,
                0};
    }

    TwsError not_connected() {
        std::lock_guard lock(mutex);
        return not_connected_locked();
    }

    // Frames and sends one payload. A failed write ends the connection.
    TwsResult<void> send(std::string_view payload);

    // reader.cpp
    void run_reader();
    void dispatch(std::string_view payload);
    // router.cpp
    void route(Incoming&& msg);
    void route_failure(const DecodeFailure& f);
    // connection.cpp: ends every reply stream; later requests fail with `reason`.
    void close_all(std::string reason);
};

std::string tws_error_text(const Notice& n);

}  // namespace velquor::tws::detail
