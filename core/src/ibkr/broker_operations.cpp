// The Broker operations of IbkrBroker, apart from the account switch and
// disconnect (ibkr_broker.cpp) and the reference-data look-ups.
#include <algorithm>
#include <chrono>
#include <string_view>
#include <variant>

#include <fmt/format.h>

#include "velquor/ibkr/ibkr_broker.hpp"
#include "velquor/ibkr/open_orders_fetch.hpp"
#include "velquor/ibkr/positions_fetch.hpp"
#include "velquor/ibkr/stock_contract.hpp"
#include "velquor/model/tws_convert.hpp"

namespace velquor {
namespace {

// An optional sign, then decimal digits only, within the 32-bit range.
std::optional<std::int32_t> parse_order_id(std::string_view text) {
    // "-2147483648" is accepted because the loop allows a magnitude of 2147483648 before the sign
    // is applied, while "2147483648" fails the final check. A longer number stops early, so value
    // never overflows. "", "+" and "12a" give nothing.
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty()) return std::nullopt;
    std::int64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
        if (value > 2147483648LL) return std::nullopt;
    }
    if (negative) value = -value;
    if (value > 2147483647LL) return std::nullopt;
    return static_cast<std::int32_t>(value);
}

// Both spellings of a finished cancel count.
bool is_cancelled(const std::string& status) { return status == "Cancelled" || status == "ApiCancelled"; }

// Warnings and notes that leave a cancel under way.
bool is_note(int code) { return (code >= 2100 && code < 2200) || code == 399; }

// The notice code taken as proof that the cancel went through.
constexpr int kOrderCancelled = 202;

}  // namespace

Result<std::string> IbkrBroker::place_order(const std::string& symbol, const std::string& side,
                                            const std::string& order_type, double quantity,
                                            std::optional<double> limit_price, std::optional<double>,
                                            const std::string& tif, const OptText&, const OptText&) {
    tws::Contract contract = stock_contract(symbol);
    tws::Order order;
    // Anything but the two words is refused: selling by default could open a
    // short position the trader never asked for.
    if (side == "BUY")
        order.action = tws::Action::Buy;
    else if (side == "SELL")
        order.action = tws::Action::Sell;
    else
        return unexpected(BrokerError::config(fmt::format("Unsupported side: {}", side)));
    // Only MARKET and LIMIT are known; a limit price given with MARKET is not used.
    if (order_type == "MARKET") {
        order.order_type = "MKT";
    } else if (order_type == "LIMIT") {
        if (!limit_price) return unexpected(BrokerError::config("Limit price required for LIMIT orders"));
        order.order_type = "LMT";
        order.limit_price = limit_price;
    } else {
        return unexpected(BrokerError::config(fmt::format("Unsupported order type: {}", order_type)));
    }
    order.total_quantity = quantity;
    // Any time in force other than GTC or IOC, unknown ones included, becomes DAY.
    if (tif == "GTC")
        order.tif = tws::TimeInForce::GoodTillCancelled;
    else if (tif == "IOC")
        order.tif = tws::TimeInForce::ImmediateOrCancel;
    else
        order.tif = tws::TimeInForce::Day;
    // The order goes to the selected account; the unnamed arguments are not used.
    order.account = selected_account();

    // A missing client ends the call with the client's own error before any id is taken.
    auto client = ib_client();
    if (!client) return unexpected(client.error());
    // The id comes from the client and also serves as the chain id and the number in the success
    // text.
    const std::int32_t id = (*client)->next_order_id();
    order.order_id = id;

    // Kept before the send: a refusal can come back at once.
    Order placed;
    placed.account = order.account;
    placed.orderId = int_to_text(id);
    placed.orderChainId = placed.orderId;
    placed.instrument = symbol;
    placed.side = side;
    placed.type = order_type;
    placed.quantity = quantity;
    placed.limitPrice = order.limit_price;
    // The stored time in force follows the same rule: GTC, IOC or DAY.
    placed.tif = tif == "GTC" || tif == "IOC" ? tif : "DAY";
    placed.timeInForce = placed.tif;
    remember_placed(id, std::move(placed));

    if (auto sent = (*client)->place_order(id, contract, order); !sent)
        return unexpected(BrokerError::config(fmt::format("Failed to place order: {}", sent.error().display())));
    // Success means only that the order was sent.
    return fmt::format("Order {} submitted", id);
}

