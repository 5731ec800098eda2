/*
 * Implements a TWS API client over one socket. connect opens the connection and runs the version
 * and start-API handshake. It then starts a reader thread that decodes each framed message and
 * routes it to channels registered in the shared Core. Requests with ids get per-id routes in
 * tables, positions and open orders each use a single owner slot, and order updates and cancels
 * fan out by token and order id. When the socket fails or the client shuts down, close_all ends
 * every stream and later requests fail as not connected.
 */
#include "velquor/ibkr/tws/client.hpp"

#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "socket.hpp"
#include "velquor/ibkr/tws/wire.hpp"

namespace velquor::tws {

namespace {
// Request ids start far above the order ids TWS hands out, so that an error
// message's id tells a request from an order.
constexpr std::int32_t kFirstRequestId = 1 << 30;
// When a handshake notice carries this code, the handshake fails at once with a Server error
// instead of waiting for the deadline.
constexpr int kClientIdInUse = 326;

// Combines several lambdas into one visitor for the std::visit in Core::route.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// Codes 2100 to 2199 count as warnings and are never kept as the handshake's last error.
bool is_warning(int code) { return code >= 2100 && code < 2200; }
}  // namespace

namespace detail {

using ContractDetailsItem = std::variant<ContractDetails, ContractDetailsEnd, Notice, TwsError>;

// A per-request route: tx is reset once the stream ends by end marker, error or close, while the
// map entry stays until release_route removes it.
template <class T>
struct Route {
    using Item = T;
    std::optional<Sender<T>> tx;
    // release_route sends a cancel to TWS only while this stays true.
    bool open_at_tws = true;  // false once TWS ended it with an error
};

// State shared by the client object, the reader thread and the request helpers; fields from mutex
// down are only touched with mutex held.
struct Core {
    Fd fd;
    Timings timings;
    int server_version = 0;
    std::string connection_time;
    std::int32_t client_id = 0;
    // Set by the handshake, raised by NextValidId replies and raise_next_order_id, and handed out
    // by fetch_add so each caller gets a distinct id.
    std::atomic<std::int32_t> next_order_id{0};
    // Set only by close_all; send and the request methods check it before registering routes or
    // writing.
    std::atomic<bool> closed{false};
    std::atomic<bool> closing{false};  // the client itself is shutting down

    // Kept apart from mutex, so a write that blocks never holds up the reader's routing.
    std::mutex write_mutex;  // one message on the wire at a time

    std::mutex mutex;  // everything below
    std::condition_variable changed;
    std::string close_reason;
    std::vector<std::string> accounts;
    // Counts ManagedAccounts replies, so managed_accounts can tell a fresh list from the old one
    // even when their contents are equal.
    std::uint64_t accounts_seen = 0;
    // Offset added to kFirstRequestId; it wraps modulo kFirstRequestId, so request ids stay
    // between 2^30 and 2^31 - 1.
    std::uint32_t next_req = 0;
    // Tokens for positions, open orders, order updates and cancels, which carry no TWS request id.
    std::int32_t next_token = 1;
    std::map<std::int32_t, Route<AccountSummaryItem>> summaries;
    std::map<std::int32_t, Route<PnlItem>> pnls;
    std::map<std::int32_t, Route<SymbolSearchItem>> searches;
    std::map<std::int32_t, Route<ContractDetailsItem>> details;
    std::map<std::int32_t, Sender<OrderUpdate>> order_updates;                             // by token
    // Several cancels of one order can wait at once, and each receives every status and notice for
    // that order id.
    std::multimap<std::int32_t, std::pair<std::int32_t, Sender<CancelReply>>> cancels;    // order id -> token, stream
    // Positions and open orders carry no request id, so one request of each
    // runs at a time. A list that ended before its end marker (unreadable
    // reply, released early) may still be arriving: the slot stays taken
    // ("draining") until that end marker, so its tail never passes for the
    // next request's list.
    std::optional<std::int32_t> positions_owner;
    // Reset at the positions end marker while positions_owner stays, because the request keeps
    // streaming until released.
    std::optional<Sender<PositionItem>> positions_tx;
    bool positions_draining = false;
    std::optional<std::int32_t> open_orders_owner;
    std::optional<Sender<OpenOrdersItem>> open_orders_tx;
    bool open_orders_draining = false;

    std::thread reader;

