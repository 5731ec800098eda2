/*
 * Decodes short-locate push bodies into ShortLocateRequest values: lists of orders, single update
 * records and lists of destinations. Order records use Strict fields, where a missing key keeps
 * its default and null fails, plus a required orderId. Update records treat every field as
 * optional. Each shape has its own status mapping and converter. Both converters take a `now`
 * text, as made by short_locate_now_text, for records that carry no creation time.
 */
#include "velquor/dxtrade/push/short_locate_messages.hpp"

#include <chrono>
#include <utility>

#include "velquor/model/time_text.hpp"
#include "wire_kinds.hpp"

namespace velquor {
namespace {

using json_fields::FieldDesc;
using json_fields::RecordDesc;
using json_fields::field;
namespace k = json_kind;
using SO = ShortLocateOrderWire;
using SU = ShortLocateUpdateBody;

// Only orderId must occur. A missing count, price or time reads as 0, which the converters take as
// "not given".
constexpr FieldDesc kOrderWireFields[] = {
    field<k::Required<k::Integer>, &SO::orderId>("orderId"),
    field<k::Strict<k::Text>, &SO::accountId>("accountId"),
    field<k::Strict<k::Text>, &SO::accountCode>("accountCode"),
    field<k::Strict<k::Integer>, &SO::createdTime>("createdTime"),
    field<k::Strict<k::Text>, &SO::state>("state"),
    field<k::Strict<k::Text>, &SO::symbol>("symbol"),
    field<k::Strict<k::Integer>, &SO::requestedQuantity>("requestedQuantity"),
    field<k::Strict<k::Integer>, &SO::offerQuantity>("offerQuantity"),
    field<k::Strict<k::Integer>, &SO::filledQuantity>("filledQuantity"),
    field<k::Strict<k::Number>, &SO::offerPrice>("offerPrice"),
    field<k::Strict<k::Number>, &SO::fillPrice>("fillPrice"),
    field<k::Strict<k::Number>, &SO::totalPrice>("totalPrice"),
    field<k::Strict<k::Text>, &SO::provider>("provider"),
    field<k::Strict<k::Integer>, &SO::expiresIn>("expiresIn"),
    field<k::Text, &SO::rejectReason>("rejectReason"),
};

constexpr FieldDesc kUpdateBodyFields[] = {
    field<k::Text, &SU::id>("id"),
    field<k::Text, &SU::requestId>("requestId"),
    field<k::Text, &SU::symbol>("symbol"),
    field<k::Integer, &SU::requestedQuantity>("requestedQuantity"),
    field<k::Integer, &SU::quantity>("quantity"),
    field<k::Text, &SU::destination>("destination"),
    field<k::Text, &SU::status>("status"),
    field<k::Integer, &SU::availableQuantity>("availableQuantity"),
    field<k::Number, &SU::rate>("rate"),
    field<k::Number, &SU::ratePerShare>("ratePerShare"),
    field<k::Number, &SU::totalCost>("totalCost"),
    field<k::Text, &SU::expiresAt>("expiresAt"),
    field<k::Integer, &SU::expirationTime>("expirationTime"),
    field<k::Integer, &SU::createdTime>("createdTime"),
    field<k::Text, &SU::message>("message"),
};

// Wraps the single list so the generic record reader can take the destinations body.
struct DestinationsBody {
    std::vector<std::string> destinationCodes;
};

constexpr FieldDesc kDestinationsFields[] = {
    field<k::Strict<k::ListOfText>, &DestinationsBody::destinationCodes>("destinationCodes"),
};

const RecordDesc& json_record_desc(const DestinationsBody*) {
    static constexpr RecordDesc d{"struct ShortLocateDestinationsBody", kDestinationsFields};
    return d;
}

}  // namespace

const RecordDesc& json_record_desc(const ShortLocateOrderWire*) {
    static constexpr RecordDesc d{"struct ShortLocateOrderWire", kOrderWireFields};
    return d;
}
const RecordDesc& json_record_desc(const ShortLocateUpdateBody*) {
    static constexpr RecordDesc d{"struct ShortLocateUpdateBody", kUpdateBodyFields};
    return d;
}

// Exact, case-sensitive matches. Any unknown or empty status counts as Pending.
ShortLocateStatus short_locate_update_status(std::string_view s) {
    using S = ShortLocateStatus;
    if (s == "PENDING" || s == "SUBMITTED" || s == "PROCESSING") return S::Pending;
    if (s == "QUOTED" || s == "OFFER" || s == "AVAILABLE") return S::Quoted;
    if (s == "ACCEPTED" || s == "FILLED" || s == "CONFIRMED") return S::Accepted;
    if (s == "DECLINED" || s == "REJECTED_BY_USER") return S::Declined;
    if (s == "EXPIRED" || s == "TIMEOUT") return S::Expired;
    if (s == "FAILED" || s == "REJECTED" || s == "ERROR") return S::Failed;
    return S::Pending;
}

ShortLocateStatus short_locate_order_status(std::string_view s) {
    using S = ShortLocateStatus;
    if (s == "LOCATE_OFFER_RECEIVED") return S::Quoted;
    if (s == "LOCATE_OFFER_ACCEPTED" || s == "LOCATE_FILLED") return S::Accepted;
    if (s == "EXPIRED") return S::Expired;
    if (s == "REJECTED") return S::Failed;
    return S::Pending;  // "PRICE_INQUIRED" and every other text
}

// The current system time, truncated to whole milliseconds and formatted with format_epoch_ms.
std::string short_locate_now_text() {
    const auto now = std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now());
    return format_epoch_ms(now.time_since_epoch().count());
}

