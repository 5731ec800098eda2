/*
 * Reads TWS's whole open-order list once and pairs each open order with its latest status.
 * read_open_order_list collects replies into a Snapshot until the end marker, an error or the
 * deadline. fetch_open_orders then raises the client's next order id to the largest id seen, even
 * when the read failed, and logs any failure. orders_of_account narrows the result to one account.
 */
#include "velquor/ibkr/open_orders_fetch.hpp"

#include <algorithm>
#include <map>
#include <variant>

#include <fmt/format.h>

#include "velquor/ibkr/ibkr_order.hpp"
#include "velquor/log.hpp"

namespace velquor {
namespace {

// The snapshot is kept by the caller so that ids seen before a failure still reach
// raise_next_order_id.
struct Snapshot {
    std::vector<tws::OpenOrder> opens;
    std::map<OrderKey, tws::OrderStatus> statuses;
    // This stays 0 when no reply carried an id.
    std::int32_t largest_id = 0;
};

Expected<std::vector<Order>, std::string> read_open_order_list(tws::TwsClient& client, Snapshot& snap,
                                                               std::chrono::milliseconds list_timeout) {
    auto sub = client.all_open_orders();
    if (!sub) return unexpected(sub.error().display());
    // Counted from the request: every order status of the account reaches
    // this list too, so a wait per reply would never run out.
    const auto deadline = std::chrono::steady_clock::now() + list_timeout;
    for (;;) {
        auto item = sub->next_until(deadline);
        if (!item) {
            if (sub->ended()) return unexpected(std::string("the open-orders list ended before its end marker"));
            return unexpected(fmt::format("TWS did not finish the open-orders list within {} ms", list_timeout.count()));
        }
        if (auto* err = std::get_if<tws::TwsError>(&*item)) return unexpected(err->display());
        if (auto* status = std::get_if<tws::OrderStatus>(&*item)) {
            snap.largest_id = std::max(snap.largest_id, status->order_id);
            // A later status with the same key replaces the earlier one; keying through order_key
            // lets orders with id 0 match by their perm id.
            snap.statuses[order_key(status->order_id, status->perm_id)] = std::move(*status);
            continue;
        }
        if (auto* open = std::get_if<tws::OpenOrder>(&*item)) {
            snap.largest_id = std::max(snap.largest_id, open->order_id);
            snap.opens.push_back(std::move(*open));
            continue;
        }
        // Any other reply type is taken as the end of the list.
        break;  // the end marker
    }
    std::vector<Order> orders;
    orders.reserve(snap.opens.size());
    for (const auto& open : snap.opens) {
        // An open order with no status received is converted with a null status.
        auto it = snap.statuses.find(order_key(open.order_id, open.order.perm_id));
        orders.push_back(ibkr_order(open, it == snap.statuses.end() ? nullptr : &it->second));
    }
    return orders;
}

}  // namespace

Expected<std::vector<Order>, std::string> fetch_open_orders(tws::TwsClient& client,
                                                            std::chrono::milliseconds list_timeout) {
    Snapshot snap;
    auto orders = read_open_order_list(client, snap, list_timeout);
    client.raise_next_order_id(snap.largest_id);
    if (!orders) plain_line(fmt::format("[ibkr] failed to fetch open orders: {}", orders.error()));
    return orders;
}

std::vector<Order> orders_of_account(std::vector<Order> orders, const std::string& account) {
    // With account "A", orders of "A", orders with an empty account and orders with none are kept,
    // while orders of "B" are dropped.
    std::erase_if(orders, [&](const Order& o) { return o.account && !o.account->empty() && *o.account != account; });
    return orders;
}

}  // namespace velquor
