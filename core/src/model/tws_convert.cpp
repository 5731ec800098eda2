/*
 * Converts TWS open orders, status records and account ids into the model's Order and Account.
 * order_from_ib builds an Order from an open order and, when a status record is given, takes the
 * status text and fill figures from it. Status words go through map_ib_status, and unknown order
 * types and statuses pass through unchanged.
 */
#include "velquor/model/tws_convert.hpp"

namespace velquor {
namespace {

std::string order_type_text(const std::string& tws_type) {
    if (tws_type == "MKT") return "MARKET";
    if (tws_type == "LMT") return "LIMIT";
    if (tws_type == "STP") return "STOP";
    if (tws_type == "STP LMT") return "STOP_LIMIT";
    return tws_type;
}

const char* side_text(tws::Action action) { return action == tws::Action::Buy ? "BUY" : "SELL"; }

const char* tif_text(tws::TimeInForce tif) {
    switch (tif) {
        case tws::TimeInForce::GoodTillCancelled: return "GTC";
        case tws::TimeInForce::ImmediateOrCancel: return "IOC";
        case tws::TimeInForce::GoodTillDate: return "GTD";
        default: return "DAY";
    }
}

}  // namespace

// status may be null; the status text then comes from the open order's own state, and the fill
// fields are not set here.
Order order_from_ib(const tws::OpenOrder& open, const tws::OrderStatus* status) {
    Order o;
    o.account = open.order.account;
    o.orderId = int_to_text(open.order_id);
    o.type = order_type_text(open.order.order_type);
    o.instrument = display_to_text(open.contract.symbol);
    o.status = map_ib_status(status ? status->status : open.state.status);
    o.side = side_text(open.order.action);
    o.tif = tif_text(open.order.tif);
    // The order id also serves as the chain id, and tif fills timeInForce as well.
    o.orderChainId = o.orderId;
    o.quantity = open.order.total_quantity;
    o.limitPrice = open.order.limit_price;
    if (status) {
        // NaN compares false and stays absent too.
        if (status->average_fill_price > 0) o.averagePrice = status->average_fill_price;
        o.filledQuantity = status->filled;
        o.remainingQuantity = status->remaining;
    }
    o.timeInForce = o.tif;
    return o;
}

std::string map_ib_status(std::string_view status) {
    if (status == "ApiPending" || status == "PendingSubmit" || status == "PreSubmitted") return "PENDING";
    if (status == "Submitted") return "WORKING";
    if (status == "Filled") return "FILLED";
    if (status == "Cancelled" || status == "ApiCancelled") return "CANCELLED";
    if (status == "Inactive") return "REJECTED";
    return std::string(status);
}

Account account_from_ib_id(std::string_view id) {
    Account a;
    a.id = std::string(id);
    a.account_code = a.id;
    a.currency = "USD";
    // Ids starting with DU are marked as paper accounts; every account gets USD.
    a.paper_money = id.starts_with("DU");
    return a;
}

std::optional<double> summary_lookup(const AccountSummary& summary, std::string_view tag) {
    const auto it = summary.find(std::string(tag));
    if (it == summary.end()) return std::nullopt;
    return it->second;
}

std::string int_to_text(std::int32_t value) { return std::to_string(value); }

}  // namespace velquor
