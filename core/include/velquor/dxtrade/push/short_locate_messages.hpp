#pragma once
// The short-locate kinds of the DXtrade push channel:
// "SHORT_LOCATE_DESTINATIONS", "SHORT_LOCATE_ORDER" (the server's order
// form) and the four update kinds "SHORT_LOCATE_UPDATE", "_QUOTE", "_STATUS"
// and "_REQUEST" (one update form). Both forms become ShortLocateRequests.
//
// A request holds an offer when the server made one: then `expires_at` is
// present (possibly the empty text) and quantity, price and total_cost are
// the offer's available quantity, rate per share and total cost. Without an
// offer `expires_at` is absent and the three are 0.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "velquor/model/json_fields.hpp"
#include "velquor/model/records.hpp"

namespace velquor {

// One element of a "SHORT_LOCATE_ORDER" body. Null fails every field but
// rejectReason; missing keys give the defaults below.
struct ShortLocateOrderWire {
    std::int64_t orderId = 0;  // required
    std::string accountId;
    std::string accountCode;
    std::int64_t createdTime = 0;  // epoch ms
    std::string state;
    std::string symbol;
    std::int64_t requestedQuantity = 0;
    std::int64_t offerQuantity = 0;
    std::int64_t filledQuantity = 0;
    double offerPrice = 0.0;
    double fillPrice = 0.0;
    double totalPrice = 0.0;
    std::string provider;
    std::int64_t expiresIn = 0;  // an instant in epoch ms, not a duration
    OptText rejectReason;

    bool operator==(const ShortLocateOrderWire&) const = default;
};

// The body of the four update kinds; null and a missing key are alike.
struct ShortLocateUpdateBody {
    OptText id;
    OptText requestId;
    OptText symbol;
    OptI64 requestedQuantity;
    OptI64 quantity;
    OptText destination;
    OptText status;
    OptI64 availableQuantity;
    OptF64 rate;
    OptF64 ratePerShare;
    OptF64 totalCost;
    OptText expiresAt;
    OptI64 expirationTime;  // epoch ms
    OptI64 createdTime;     // epoch ms
    OptText message;

    bool operator==(const ShortLocateUpdateBody&) const = default;
};

const json_fields::RecordDesc& json_record_desc(const ShortLocateOrderWire*);
const json_fields::RecordDesc& json_record_desc(const ShortLocateUpdateBody*);

// Exact, case-sensitive lookups; unknown texts give Pending.
ShortLocateStatus short_locate_update_status(std::string_view status);
ShortLocateStatus short_locate_order_status(std::string_view state);

// The current UTC time as "%Y-%m-%dT%H:%M:%SZ".
std::string short_locate_now_text();

// `now` is the text of the current time, for requests the server did not date.
ShortLocateRequest short_locate_from_order(const ShortLocateOrderWire& order, const std::string& now);
// Nothing when the update has neither id nor requestId.
std::optional<ShortLocateRequest> short_locate_from_update(const ShortLocateUpdateBody& update,
                                                           const std::string& now);

// The codes in the server's order, or nothing when the body does not read.
std::optional<std::vector<std::string>> decode_short_locate_destinations_body(const nlohmann::json& body);
std::optional<std::vector<ShortLocateRequest>> decode_short_locate_orders_body(const nlohmann::json& body,
                                                                             const std::string& now);
std::optional<ShortLocateRequest> decode_short_locate_update_body(const nlohmann::json& body,
                                                                  const std::string& now);

}  // namespace velquor