Result<std::string> IbkrBroker::cancel_order(const std::string&, const std::string& order_id) {
    // Ids outside the 32-bit range, or with characters other than a sign and digits, are refused
    // before any request.
    auto id = parse_order_id(order_id);
    if (!id) return unexpected(BrokerError::config(fmt::format("Invalid order ID: {}", order_id)));
    auto client = ib_client();
    if (!client) return unexpected(client.error());
    auto replies = (*client)->cancel_order(*id);
    if (!replies)
        return unexpected(BrokerError::config(fmt::format("Failed to cancel order: {}", replies.error().display())));

    // Only a cancel that happened is reported as one, and the UI thread
    // waits at most cancel_timeout. The request went out: without an answer
    // TWS may still carry it out, so the caller holds the order's row as for
    // any answer it could not read.
    const auto deadline = std::chrono::steady_clock::now() + timings_.cancel_timeout;
    // unconfirmed wraps the reason in an Io error marked as an unknown outcome.
    const std::string done = fmt::format("Order {} cancelled", *id);
    const auto unconfirmed = [&](std::string_view why) {
        const std::string text = fmt::format("cancel of order {} not confirmed: {}", *id, why);
        return unexpected(BrokerError::unknown_outcome(BrokerError::io(text)));
    };
    for (;;) {
        // The wait shrinks on each turn and never goes below zero, so once the deadline passes
        // each poll waits zero.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        auto reply = replies->next_for(std::max(left, std::chrono::milliseconds(0)));
        if (!reply) {
            // ended() tells a closed reply stream apart from a plain time-out in the message.
            if (replies->ended()) return unconfirmed("the connection to TWS was lost");
            return unconfirmed("no answer from TWS");
        }
        if (auto* status = std::get_if<tws::OrderStatus>(&*reply)) {
            if (is_cancelled(status->status)) return done;
            // A Filled status means the cancel came too late, and it is reported as a plain error
            // rather than an unknown outcome.
            if (status->status == "Filled")
                return unexpected(BrokerError::config(fmt::format("Order {} was filled before it could be cancelled", *id)));
            continue;  // pending cancel and the like
        }
        if (auto* notice = std::get_if<tws::Notice>(&*reply)) {
            // Code 202 confirms the cancel, codes 2100 to 2199 and 399 are passed over, and any
            // other notice is a definite refusal carrying its message.
            if (notice->code == kOrderCancelled) return done;
            if (is_note(notice->code)) continue;
            return unexpected(BrokerError::config(notice->message));
        }
        // Whatever remains is taken as a TwsError, whose text goes into the unknown-outcome error.
        return unconfirmed(std::get<tws::TwsError>(*reply).display());
    }
}

Result<std::string> IbkrBroker::close_position(const std::string&, const std::string& symbol) {
    // Always refused here; closing goes through close_symbol_position.
    return unexpected(BrokerError::config(fmt::format("Use close_symbol_position for {} instead", symbol)));
}

// Subscriptions succeed without doing anything.
Result<void> IbkrBroker::subscribe_quotes(const std::vector<std::string>&) { return {}; }
Result<void> IbkrBroker::subscribe_depth(const std::vector<std::string>&, const std::vector<std::string>&) { return {}; }
Result<void> IbkrBroker::subscribe_time_and_sales(const std::vector<std::string>&, const std::vector<std::string>&) {
    return {};
}

// Positions are fetched for the selected account only, waiting at most list_timeout.
Result<FetchedList<Position>> IbkrBroker::fetch_positions() {
    auto client = ib_client();
    if (!client) return unexpected(client.error());
    const std::string account = selected_account();
    auto positions = ib_positions(**client, account, timings_.list_timeout);
    if (!positions)
        return unexpected(BrokerError::config(fmt::format("Failed to fetch positions: {}", positions.error())));
    return std::move(*positions);
}

Result<FetchedList<Order>> IbkrBroker::fetch_orders() {
    auto client = ib_client();
    if (!client) return unexpected(client.error());
    auto orders = fetch_open_orders(**client, timings_.list_timeout);
    if (!orders) return unexpected(BrokerError::config(fmt::format("Failed to fetch open orders: {}", orders.error())));
    // All open orders are fetched, then only those of the selected account are kept.
    return orders_of_account(std::move(*orders), selected_account());
}

// Order history is not requested; the call succeeds doing nothing.
Result<void> IbkrBroker::request_order_history(std::int64_t, std::int64_t) { return {}; }

// All three short-locate calls fail with an Http error.
Result<void> IbkrBroker::issue_short_locate(const std::string&, std::int64_t) {
    return unexpected(BrokerError::http("Short locate not supported"));
}
Result<void> IbkrBroker::accept_short_locate(const std::string&) {
    return unexpected(BrokerError::http("Short locate not supported"));
}
Result<void> IbkrBroker::decline_short_locate(const std::string&) {
    return unexpected(BrokerError::http("Short locate not supported"));
}

}  // namespace velquor