// orderId becomes decimal text. A createdTime of zero or less falls back to `now`.
ShortLocateRequest short_locate_from_order(const ShortLocateOrderWire& o, const std::string& now) {
    ShortLocateRequest r;
    r.id = std::to_string(o.orderId);
    r.symbol = o.symbol;
    r.destination = o.provider;
    r.requested_quantity = o.requestedQuantity;
    r.status = short_locate_order_status(o.state);
    r.created_at = o.createdTime > 0 ? format_epoch_ms(o.createdTime) : now;
    // Offer fields are filled only when offerQuantity > 0, and otherwise keep their defaults. An
    // expiresIn of zero or less gives an empty expiry.
    if (o.offerQuantity > 0) {
        r.quantity = o.offerQuantity;
        r.price = o.offerPrice;
        r.total_cost = o.totalPrice;
        r.expires_at = o.expiresIn > 0 ? format_epoch_ms(o.expiresIn) : std::string();
    }
    return r;
}

// The id comes from id, else from requestId. A record with neither yields nullopt.
std::optional<ShortLocateRequest> short_locate_from_update(const ShortLocateUpdateBody& u, const std::string& now) {
    ShortLocateRequest r;
    if (u.id) r.id = *u.id;
    else if (u.requestId) r.id = *u.requestId;
    else return std::nullopt;
    r.symbol = u.symbol.value_or("");
    r.destination = u.destination.value_or("");
    // requestedQuantity is preferred, then quantity, then 0.
    r.requested_quantity = u.requestedQuantity ? *u.requestedQuantity : u.quantity.value_or(0);
    r.status = u.status ? short_locate_update_status(*u.status) : ShortLocateStatus::Pending;
    // The offer part is filled when any of availableQuantity, rate or ratePerShare is present, and
    // ratePerShare wins over rate. For example, with requested 100, rate 0.05 and no totalCost,
    // quantity is 100, price is 0.05 and total_cost is 5.0.
    if (u.availableQuantity || u.rate || u.ratePerShare) {
        r.quantity = u.availableQuantity.value_or(r.requested_quantity);
        r.price = u.ratePerShare ? *u.ratePerShare : u.rate.value_or(0.0);
        r.total_cost = u.totalCost ? *u.totalCost : static_cast<double>(r.quantity) * r.price;
        // Text expiresAt wins over millisecond expirationTime. With neither, the expiry is empty.
        if (u.expiresAt) r.expires_at = *u.expiresAt;
        else if (u.expirationTime) r.expires_at = format_epoch_ms(*u.expirationTime);
        else r.expires_at = std::string();
    }
    r.created_at = u.createdTime ? format_epoch_ms(*u.createdTime) : now;
    return r;
}

std::optional<std::vector<std::string>> decode_short_locate_destinations_body(const nlohmann::json& body) {
    auto read = record_from_value<DestinationsBody>(body);  // object or array, nothing else
    if (!read) return std::nullopt;
    return std::move(read->destinationCodes);
}

// Gives nullopt only if the list fails to read. Every order read is converted and none is dropped.
std::optional<std::vector<ShortLocateRequest>> decode_short_locate_orders_body(const nlohmann::json& body,
                                                                             const std::string& now) {
    auto orders = list_from_value<ShortLocateOrderWire>(body);
    if (!orders) return std::nullopt;
    std::vector<ShortLocateRequest> out;
    out.reserve(orders->size());
    for (const ShortLocateOrderWire& o : *orders) out.push_back(short_locate_from_order(o, now));
    return out;
}

// Gives nullopt when the record fails to read or has neither id nor requestId.
std::optional<ShortLocateRequest> decode_short_locate_update_body(const nlohmann::json& body,
                                                                  const std::string& now) {
    auto update = record_from_value<ShortLocateUpdateBody>(body);
    if (!update) return std::nullopt;
    return short_locate_from_update(*update, now);
}

}  // namespace velquor