    // Caller must hold mutex. next_req 0 gives 1073741824 and next_req 1073741823 gives
    // 2147483647, after which next_req wraps to 0, so ids never overflow int32 or drop into the
    // order-id range.
    std::int32_t request_id_locked() {
        auto id = static_cast<std::int32_t>(static_cast<std::uint32_t>(kFirstRequestId) + next_req);
        next_req = (next_req + 1) % static_cast<std::uint32_t>(kFirstRequestId);
        return id;
    }

    // Caller must hold mutex; the close reason recorded by close_all is appended when there is
    // one.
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

    // Frames and writes one payload under write_mutex. Must not be called with mutex held, since
    // the closed path locks mutex to build the error.
    TwsResult<void> send(std::string_view payload) {
        std::lock_guard lock(write_mutex);
        if (closed) return unexpected(not_connected());
        auto r = write_all(fd.get(), frame(payload));
        // A failed write leaves the stream in an unknown state: end it, and
        // the reader closes every reply stream.
        if (!r) ::shutdown(fd.get(), SHUT_RDWR);
        return r;
    }

    void run_reader();
    void dispatch(std::string_view payload);
    void route(Incoming&& msg);
    void route_failure(const DecodeFailure& f);
    void close_all(std::string reason);
};

// Runs on the reader thread. Each pass reads a 4-byte length header, then that many payload bytes,
// and dispatches them. Reads have no deadline, so only EOF, a socket error, a bad length or
// shutdown ends the loop; every exit records a reason and closes all streams.
void Core::run_reader() {
    std::string reason;
    std::string payload;
    for (;;) {
        char head[4];
        auto r = read_exact(fd.get(), head, sizeof head, std::nullopt);
        if (r.status == ReadStatus::Ok) {
            auto len = frame_length(std::string_view(head, sizeof head));
            // A header frame_length refuses, or a negative length, stops the reader before the
            // value can become a huge size_t.
            if (!len || *len < 0) {
                reason = "TWS sent a message longer than the limit";
                break;
            }
            payload.resize(static_cast<std::size_t>(*len));
            r = read_exact(fd.get(), payload.data(), payload.size(), std::nullopt);
        }
        // r is reassigned by the payload read, so EOF or an error from either read is caught here.
        if (r.status == ReadStatus::Eof) {
            reason = "connection closed by TWS";
            break;
        }
        if (r.status != ReadStatus::Ok) {
            reason = r.err == ECONNRESET ? std::string("connection reset by TWS")
                                         : fmt::format("read from TWS failed: {}", std::strerror(r.err));
            break;
        }
        dispatch(payload);
    }
    // The destructor's shutdown shows up as EOF or an error; the reason is replaced so streams
    // report a client-side close.
    if (closing) reason = "connection closed by the client";
    close_all(std::move(reason));
}

void Core::dispatch(std::string_view payload) {
    // Nothing may leave the reader thread; an allocation failure drops the message.
    try {
        // Decoding depends on the server version fixed by the handshake.
        auto m = decode_message(payload, server_version);
        if (m)
            route(std::move(*m));
        else
            route_failure(m.error());
    } catch (...) {
    }
}

namespace {
// Sends only while the sender is present, so anything arriving after a route ended or was released
// is dropped silently.
template <class T, class V>
void deliver(std::optional<Sender<T>>& tx, V&& v) {
    if (tx) tx->send(T(std::forward<V>(v)));
}
}  // namespace

// Runs under mutex for each decoded message and fans it out. Order events go to every
// order-updates stream, and statuses also go to the open-orders list and matching cancels. Replies
// with a request id go to that id's route, and ids without a route are dropped.
void Core::route(Incoming&& msg) {
    std::lock_guard lock(mutex);
    std::visit(
        Overloaded{
            [&](OrderStatus& s) {
                for (auto& [token, tx] : order_updates) tx.send(OrderUpdate(s));
                deliver(open_orders_tx, s);
                auto [b, e] = cancels.equal_range(s.order_id);
                for (auto it = b; it != e; ++it) it->second.second.send(CancelReply(s));
            },
            [&](Notice& n) {
                if (n.id == -1) return;  // about the connection, not a request or an order
                // A notice with a request id ends that request: it is delivered as the last item,
                // and the route is marked closed at TWS so its release sends no cancel.
                auto end_with = [&](auto& table) {
                    auto it = table.find(n.id);
                    if (it == table.end()) return false;
                    deliver(it->second.tx, n);
                    it->second.tx.reset();
                    it->second.open_at_tws = false;
                    return true;
                };
                // A notice id that matches no request table is treated as an order id and reaches
                // the order-update and cancel streams.
                if (end_with(summaries) || end_with(pnls) || end_with(searches) || end_with(details)) return;
                for (auto& [token, tx] : order_updates) tx.send(OrderUpdate(n));
                auto [b, e] = cancels.equal_range(n.id);
                for (auto it = b; it != e; ++it) it->second.second.send(CancelReply(n));
            },
            [&](OpenOrder& o) {
                for (auto& [token, tx] : order_updates) tx.send(OrderUpdate(o));
                deliver(open_orders_tx, std::move(o));
            },
            [&](NextValidId& n) {
                // Only raises the counter; compare_exchange_weak reloads cur on failure. Current
                // 120 with reply 100 leaves 120, and reply 130 sets 130.
                auto cur = next_order_id.load();
                while (n.order_id > cur && !next_order_id.compare_exchange_weak(cur, n.order_id)) {
                }
            },
            [&](ContractDetailsReply& c) {
                if (auto it = details.find(c.req_id); it != details.end()) deliver(it->second.tx, std::move(c.details));
            },
            [&](ExecutionReport& e) {
                for (auto& [token, tx] : order_updates) tx.send(OrderUpdate(e));
            },
            [&](ManagedAccounts& m) {
                // Wakes managed_accounts, which waits for accounts_seen to change.
                accounts = std::move(m.accounts);
                ++accounts_seen;
                changed.notify_all();
            },
            [&](ContractDetailsEnd& e) {
                if (auto it = details.find(e.req_id); it != details.end()) {
                    deliver(it->second.tx, e);
                    it->second.tx.reset();
                }
            },
            [&](OpenOrdersEnd& e) {
                // The end marker of a released or failed list only frees the slot and never
                // reaches the next owner.
                if (open_orders_draining) {
                    open_orders_draining = false;
                    changed.notify_all();
                    return;
                }
                // With no owner the end marker is stale and ignored.
                if (!open_orders_owner) return;
                deliver(open_orders_tx, e);
                open_orders_tx.reset();
                open_orders_owner.reset();
                changed.notify_all();
            },
            [&](CommissionReport& c) {
                for (auto& [token, tx] : order_updates) tx.send(OrderUpdate(c));
            },
            [&](Position& p) { deliver(positions_tx, std::move(p)); },
            [&](PositionEnd& e) {
                if (positions_draining) {
                    positions_draining = false;
                    changed.notify_all();
                    return;
                }
                // The request stays open at TWS (it streams changes) until the
                // subscription is released, which also frees the slot.
                deliver(positions_tx, e);
                positions_tx.reset();
            },
            [&](AccountSummaryReply& a) {
                if (auto it = summaries.find(a.req_id); it != summaries.end()) deliver(it->second.tx, std::move(a.row));
            },
            [&](AccountSummaryEnd& e) {
                if (auto it = summaries.find(e.req_id); it != summaries.end()) {
                    deliver(it->second.tx, e);
                    it->second.tx.reset();
                }
            },
            [&](SymbolSamples& s) {
                if (auto it = searches.find(s.req_id); it != searches.end()) {
                    deliver(it->second.tx, std::move(s.descriptions));
                    it->second.tx.reset();
                }
            },
            [&](PnlReply& p) {
                // PnL streams with no end marker until the subscription is released.
                if (auto it = pnls.find(p.req_id); it != pnls.end()) deliver(it->second.tx, p.pnl);
            },
            [&](OtherMessage&) {},
        },
        msg);
}

// Handles a message that failed to decode, using its message id and, when known, its request or
// order id to choose which stream to end.
void Core::route_failure(const DecodeFailure& f) {
    std::lock_guard lock(mutex);
    TwsError err{TwsError::Kind::Protocol, fmt::format("unreadable reply (message {}): {}", f.msg_id, f.message), 0};
    // Symbol searches and contract details report the unreadable reply;
    // the other streams just end.
    auto end = [&](auto& table) {
        // Without an id, the failed reply cannot be matched to a request, so nothing ends.
        if (!f.id) return;
        auto it = table.find(*f.id);
        if (it == table.end()) return;
        deliver(it->second.tx, err);
        it->second.tx.reset();
    };
    // For the id-less lists, the current list gets the error and ends, and draining swallows the
    // rest of that list until its end marker.
    auto end_list = [&](auto& tx, bool& draining) {
        if (!tx) return;
        deliver(tx, err);
        tx.reset();
        draining = true;
    };
    switch (f.msg_id) {
        case in::kOrderStatus:
            // Cancels waiting on this order get the error and are removed, so their later release
            // finds nothing.
            if (f.id) {
                auto [b, e] = cancels.equal_range(*f.id);
                for (auto it = b; it != e; ++it) it->second.second.send(CancelReply(err));
                cancels.erase(*f.id);
            }
            // An unreadable status also ends the open-orders list, since statuses are delivered
            // into it.
            [[fallthrough]];
        case in::kOpenOrder:
        case in::kOpenOrderEnd:
            end_list(open_orders_tx, open_orders_draining);
            break;
        case in::kPosition:
        case in::kPositionEnd: end_list(positions_tx, positions_draining); break;
        case in::kContractData:
        case in::kContractDataEnd: end(details); break;
        case in::kSymbolSamples: end(searches); break;
        case in::kAccountSummary:
        case in::kAccountSummaryEnd: end(summaries); break;
        case in::kPnl: end(pnls); break;
        default: break;
    }
}

// Called by the reader as it exits. Resets every sender so receivers see their streams end, and
// clears order-update and cancel entries. Id routes and owner slots stay for release_route to
// remove. Waiters on changed wake and see closed.
void Core::close_all(std::string reason) {
    std::lock_guard lock(mutex);
    closed = true;
    close_reason = std::move(reason);
    for (auto& [id, r] : summaries) r.tx.reset();
    for (auto& [id, r] : pnls) r.tx.reset();
    for (auto& [id, r] : searches) r.tx.reset();
    for (auto& [id, r] : details) r.tx.reset();
    order_updates.clear();
    cancels.clear();
    positions_tx.reset();
    open_orders_tx.reset();
    changed.notify_all();
}

// Called when a subscription is let go, from any thread. It removes the route, and for id routes
// it sends a cancel only if cancel_at_tws is set and TWS had not already ended the request.
// cancel_at_tws is false when the request never went out.
void release_route(Core& c, RouteKind kind, std::int32_t token, bool cancel_at_tws) {
    // Holds mutex only for the table change, so the send below runs without it.
    auto drop = [&](auto& table) {
        std::lock_guard lock(c.mutex);
        auto it = table.find(token);
        if (it == table.end()) return false;
        bool open = it->second.open_at_tws;
        table.erase(it);
        return open;
    };
    switch (kind) {
        case RouteKind::AccountSummary:
            if (drop(c.summaries) && cancel_at_tws) (void)c.send(encode_cancel_account_summary(token));
            break;
        case RouteKind::Pnl:
            if (drop(c.pnls) && cancel_at_tws) (void)c.send(encode_cancel_pnl(token));
            break;
        // Searches and details end on their own, so no cancel is sent.
        case RouteKind::SymbolSearch: drop(c.searches); break;
        case RouteKind::ContractDetails: drop(c.details); break;
        case RouteKind::Positions: {
            {
                std::lock_guard lock(c.mutex);
                // A token that no longer owns the slot is a late release and must not free a newer
                // request's slot.
                if (c.positions_owner != token) return;
                if (c.positions_tx) c.positions_draining = true;  // released before its end marker
                c.positions_tx.reset();
            }
            // The cancel goes out before the slot is free, so the next
            // request follows it on the wire.
            if (cancel_at_tws) (void)c.send(encode_cancel_positions());
            std::lock_guard lock(c.mutex);
            c.positions_owner.reset();
            c.changed.notify_all();
            break;
        }
        case RouteKind::OpenOrders: {
            std::lock_guard lock(c.mutex);
            if (c.open_orders_owner != token) return;
            if (c.open_orders_tx) c.open_orders_draining = true;  // released before its end marker
            // No cancel is sent for open orders; the slot frees at once and the tail of the list
            // is absorbed through draining.
            c.open_orders_owner.reset();
            c.open_orders_tx.reset();
            c.changed.notify_all();
            break;
        }
        case RouteKind::OrderUpdates: {
            std::lock_guard lock(c.mutex);
            c.order_updates.erase(token);
            break;
        }
        case RouteKind::Cancel: {
            std::lock_guard lock(c.mutex);
            // Cancels are keyed by order id, not token, so this scans the table. Each token comes
            // once from next_token, so erasing the first match is enough.
            for (auto it = c.cancels.begin(); it != c.cancels.end(); ++it) {
                if (it->second.first == token) {
                    c.cancels.erase(it);
                    break;
                }
            }
            break;
        }
    }
}

}  // namespace detail

using detail::Core;
using detail::RouteKind;

namespace {

std::string tws_error_text(const Notice& n) { return fmt::format("TWS error {}: {}", n.code, n.message); }

// Reads one framed payload during the handshake, by the deadline.
TwsResult<std::string> read_handshake_payload(Core& c, std::chrono::steady_clock::time_point deadline,
                                              const std::optional<Notice>& last_error) {
    // Builds the error for a failed read, appending the last non-warning TWS notice so a refused
    // login shows its cause.
    auto fail = [&](ReadResult r) -> TwsError {
        std::string suffix = last_error ? ": " + tws_error_text(*last_error) : "";
        switch (r.status) {
            case ReadStatus::Eof:
                return {TwsError::Kind::Io,
                        "TWS closed the connection during the handshake (failed to fill whole buffer)" + suffix, 0};
            case ReadStatus::Timeout:
                return {TwsError::Kind::Timeout,
                        fmt::format("TWS did not complete the handshake within {} ms", c.timings.handshake_timeout.count()) +
                            suffix,
                        0};
            default:
                if (r.err == ECONNRESET)
                    return {TwsError::Kind::Io, "TWS reset the connection during the handshake (connection reset by peer)" + suffix, 0};
                return {TwsError::Kind::Io, fmt::format("read from TWS failed during the handshake: {}", std::strerror(r.err)) + suffix, 0};
        }
    };
    char head[4];
    auto r = read_exact(c.fd.get(), head, sizeof head, deadline);
    if (r.status != ReadStatus::Ok) return unexpected(fail(r));
    auto len = frame_length(std::string_view(head, sizeof head));
    // Same length rule as the reader, but reads here stop at the handshake deadline.
    if (!len || *len < 0) return unexpected(TwsError{TwsError::Kind::Protocol, "TWS sent a message longer than the limit", 0});
    std::string payload(static_cast<std::size_t>(*len), '\0');
    r = read_exact(c.fd.get(), payload.data(), payload.size(), deadline);
    if (r.status != ReadStatus::Ok) return unexpected(fail(r));
    return payload;
}

// Runs on the caller's thread before the reader starts, so it reads the socket directly and fills
// Core without locking. It sends the handshake, reads the server version and connection time, and
// sends start-API. It then reads until both a next valid id and the account list have arrived, all
// within one deadline.
TwsResult<void> handshake(Core& c) {
    auto deadline = std::chrono::steady_clock::now() + c.timings.handshake_timeout;
    // Rewords write errors as resets during the handshake.
    auto sent = [&](TwsResult<void> r) -> TwsResult<void> {
        if (r) return r;
        return unexpected(TwsError{TwsError::Kind::Io, "connection reset during the handshake: " + r.error().message, 0});
    };
    if (auto r = sent(write_all(c.fd.get(), encode_handshake())); !r) return r;

    auto first = read_handshake_payload(c, deadline, std::nullopt);
    if (!first) return unexpected(first.error());
    FieldReader fr(*first);
    auto version = fr.int32();
    c.connection_time = fr.text();
    // The version must lie between the lowest supported server version and the highest client
    // version; the error quotes the first payload up to its first NUL byte.
    if (!fr.ok() || version < sv::kMinServerVersion || version > sv::kMaxClientVersion)
        return unexpected(TwsError{TwsError::Kind::Protocol,
                                   fmt::format("TWS answered the handshake with an unusable server version \"{}\"",
                                               std::string_view(*first).substr(0, first->find('\0'))),
                                   0});
    c.server_version = version;

    if (auto r = sent(write_all(c.fd.get(), frame(encode_start_api(c.client_id)))); !r) return r;

    bool have_id = false, have_accounts = false;
    std::optional<Notice> last_error;
    while (!(have_id && have_accounts)) {
        auto payload = read_handshake_payload(c, deadline, last_error);
        if (!payload) return unexpected(payload.error());
        auto m = decode_message(*payload, c.server_version);
        // Messages that fail to decode are skipped during the handshake.
        if (!m) continue;
        if (auto* n = std::get_if<NextValidId>(&*m)) {
            c.next_order_id = n->order_id;
            have_id = true;
        } else if (auto* a = std::get_if<ManagedAccounts>(&*m)) {
            c.accounts = std::move(a->accounts);
            ++c.accounts_seen;
            have_accounts = true;
        } else if (auto* e = std::get_if<Notice>(&*m)) {
            if (e->code == kClientIdInUse)
                return unexpected(TwsError{TwsError::Kind::Server,
                                           "TWS rejected the handshake, connection reset: " + tws_error_text(*e),
                                           e->code});
            // Warnings are not kept, so a timeout reports the latest real error.
            if (!is_warning(e->code)) last_error = *e;
        }
    }
    return {};
}

}  // namespace

// Opens the socket, sets a send timeout so writes cannot block forever, and runs the handshake;
// only after it succeeds does the reader thread start. On an earlier failure the error is returned
// and the Core is dropped.
TwsResult<std::shared_ptr<TwsClient>> TwsClient::connect(std::string_view address, std::int32_t client_id,
                                                         Timings timings) {
    auto fd = open_connection(address, timings.connect_timeout);
    if (!fd) return unexpected(fd.error());
    auto core = std::make_shared<Core>();
    core->fd = std::move(*fd);
    core->timings = timings;
    core->client_id = client_id;
    auto ms = timings.write_timeout.count();
    // A 2500 ms write timeout gives 2 s and 500000 us.
    timeval tv{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>((ms % 1000) * 1000)};
    ::setsockopt(core->fd.get(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);

    if (auto r = handshake(*core); !r) return unexpected(r.error());
    // The reader gets a raw pointer because the destructor joins it while core_ still holds the
    // Core.
    Core* raw = core.get();
    core->reader = std::thread([raw] { raw->run_reader(); });
    return std::shared_ptr<TwsClient>(new TwsClient(std::move(core)));
}

TwsClient::TwsClient(std::shared_ptr<Core> core) : core_(std::move(core)) {}

// Sets closing so run_reader reports a client close, then shuts the socket down to break the
// reader's blocking read, and joins it.
TwsClient::~TwsClient() {
    core_->closing = true;
    ::shutdown(core_->fd.get(), SHUT_RDWR);
    if (core_->reader.joinable()) core_->reader.join();
}

int TwsClient::server_version() const { return core_->server_version; }
const std::string& TwsClient::connection_time() const { return core_->connection_time; }
std::int32_t TwsClient::client_id() const { return core_->client_id; }
bool TwsClient::connected() const { return !core_->closed; }
// Each call returns a distinct id and advances the counter by one.
std::int32_t TwsClient::next_order_id() { return core_->next_order_id.fetch_add(1); }

// Moves the counter past an id used elsewhere, never backwards: used 41 with next 40 gives 42, and
// used 41 with next 50 leaves 50.
void TwsClient::raise_next_order_id(std::int32_t used) {
    if (used == std::numeric_limits<std::int32_t>::max()) return;  // nothing above it to move to
    auto& next = core_->next_order_id;
    auto cur = next.load();
    while (cur <= used && !next.compare_exchange_weak(cur, used + 1)) {
    }
}

// Snapshots accounts_seen, sends the request without holding mutex, then waits for the counter to
// change. A reply read before the wait begins is still seen, because the counter is compared
// rather than a flag.
TwsResult<std::vector<std::string>> TwsClient::managed_accounts() {
    auto& c = *core_;
    std::uint64_t seen;
    {
        std::lock_guard lock(c.mutex);
        if (c.closed) return unexpected(c.not_connected_locked());
        seen = c.accounts_seen;
    }
    if (auto r = c.send(encode_req_managed_accounts()); !r) return unexpected(r.error());
    std::unique_lock lock(c.mutex);
    c.changed.wait_for(lock, c.timings.request_timeout, [&] { return c.closed || c.accounts_seen != seen; });
    // An answer that arrived wins over a close that came after it.
    if (c.accounts_seen != seen) return c.accounts;
    if (c.closed) return unexpected(c.not_connected_locked());
    return unexpected(TwsError{TwsError::Kind::Timeout,
                               fmt::format("TWS did not send the managed accounts within {} ms",
                                           c.timings.request_timeout.count()),
                               0});
}

namespace {
// Registers a route for a request id and sends the request; the route is
// dropped again when the request does not go out.
template <class T, class Table>
TwsResult<Subscription<T>> open_request(const std::shared_ptr<Core>& core, Table Core::*table, RouteKind kind,
                                        const std::function<std::string(std::int32_t)>& encode) {
    auto& c = *core;
    auto [tx, rx] = make_channel<T>();
    std::int32_t id;
    {
        // The route is registered before the request goes out, so a reply the reader reads at once
        // already finds it.
        std::lock_guard lock(c.mutex);
        if (c.closed) return unexpected(c.not_connected_locked());
        id = c.request_id_locked();
        (c.*table)[id].tx.emplace(std::move(tx));
    }
    Subscription<T> sub(std::move(rx), core, kind, id);
    if (auto r = c.send(encode(id)); !r) {
        // TWS never saw the request, so no cancel is sent.
        detail::release_route(c, kind, id, false);
        return unexpected(r.error());
    }
    return sub;
}
}  // namespace

TwsResult<Subscription<AccountSummaryItem>> TwsClient::account_summary(std::string_view group,
                                                                       std::string_view tags) {
    // Texts are checked before any id is taken or route registered.
    if (auto r = check_text("account group", group); !r) return unexpected(r.error());
    if (auto r = check_text("summary tags", tags); !r) return unexpected(r.error());
    return open_request<AccountSummaryItem>(core_, &Core::summaries, RouteKind::AccountSummary, [&](std::int32_t id) {
        return encode_req_account_summary(id, group, tags);
    });
}

TwsResult<Subscription<PnlItem>> TwsClient::pnl(std::string_view account, std::string_view model_code) {
    // Checked before a request id is taken: refused below its server version.
    if (auto probe = encode_req_pnl(0, account, model_code, core_->server_version); !probe)
        return unexpected(probe.error());
    // The probe with id 0 has already shown this encode succeeds for these arguments, so the
    // result is dereferenced directly.
    return open_request<PnlItem>(core_, &Core::pnls, RouteKind::Pnl, [&](std::int32_t id) {
        return *encode_req_pnl(id, account, model_code, core_->server_version);
    });
}

TwsResult<Subscription<SymbolSearchItem>> TwsClient::matching_symbols(std::string_view pattern) {
    if (auto probe = encode_req_matching_symbols(0, pattern, core_->server_version); !probe)
        return unexpected(probe.error());
    return open_request<SymbolSearchItem>(core_, &Core::searches, RouteKind::SymbolSearch, [&](std::int32_t id) {
        return *encode_req_matching_symbols(id, pattern, core_->server_version);
    });
}

// Collects details until the end marker within one request_timeout counted from the start. Each
// wait uses the time left, clamped at zero so a late pass still polls once.
TwsResult<std::vector<ContractDetails>> TwsClient::contract_details(const Contract& contract) {
    if (auto probe = encode_req_contract_details(0, contract, core_->server_version); !probe)
        return unexpected(probe.error());
    auto sub = open_request<detail::ContractDetailsItem>(
        core_, &Core::details, RouteKind::ContractDetails,
        [&](std::int32_t id) { return *encode_req_contract_details(id, contract, core_->server_version); });
    if (!sub) return unexpected(sub.error());
    std::vector<ContractDetails> out;
    const auto deadline = std::chrono::steady_clock::now() + core_->timings.request_timeout;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        auto item = sub->next_for(std::max(left, std::chrono::milliseconds(0)));
        if (!item) {
            // A stream that ends with no marker or error means the connection closed; that case is
            // reported after the loop.
            if (sub->ended()) break;
            return unexpected(TwsError{TwsError::Kind::Timeout,
                                       fmt::format("TWS did not finish the contract details within {} ms",
                                                   core_->timings.request_timeout.count()),
                                       0});
        }
        if (auto* d = std::get_if<ContractDetails>(&*item)) {
            out.push_back(std::move(*d));
        } else if (std::holds_alternative<ContractDetailsEnd>(*item)) {
            return out;
        } else if (auto* n = std::get_if<Notice>(&*item)) {
            return unexpected(TwsError{TwsError::Kind::Server, tws_error_text(*n), n->code});
        } else {
            return unexpected(std::get<TwsError>(std::move(*item)));
        }
    }
    return unexpected(TwsError{TwsError::Kind::Closed, "connection to TWS closed before the contract details ended", 0});
}

// Waits up to request_timeout for the single positions slot to be free, claims it with a new token
// and sends the request. If the wait times out while only draining holds the slot, the missing end
// marker is given up and the slot is taken.
TwsResult<Subscription<PositionItem>> TwsClient::positions() {
    auto& c = *core_;
    auto [tx, rx] = make_channel<PositionItem>();
    std::int32_t token;
    {
        std::unique_lock lock(c.mutex);
        bool free = c.changed.wait_for(lock, c.timings.request_timeout,
                                       [&] { return c.closed || (!c.positions_owner && !c.positions_draining); });
        if (c.closed) return unexpected(c.not_connected_locked());
        // An end marker that never came frees the slot after the wait.
        if (!free && !c.positions_owner) {
            c.positions_draining = false;
            free = true;
        }
        if (!free)
            return unexpected(TwsError{TwsError::Kind::Timeout,
                                       fmt::format("an earlier positions request still runs after {} ms",
                                                   c.timings.request_timeout.count()),
                                       0});
        token = c.next_token++;
        c.positions_owner = token;
        c.positions_tx.emplace(std::move(tx));
    }
    Subscription<PositionItem> sub(std::move(rx), core_, RouteKind::Positions, token);
    // On a failed send the slot is freed without a cancel.
    if (auto r = c.send(encode_req_positions()); !r) {
        detail::release_route(c, RouteKind::Positions, token, false);
        return unexpected(r.error());
    }
    return sub;
}

// Uses the same single-slot protocol as positions, for the all-open-orders list.
TwsResult<Subscription<OpenOrdersItem>> TwsClient::all_open_orders() {
    auto& c = *core_;
    auto [tx, rx] = make_channel<OpenOrdersItem>();
    std::int32_t token;
    {
        std::unique_lock lock(c.mutex);
        bool free = c.changed.wait_for(lock, c.timings.request_timeout,
                                       [&] { return c.closed || (!c.open_orders_owner && !c.open_orders_draining); });
        if (c.closed) return unexpected(c.not_connected_locked());
        // An end marker that never came frees the slot after the wait.
        if (!free && !c.open_orders_owner) {
            c.open_orders_draining = false;
            free = true;
        }
        if (!free)
            return unexpected(TwsError{TwsError::Kind::Timeout,
                                       fmt::format("an earlier open-orders request still runs after {} ms",
                                                   c.timings.request_timeout.count()),
                                       0});
        token = c.next_token++;
        c.open_orders_owner = token;
        c.open_orders_tx.emplace(std::move(tx));
    }
    Subscription<OpenOrdersItem> sub(std::move(rx), core_, RouteKind::OpenOrders, token);
    if (auto r = c.send(encode_req_all_open_orders()); !r) {
        detail::release_route(c, RouteKind::OpenOrders, token, false);
        return unexpected(r.error());
    }
    return sub;
}

// Registers a stream that receives every order status, open order, execution, commission report
// and order-level notice; nothing is sent to TWS.
TwsResult<Subscription<OrderUpdate>> TwsClient::order_updates() {
    auto& c = *core_;
    auto [tx, rx] = make_channel<OrderUpdate>();
    std::lock_guard lock(c.mutex);
    if (c.closed) return unexpected(c.not_connected_locked());
    auto token = c.next_token++;
    c.order_updates.emplace(token, std::move(tx));
    return Subscription<OrderUpdate>(std::move(rx), core_, RouteKind::OrderUpdates, token);
}

// No route is registered; replies reach the order-updates streams.
TwsResult<void> TwsClient::place_order(std::int32_t order_id, const Contract& contract, const Order& order) {
    auto payload = encode_place_order(order_id, contract, order, core_->server_version);
    if (!payload) return unexpected(payload.error());
    return core_->send(*payload);
}

// Registers a cancel route for the order id before sending, so every status and notice for that
// order from then on reaches it.
TwsResult<Subscription<CancelReply>> TwsClient::cancel_order(std::int32_t order_id,
                                                            std::string_view manual_cancel_time) {
    auto& c = *core_;
    auto [tx, rx] = make_channel<CancelReply>();
    std::int32_t token;
    {
        std::lock_guard lock(c.mutex);
        if (c.closed) return unexpected(c.not_connected_locked());
        token = c.next_token++;
        c.cancels.emplace(order_id, std::make_pair(token, std::move(tx)));
    }
    Subscription<CancelReply> sub(std::move(rx), core_, RouteKind::Cancel, token);
    if (auto r = c.send(encode_cancel_order(order_id, manual_cancel_time, c.server_version)); !r) {
        detail::release_route(c, RouteKind::Cancel, token, false);
        return unexpected(r.error());
    }
    return sub;
}

}  // namespace velquor::tws
