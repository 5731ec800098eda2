// Routing of decoded messages to the reply streams: by request id, by order
// id, to every order-update subscriber, or to the one list request running.
#include <variant>

#include <fmt/format.h>

#include "core.hpp"
#include "velquor/ibkr/tws/wire.hpp"

namespace velquor::tws::detail {

namespace {

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

template <class T, class V>
void deliver(std::optional<Sender<T>>& tx, V&& v) {
    if (tx) tx->send(T(std::forward<V>(v)));
}

}  // namespace

void Core::route(Incoming&& msg) {
    std::lock_guard lock(mutex);
    std::visit(
        Overloaded{
            [&](OrderStatus& s) {
                for (auto& [token, tx] : order_updates) tx.send(OrderUpdate(s));
                open_orders.deliver(s);
                auto [b, e] = cancels.equal_range(s.order_id);
                for (auto it = b; it != e; ++it) it->second.second.send(CancelReply(s));
            },
            [&](Notice& n) {
                if (n.id == -1) return;  // about the connection, not a request or an order
                auto end_with = [&](auto& table) {
                    auto it = table.find(n.id);
                    if (it == table.end()) return false;
                    deliver(it->second.tx, n);
                    it->second.tx.reset();
                    it->second.open_at_tws = false;
                    return true;
                };
                if (end_with(summaries) || end_with(pnls) || end_with(searches) || end_with(details)) return;
                for (auto& [token, tx] : order_updates) tx.send(OrderUpdate(n));
                auto [b, e] = cancels.equal_range(n.id);
                for (auto it = b; it != e; ++it) it->second.second.send(CancelReply(n));
            },
            [&](OpenOrder& o) {
                for (auto& [token, tx] : order_updates) tx.send(OrderUpdate(o));
                open_orders.deliver(std::move(o));
            },
            [&](NextValidId& n) {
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
                if (open_orders.end(e)) open_orders.free_owner();
                changed.notify_all();
            },
            [&](CommissionReport& c) {
                for (auto& [token, tx] : order_updates) tx.send(OrderUpdate(c));
            },
            [&](Position& p) { positions.deliver(std::move(p)); },
            [&](PositionEnd& e) {
                // The request stays open at TWS (it streams changes) until the
                // subscription is released, which also frees the slot.
                positions.end(e);
                changed.notify_all();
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
                if (auto it = pnls.find(p.req_id); it != pnls.end()) deliver(it->second.tx, p.pnl);
            },
            [&](OtherMessage&) {},
        },
        msg);
}

void Core::route_failure(const DecodeFailure& f) {
    std::lock_guard lock(mutex);
    TwsError err{TwsError::Kind::Protocol, fmt::format("unreadable reply (message {}): {}", f.msg_id, f.message), 0};
    // Symbol searches and contract details report the unreadable reply;
    // the other streams just end.
    auto end = [&](auto& table) {
        if (!f.id) return;
        auto it = table.find(*f.id);
        if (it == table.end()) return;
        deliver(it->second.tx, err);
        it->second.tx.reset();
    };
    switch (f.msg_id) {
        case in::kOrderStatus:
            if (f.id) {
                auto [b, e] = cancels.equal_range(*f.id);
                for (auto it = b; it != e; ++it) it->second.second.send(CancelReply(err));
                cancels.erase(*f.id);
            }
            [[fallthrough]];
        case in::kOpenOrder:
        case in::kOpenOrderEnd: open_orders.fail(err); break;
        case in::kPosition:
        case in::kPositionEnd: positions.fail(err); break;
        case in::kContractData:
        case in::kContractDataEnd: end(details); break;
        case in::kSymbolSamples: end(searches); break;
        case in::kAccountSummary:
        case in::kAccountSummaryEnd: end(summaries); break;
        case in::kPnl: end(pnls); break;
        default: break;
    }
}

void release_route(Core& c, RouteKind kind, std::int32_t token, bool cancel_at_tws) {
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
        case RouteKind::SymbolSearch: drop(c.searches); break;
        case RouteKind::ContractDetails: drop(c.details); break;
        case RouteKind::Positions: {
            {
                std::lock_guard lock(c.mutex);
                if (!c.positions.release(token)) return;
            }
            // The cancel goes out before the slot is free, so the next
            // request follows it on the wire.
            if (cancel_at_tws) (void)c.send(encode_cancel_positions());
            std::lock_guard lock(c.mutex);
            c.positions.free_owner();
            c.changed.notify_all();
            break;
        }
        case RouteKind::OpenOrders: {
            std::lock_guard lock(c.mutex);
            if (!c.open_orders.release(token)) return;
            c.open_orders.free_owner();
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

}  // namespace velquor::tws::detail
