#pragma once
// The JSON bodies of the order requests: compact, keys in ascending order.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "velquor/model/records.hpp"

namespace velquor {

struct PlaceOrderArgs {
    std::string symbol;
    std::string side;        // as given; "SELL" (exactly) makes the quantity negative
    std::string order_type;  // as given; decides which prices go out
    double quantity = 0;
    std::optional<double> limit_price;
    std::optional<double> stop_price;
    std::string time_in_force;
    OptText position_effect;  // absent: "OPENING"
    OptText instrument_id;    // sent only when it reads as a signed 64-bit integer
};

// accountId, additionalParameters (DXBRO_ROUTING, with a route only), legs
// (one leg: instrumentId, positionEffect, ratioQuantity 1, symbol),
// limitPrice (LIMIT, STOP_LIMIT), orderSide, orderType, quantity, requestId,
// stopPrice (STOP_MARKET, STOP_LIMIT), timeInForce. Prices always in
// floating-point form (150.0), null when not finite.
std::string place_order_body(const PlaceOrderArgs& args, std::string_view account_id,
                             const std::optional<std::string>& route, std::string_view request_id);

// The signed quantity: whole and non-zero as an integer (saturated to 64
// bits), otherwise as a float (0.0, -0.0 for a SELL), null when not a number.
std::string order_quantity_json(std::string_view side, double quantity);

// Optional "+" or "-", then digits only, within the signed 64-bit range.
std::optional<std::int64_t> parse_instrument_id(std::string_view text);

// {"positionKey":{"accountId":..,"positionCode":..,"symbol":..},"requestId":..};
// accountId left out when there is no current account.
std::string close_position_body(const std::optional<std::string>& account_id, std::string_view position_code,
                                std::string_view symbol, std::string_view request_id);

}  // namespace velquor
