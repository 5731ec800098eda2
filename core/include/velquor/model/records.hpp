/*
 * Plain value structs with no behaviour beyond defaulted equality and Account::is_paper. Order
 * nests its OrderLeg list and Position nests an optional PositionKey. Account, PriceUpdate and
 * ShortLocateRequest mix in required fields with non-optional defaults, so those parts can never
 * be absent.
 */
#pragma once
// The broker-neutral records every part of the program passes around. Their
// vocabulary is DXtrade's JSON (field names are the JSON keys); orders and
// accounts from TWS are converted into them. Every optional field is either
// present or absent; a default-constructed record has all of them absent.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace velquor {

using OptText = std::optional<std::string>;
using OptF64 = std::optional<double>;
using OptI64 = std::optional<std::int64_t>;
using OptI32 = std::optional<std::int32_t>;
using OptBool = std::optional<bool>;
using OptJson = std::optional<nlohmann::json>;  // never holds null
using TextMap = std::map<std::string, std::string>;

// One leg of a multi-leg order; instances live only inside Order::legs here.
struct OrderLeg {
    OptText instrument;
    OptText positionEffect;
    OptF64 price;
    OptF64 legRatio;
    OptF64 quantity;
    OptF64 filledQuantity;
    OptF64 remainingQuantity;
    OptF64 averagePrice;

    // The defaulted comparison goes member by member, so an absent field never equals a present
    // one. A NaN price makes a record unequal even to itself, since NaN != NaN.
    bool operator==(const OrderLeg&) const = default;
};

struct Order {
    OptText account;
    OptText orderId;
    OptText orderCode;
    OptI64 version;
    OptText clientOrderId;
    OptText actionCode;
    OptI64 legCount;
    OptText type;
    OptText instrument;
    OptText status;
    OptBool finalStatus;
    OptText side;
    OptText tif;
    // Absent and present-but-empty are distinct under ==. A record without the legs key therefore
    // differs from one that carried an empty list.
    std::optional<std::vector<OrderLeg>> legs;
    OptText issueTime;
    OptText transactionTime;
    OptText orderChainId;
    OptF64 quantity;
    OptF64 limitPrice;
    OptF64 averagePrice;
    OptF64 filledQuantity;
    OptF64 remainingQuantity;
    OptText rejectReason;
    OptText timeInForce;
    // Kept as a generic JSON value rather than typed records, so equality compares the whole
    // nested value.
    OptJson instruments;
    OptI64 createdTime;
    OptI64 modifiedTime;
    OptI64 lastFillTime;

    bool operator==(const Order&) const = default;
};

struct PositionKey {
    OptText instrumentId;
    OptText positionCode;

    bool operator==(const PositionKey&) const = default;
};

struct Position {
    OptText uid;
    OptText accountId;
    // An absent key differs under == from a present key whose two fields are both absent.
    std::optional<PositionKey> positionKey;
    OptF64 quantity;
    OptF64 cost;
    OptF64 costBasis;
    OptF64 openCost;
    OptF64 marginRate;
    OptI64 time;
    OptI64 modifiedTime;
    OptText userLogin;
    OptJson takeProfit;
    OptJson stopLoss;
    OptText symbol;

    bool operator==(const Position&) const = default;
};

struct Instrument {
    OptText id;
    OptText symbol;
    OptText description;
    OptText type;
    OptText subtype;
    OptText currency;
    OptI32 currencyPrecision;
    OptI32 precision;
    OptF64 pipsSize;
    OptF64 quantityIncrement;
    OptI32 quantityPrecision;
    OptF64 priceIncrement;
    OptF64 lotSize;
    OptF64 multiplier;
    OptBool open;
    OptText tradingHours;
    // std::map orders its keys, so two maps with the same pairs compare equal whatever order they
    // were filled in.
    std::optional<TextMap> additionalFields;

    bool operator==(const Instrument&) const = default;
};

struct AccountMetrics {
    OptF64 availableFunds;
    OptF64 openPl;
    OptF64 equity;
    OptF64 initialMargin;
    OptF64 maintenanceMargin;
    OptF64 netLiquidation;
    OptF64 cashWithoutLoan;
    OptF64 stockBuyingPower;
    OptF64 settledFunds;
    OptF64 dayClosedPl;
    OptF64 dayNetPl;
    OptF64 dayOpenPl;

    bool operator==(const AccountMetrics&) const = default;
};

struct Account {
    // Required, unlike the other fields: a default-constructed Account has the empty text here
    // rather than an absent id.
    std::string id;
    OptText account_code;
    OptText cash_type;
    std::optional<std::vector<std::string>> trade_asset_types;
    OptText currency;
    OptBool paper_money;

    // Paper only when the flag is present and true.
    bool is_paper() const { return paper_money.value_or(false); }

    bool operator==(const Account&) const = default;
};

struct PriceUpdate {
    OptF64 bid;
    OptF64 ask;
    OptF64 last;
    OptI64 time;
    OptI64 volume;
    // A plain string, so an update with no symbol carries the empty text rather than an absent
    // one.
    std::string symbol;

    bool operator==(const PriceUpdate&) const = default;
};

// The numbers are written out explicitly. Pending (0) is also the default status of a new
// ShortLocateRequest.
enum class ShortLocateStatus : std::uint8_t { Pending = 0, Quoted = 1, Accepted = 2, Declined = 3, Expired = 4, Failed = 5 };

// "Pending", "Quoted", "Accepted", "Declined", "Expired", "Failed".
const char* short_locate_status_name(ShortLocateStatus s);

struct ShortLocateRequest {
    std::string id;
    std::string symbol;       // empty when unknown
    std::string destination;  // empty when unknown
    std::string created_at;   // text time
    OptText expires_at;
    // These numbers are not optional: a default request holds zero, which cannot be told apart
    // from a real zero.
    std::int64_t quantity = 0;
    double price = 0.0;
    double total_cost = 0.0;
    std::int64_t requested_quantity = 0;
    ShortLocateStatus status = ShortLocateStatus::Pending;

    bool operator==(const ShortLocateRequest&) const = default;
};

}  // namespace velquor
