/*
 * Decodes the push bodies for orders, positions and messages. read_orders reads the orders, then
 * complete_order fills their empty fields from other fields they carry and from the envelope's
 * account. Message bodies are scanned for rejected trade-log entries; each one is logged as it is
 * found and returned as an OrderRejectionWire. The order and position decoders return nothing for
 * a body that does not fit, while decode_message_body returns an empty list instead.
 */
#include "velquor/dxtrade/push/order_messages.hpp"

#include "velquor/log.hpp"
#include "velquor/model/json_read.hpp"
#include "velquor/model/time_text.hpp"

namespace velquor {
namespace {

// The text of `key` in `object` when it is a string.
const std::string* string_member(const nlohmann::json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return nullptr;
    // The pointer refers into `object`, so it stays valid only while that JSON value lives
    // unchanged.
    return &it->get_ref<const std::string&>();
}

}  // namespace

// Fills only fields that are still empty and never overwrites what the order carried. For example,
// an order with quantity -100 and no side gets SELL; quantity 0 gets BUY.
void complete_order(Order& o, std::string_view envelope_account) {
    if (!o.account && !envelope_account.empty()) o.account = std::string(envelope_account);
    // With several instrument keys, the smallest in byte order becomes the instrument.
    if (!o.instrument && o.instruments && o.instruments->is_object() && !o.instruments->empty())
        o.instrument = o.instruments->begin().key();  // keys are held in byte order
    if (!o.side && o.quantity) o.side = *o.quantity >= 0.0 ? "BUY" : "SELL";
    if (!o.tif) o.tif = o.timeInForce;
    // The epoch-millisecond times are formatted as text. The transaction time prefers lastFillTime
    // over modifiedTime, and stays empty when both are missing.
    if (!o.issueTime && o.createdTime) o.issueTime = format_epoch_ms(*o.createdTime);
    if (!o.transactionTime) {
        if (o.lastFillTime) o.transactionTime = format_epoch_ms(*o.lastFillTime);
        else if (o.modifiedTime) o.transactionTime = format_epoch_ms(*o.modifiedTime);
    }
}

void complete_orders(std::vector<Order>& orders, std::string_view envelope_account) {
    for (Order& o : orders) complete_order(o, envelope_account);
}

std::optional<std::vector<Order>> decode_orders_body(const nlohmann::json& body, std::string_view envelope_account) {
    // Non-arrays are refused here, before read_orders sees them.
    if (!body.is_array()) return std::nullopt;
    auto orders = read_orders(body);
    if (!orders) return std::nullopt;
    complete_orders(*orders, envelope_account);
    return std::move(*orders);
}

std::optional<std::vector<Position>> decode_positions_body(const nlohmann::json& body) {
    auto positions = positions_from_value(body);  // fails for anything but an array
    if (!positions) return std::nullopt;
    return std::move(*positions);
}

// Keeps only entries whose messageCategory is TRADE_LOG and whose parametersTO holds orderStatus
// REJECTED and a non-empty rejectReason. Every other entry, non-objects included, is skipped
// without error.
std::vector<OrderRejectionWire> decode_message_body(const nlohmann::json& body) {
    std::vector<OrderRejectionWire> out;
    if (!body.is_array()) return out;
    for (const nlohmann::json& entry : body) {
        const std::string* category = string_member(entry, "messageCategory");
        if (!category || *category != "TRADE_LOG") continue;
        const auto params_it = entry.find("parametersTO");
        if (params_it == entry.end()) continue;
        const nlohmann::json& params = *params_it;
        const std::string* status = string_member(params, "orderStatus");
        if (!status || *status != "REJECTED") continue;
        const std::string* reason = string_member(params, "rejectReason");
        if (!reason || reason->empty()) continue;
        OrderRejectionWire r;
        r.reason = *reason;
        if (const std::string* symbol = string_member(params, "symbol")) r.symbol = *symbol;
        // orderKey is preferred and orderCode is the fallback. With neither, the key stays empty.
        if (const std::string* key = string_member(params, "orderKey")) r.order_key = *key;
        else if (const std::string* code = string_member(params, "orderCode")) r.order_key = *code;
        // The log line is written while decoding, so each rejection found writes one line, even
        // before any event is built from it.
        plain_line(order_rejected_line(r));
        out.push_back(std::move(r));
    }
    return out;
}

std::string order_rejected_line(const OrderRejectionWire& rejection) {
    return "[ws] ORDER REJECTED: symbol=" + rejection.symbol + " reason=" + rejection.reason;
}

}  // namespace velquor
