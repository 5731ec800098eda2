#pragma once
// The trading kinds of the DXtrade push channel: "ORDERS" (the orders of one
// account, completed where the server leaves fields out), "POSITIONS", and
// "MESSAGE", from which the trade-log entries of rejected orders are picked.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "velquor/model/records.hpp"

namespace velquor {

// Fills, in this order and only where the field is absent: account (from the
// envelope's account text when that is not empty), instrument (the first key
// of an `instruments` object), side (from the sign of quantity), tif (from
// timeInForce), issueTime (from createdTime) and transactionTime (from
// lastFillTime, else modifiedTime).
void complete_order(Order& order, std::string_view envelope_account);
void complete_orders(std::vector<Order>& orders, std::string_view envelope_account);

// "ORDERS": the completed orders, or nothing when the body is not an array
// of orders.
std::optional<std::vector<Order>> decode_orders_body(const nlohmann::json& body, std::string_view envelope_account);

// "POSITIONS": the positions as read, or nothing when the body is not an
// array of positions.
std::optional<std::vector<Position>> decode_positions_body(const nlohmann::json& body);

// One rejection picked from a "MESSAGE" body.
struct OrderRejectionWire {
    std::string order_key;  // "orderKey", else "orderCode", else empty
    std::string symbol;     // may be empty
    std::string reason;     // never empty

    bool operator==(const OrderRejectionWire&) const = default;
};

// The rejections of a "MESSAGE" body in message order (possibly none);
// writes one "[ws] ORDER REJECTED" line per rejection.
std::vector<OrderRejectionWire> decode_message_body(const nlohmann::json& body);

// "[ws] ORDER REJECTED: symbol={} reason={}" with the server's texts as they
// came; plain_line writes it in the log_text form, so a message can neither
// forge further lines nor send terminal control sequences.
std::string order_rejected_line(const OrderRejectionWire& rejection);

}  // namespace velquor
