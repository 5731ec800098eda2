/*
 * Writes the JSON bodies for placing an order and for closing a position by hand. Members are
 * added in sorted key order through one helper that puts commas between them. Numbers go through
 * the quantity and price formatters, so non-finite prices become null and whole quantities print
 * without a fraction.
 */
#include "velquor/dxtrade/order_bodies.hpp"

#include <charconv>
#include <cmath>

#include "velquor/model/json_text.hpp"
#include "velquor/number_text.hpp"
#include "velquor/whole_number.hpp"

namespace velquor {
namespace {

// NaN and the infinities have no JSON form, so they are written as null.
std::string price_json(double price) { return std::isfinite(price) ? json_float_text(price) : "null"; }

void member(std::string& out, std::string_view key, std::string_view json_value) {
    // A comma goes before every member but the first, which is found by the object still ending in
    // its opening brace. out must not be empty.
    if (out.back() != '{') out += ',';
    append_json_quoted(out, key);
    out += ':';
    out += json_value;
}

void text_member(std::string& out, std::string_view key, std::string_view text) { member(out, key, json_quoted(text)); }

}  // namespace

std::string order_quantity_json(std::string_view side, double quantity) {
    if (std::isnan(quantity)) return "null";
    // The sign follows the side alone: a SELL of 5 or of -5 gives -5, and any other side gives 5.
    double q = std::fabs(quantity);
    if (side == "SELL") q = -q;
    // Whole, finite, non-zero values print as integers, so 2.0 gives "2". Zero, fractions and
    // infinities go to price_json, where infinity becomes null.
    if (std::isfinite(q) && q != 0.0 && std::trunc(q) == q) return std::to_string(whole_number(q));
    return price_json(q);
}

std::optional<std::int64_t> parse_instrument_id(std::string_view text) {
    std::string_view digits = text;
    // One leading sign is allowed and the rest must be digits only, so "+12" and "-7" pass while
    // "1e3" and "" do not.
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    // from_chars takes a minus but not a plus, so a plus is dropped while a minus stays in the
    // parsed text.
    const std::string_view number = text.front() == '+' ? digits : text;
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    // Values beyond the int64 range fail here and yield no id.
    if (ec != std::errc{} || end != number.data() + number.size()) return std::nullopt;
    return value;
}

std::string place_order_body(const PlaceOrderArgs& args, std::string_view account_id,
                             const std::optional<std::string>& route, std::string_view request_id) {
    std::string leg = "{";
    if (args.instrument_id)
        if (auto id = parse_instrument_id(*args.instrument_id)) member(leg, "instrumentId", std::to_string(*id));
    text_member(leg, "positionEffect", args.position_effect.value_or("OPENING"));
    member(leg, "ratioQuantity", "1");
    text_member(leg, "symbol", args.symbol);
    leg += '}';

    // STOP_LIMIT counts as both a limit and a stop type, so it carries both prices when they are
    // given.
    const bool limit = args.order_type == "LIMIT" || args.order_type == "STOP_LIMIT";
    const bool stop = args.order_type == "STOP_MARKET" || args.order_type == "STOP_LIMIT";
    std::string out = "{";
    text_member(out, "accountId", account_id);
    // The route goes in as additionalParameters.DXBRO_ROUTING only when one is known.
    if (route) {
        std::string params = "{";
        text_member(params, "DXBRO_ROUTING", *route);
        params += '}';
        member(out, "additionalParameters", params);
    }
    member(out, "legs", "[" + leg + "]");
    if (limit && args.limit_price) member(out, "limitPrice", price_json(*args.limit_price));
    text_member(out, "orderSide", args.side);
    text_member(out, "orderType", args.order_type);
    member(out, "quantity", order_quantity_json(args.side, args.quantity));
    text_member(out, "requestId", request_id);
    if (stop && args.stop_price) member(out, "stopPrice", price_json(*args.stop_price));
    text_member(out, "timeInForce", args.time_in_force);
    out += '}';
    return out;
}

// accountId is left out of the position key when no account is given.
std::string close_position_body(const std::optional<std::string>& account_id, std::string_view position_code,
                                std::string_view symbol, std::string_view request_id) {
    std::string key = "{";
    if (account_id) text_member(key, "accountId", *account_id);
    text_member(key, "positionCode", position_code);
    text_member(key, "symbol", symbol);
    key += '}';
    std::string out = "{";
    member(out, "positionKey", key);
    text_member(out, "requestId", request_id);
    out += '}';
    return out;
}

}  // namespace velquor
