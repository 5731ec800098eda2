// The client's requests: each registers its reply route, then sends.
#include <algorithm>
#include <functional>

#include <fmt/format.h>

#include "core.hpp"

namespace velquor::tws {

using detail::Core;
using detail::ListSlot;
using detail::RouteKind;

namespace {

// Registers a route for a request id and sends the request; the route is
// dropped again when the request does not go out.
template <class T, class Table>
TwsResult<Subscription<T>> open_request(const std::shared_ptr<Core>& core, Table Core::*table, RouteKind kind,
                                        const std::function<std::string(std::int32_t)>& encode) {
    // The channel pair is made before locking, so only the closed check, the id draw and the route
    // insert happen under the mutex.
    auto& c = *core;
    auto [tx, rx] = make_channel<T>();
    std::int32_t id;
    {
        std::lock_guard lock(c.mutex);
        // Checked under the same mutex that close_all takes to set closed. A route inserted here
        // is therefore either refused or present when close_all resets every route's sender.
        if (c.closed) return unexpected(c.not_connected_locked());
        // Ids start at kFirstRequestId and wrap back to it after 2^30 draws. For example, next_req
        // 0 yields 1073741824 and then next_req becomes 1.
        id = c.request_id_locked();
        (c.*table)[id].tx.emplace(std::move(tx));
    }
    Subscription<T> sub(std::move(rx), core, kind, id);
    // The payload is encoded only now, with the drawn id. The route already exists, so a reply the
    // reader gets right after the write finds it. On a failed send, the route is released and the
    // write error is returned.
    if (auto r = c.send(encode(id)); !r) {
        detail::release_route(c, kind, id, false);
        return unexpected(r.error());
    }
    return sub;
}

// Waits, at most request_timeout, for the list slot to be free, takes it and
// sends the request; the slot is let go again when the request does not go out.
template <class T>
TwsResult<Subscription<T>> open_list(const std::shared_ptr<Core>& core, ListSlot<T> Core::*member, RouteKind kind,
                                     std::string_view what, const std::string& payload) {
    auto& c = *core;
    auto& slot = c.*member;
    auto [tx, rx] = make_channel<T>();
    std::int32_t token;
    {
        std::unique_lock lock(c.mutex);
        // wait_for with a predicate returns the predicate's final value and wakes on each notify
        // of `changed`. Closed is tested first below, so a closed connection reports not connected
        // even when the slot happens to be free.
        bool free = c.changed.wait_for(lock, c.timings.request_timeout, [&] { return c.closed || slot.free(); });
        if (c.closed) return unexpected(c.not_connected_locked());
        // An end marker that never came stops holding the slot after the
        // wait; the slot still skips it should it come after all.
        if (!free) free = slot.give_up_draining();
        if (!free)
            return unexpected(TwsError{TwsError::Kind::Timeout,
                                       fmt::format("an earlier {} request still runs after {} ms", what,
                                                   c.timings.request_timeout.count()),
                                       0});
        // The owner is a token from next_token, the same counter order_updates and cancel_order
        // use, because these replies carry no request id to match.
        token = c.next_token++;
        // take records whether an old end marker was still owed when this request went out.
        slot.take(token, std::move(tx));
    }
    Subscription<T> sub(std::move(rx), core, kind, token);
    // The payload was encoded by the caller before the wait, so only the send can fail here. On
    // failure, the slot is handed back through release_route.
    if (auto r = c.send(payload); !r) {
        detail::release_route(c, kind, token, false);
        return unexpected(r.error());
    }
    return sub;
}

}  // namespace

TwsResult<std::vector<std::string>> TwsClient::managed_accounts() {
    auto& c = *core_;
    std::uint64_t seen;
    {
        std::lock_guard lock(c.mutex);
        if (c.closed) return unexpected(c.not_connected_locked());
        // The counter is snapshotted before sending, so only a ManagedAccounts update counted
        // after this point satisfies the wait, whatever request caused it.
        seen = c.accounts_seen;
    }
    if (auto r = c.send(encode_req_managed_accounts()); !r) return unexpected(r.error());
    std::unique_lock lock(c.mutex);
    c.changed.wait_for(lock, c.timings.request_timeout, [&] { return c.closed || c.accounts_seen != seen; });
    // Tested before closed, so accounts that arrived just before a close are still returned rather
    // than an error.
    if (c.accounts_seen != seen) return c.accounts;
    if (c.closed) return unexpected(c.not_connected_locked());
    return unexpected(TwsError{TwsError::Kind::Timeout,
                               fmt::format("TWS did not send the managed accounts within {} ms",
                                           c.timings.request_timeout.count()),
                               0});
}

TwsResult<Subscription<AccountSummaryItem>> TwsClient::account_summary(std::string_view group,
                                                                       std::string_view tags) {
    // Both texts are validated before any request id is drawn. The lambda captures them by
    // reference, which holds because open_request calls it before returning.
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
    // The probe above encoded the same arguments with id 0 and succeeded, so this dereference
    // relies on the id not changing the outcome.
    return open_request<PnlItem>(core_, &Core::pnls, RouteKind::Pnl, [&](std::int32_t id) {
        return *encode_req_pnl(id, account, model_code, core_->server_version);
    });
}

// Same pattern as pnl: a probe encoding with id 0 rejects the pattern or the server version before
// a route is registered.
TwsResult<Subscription<SymbolSearchItem>> TwsClient::matching_symbols(std::string_view pattern) {
    if (auto probe = encode_req_matching_symbols(0, pattern, core_->server_version); !probe)
        return unexpected(probe.error());
    return open_request<SymbolSearchItem>(core_, &Core::searches, RouteKind::SymbolSearch, [&](std::int32_t id) {
        return *encode_req_matching_symbols(id, pattern, core_->server_version);
    });
}

TwsResult<std::vector<ContractDetails>> TwsClient::contract_details(const Contract& contract) {
    if (auto probe = encode_req_contract_details(0, contract, core_->server_version); !probe)
        return unexpected(probe.error());
    auto sub = open_request<detail::ContractDetailsItem>(
        core_, &Core::details, RouteKind::ContractDetails,
        [&](std::int32_t id) { return *encode_req_contract_details(id, contract, core_->server_version); });
    if (!sub) return unexpected(sub.error());
    std::vector<ContractDetails> out;
    // One deadline covers the whole reply. With a 5000 ms request_timeout, every item together
    // must arrive within 5000 ms, not 5000 ms each.
    const auto deadline = std::chrono::steady_clock::now() + core_->timings.request_timeout;
    for (;;) {
        auto item = sub->next_until(deadline);
        if (!item) {
            // An empty result with the stream ended means the sender was reset, for example by
            // close_all, and leads to the Closed error below. Otherwise the deadline passed.
            if (sub->ended()) break;
            return unexpected(TwsError{TwsError::Kind::Timeout,
                                       fmt::format("TWS did not finish the contract details within {} ms",
                                                   core_->timings.request_timeout.count()),
                                       0});
        }
        // The item is one of four alternatives: a record, the end marker, a server notice, or a
        // TwsError.
        if (auto* d = std::get_if<ContractDetails>(&*item)) {
            out.push_back(std::move(*d));
        } else if (std::holds_alternative<ContractDetailsEnd>(*item)) {
            return out;
        } else if (auto* n = std::get_if<Notice>(&*item)) {
            // A notice on this route ends the request as a Server error carrying the notice's
            // code.
            return unexpected(TwsError{TwsError::Kind::Server, detail::tws_error_text(*n), n->code});
        } else {
            return unexpected(std::get<TwsError>(std::move(*item)));
        }
    }
    // Reached only through the break, when the stream ended without an end marker.
    return unexpected(TwsError{TwsError::Kind::Closed, "connection to TWS closed before the contract details ended", 0});
}

TwsResult<Subscription<PositionItem>> TwsClient::positions() {
    return open_list(core_, &Core::positions, RouteKind::Positions, "positions", encode_req_positions());
}

TwsResult<Subscription<OpenOrdersItem>> TwsClient::all_open_orders() {
    return open_list(core_, &Core::open_orders, RouteKind::OpenOrders, "open-orders", encode_req_all_open_orders());
}

// No request goes out. The stream is only registered by token, so there is no failed send to roll
// back, and the whole body runs under the mutex.
TwsResult<Subscription<OrderUpdate>> TwsClient::order_updates() {
    auto& c = *core_;
    auto [tx, rx] = make_channel<OrderUpdate>();
    std::lock_guard lock(c.mutex);
    if (c.closed) return unexpected(c.not_connected_locked());
    auto token = c.next_token++;
    c.order_updates.emplace(token, std::move(tx));
    return Subscription<OrderUpdate>(std::move(rx), core_, RouteKind::OrderUpdates, token);
}

// No route is registered. The encoding can refuse the order for this server version before
// anything is written.
TwsResult<void> TwsClient::place_order(std::int32_t order_id, const Contract& contract, const Order& order) {
    auto payload = encode_place_order(order_id, contract, order, core_->server_version);
    if (!payload) return unexpected(payload.error());
    return core_->send(*payload);
}

TwsResult<Subscription<CancelReply>> TwsClient::cancel_order(std::int32_t order_id,
                                                            std::string_view manual_cancel_time) {
    auto& c = *core_;
    auto [tx, rx] = make_channel<CancelReply>();
    std::int32_t token;
    {
        std::lock_guard lock(c.mutex);
        if (c.closed) return unexpected(c.not_connected_locked());
        token = c.next_token++;
        // A multimap keyed by order id, so two cancels of the same order each get their own
        // stream. The token tells them apart when one is released.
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
