/*
 * Describes, as constant tables, how each JSON key of the order, order leg, position, position
 * key, instrument and account-metrics records maps to a struct member and to the decoding kind
 * used for it. The tables are exposed through json_record_desc overloads that are picked by a
 * typed pointer argument. The many from_value, from_text and from_reader entry points are thin
 * wrappers that pass a record type, a list element type or a single kind to the generic
 * record_from_value, list_from_value, record_from_text, list_from_text and read_kind_from_reader
 * templates. Two helpers turn any JSON value into text: one works from an already parsed nlohmann
 * value, the other reads straight from a JsonReader.
 */
#include "velquor/model/json_read.hpp"

#include "velquor/model/json_text.hpp"
#include "velquor/number_text.hpp"

namespace velquor {
namespace {

using json_fields::FieldDesc;
using json_fields::RecordDesc;
using json_fields::field;
namespace k = json_kind;

// Each entry pairs a JSON key, a member pointer and the kind that decodes it. The key strings are
// written separately from the member names, so renaming a member does not change the key it reads.
constexpr FieldDesc kOrderLegFields[] = {
    field<k::Text, &OrderLeg::instrument>("instrument"),
    field<k::Text, &OrderLeg::positionEffect>("positionEffect"),
    field<k::LenientNumber, &OrderLeg::price>("price"),
    field<k::LenientNumber, &OrderLeg::legRatio>("legRatio"),
    field<k::LenientNumber, &OrderLeg::quantity>("quantity"),
    field<k::LenientNumber, &OrderLeg::filledQuantity>("filledQuantity"),
    field<k::LenientNumber, &OrderLeg::remainingQuantity>("remainingQuantity"),
    field<k::LenientNumber, &OrderLeg::averagePrice>("averagePrice"),
};

// The legs entry nests through ListOf<OrderLeg>, which ties it to the OrderLeg table above. The
// instruments entry is kept as RawJson rather than decoded. The orderId and orderChainId entries
// use LenientText, while the other text fields use Text.
constexpr FieldDesc kOrderFields[] = {
    field<k::Text, &Order::account>("account"),
    field<k::LenientText, &Order::orderId>("orderId"),
    field<k::Text, &Order::orderCode>("orderCode"),
    field<k::Integer, &Order::version>("version"),
    field<k::Text, &Order::clientOrderId>("clientOrderId"),
    field<k::Text, &Order::actionCode>("actionCode"),
    field<k::Integer, &Order::legCount>("legCount"),
    field<k::Text, &Order::type>("type"),
    field<k::Text, &Order::instrument>("instrument"),
    field<k::Text, &Order::status>("status"),
    field<k::Flag, &Order::finalStatus>("finalStatus"),
    field<k::Text, &Order::side>("side"),
    field<k::Text, &Order::tif>("tif"),
    field<k::ListOf<OrderLeg>, &Order::legs>("legs"),
    field<k::Text, &Order::issueTime>("issueTime"),
    field<k::Text, &Order::transactionTime>("transactionTime"),
    field<k::LenientText, &Order::orderChainId>("orderChainId"),
    field<k::LenientNumber, &Order::quantity>("quantity"),
    field<k::LenientNumber, &Order::limitPrice>("limitPrice"),
    field<k::LenientNumber, &Order::averagePrice>("averagePrice"),
    field<k::LenientNumber, &Order::filledQuantity>("filledQuantity"),
    field<k::LenientNumber, &Order::remainingQuantity>("remainingQuantity"),
    field<k::Text, &Order::rejectReason>("rejectReason"),
    field<k::Text, &Order::timeInForce>("timeInForce"),
    field<k::RawJson, &Order::instruments>("instruments"),
    field<k::Integer, &Order::createdTime>("createdTime"),
    field<k::Integer, &Order::modifiedTime>("modifiedTime"),
    field<k::Integer, &Order::lastFillTime>("lastFillTime"),
};

// Used twice: nested inside Position through Record<PositionKey>, and on its own by
// read_position_key and the position_key_* wrappers.
constexpr FieldDesc kPositionKeyFields[] = {
    field<k::LenientText, &PositionKey::instrumentId>("instrumentId"),
    field<k::Text, &PositionKey::positionCode>("positionCode"),
};

// Unlike the order tables, the numeric fields here use Number rather than LenientNumber. The
// takeProfit and stopLoss entries are kept as raw JSON values.
constexpr FieldDesc kPositionFields[] = {
    field<k::Text, &Position::uid>("uid"),
    field<k::Text, &Position::accountId>("accountId"),
    field<k::Record<PositionKey>, &Position::positionKey>("positionKey"),
    field<k::Number, &Position::quantity>("quantity"),
    field<k::Number, &Position::cost>("cost"),
    field<k::Number, &Position::costBasis>("costBasis"),
    field<k::Number, &Position::openCost>("openCost"),
    field<k::Number, &Position::marginRate>("marginRate"),
    field<k::Integer, &Position::time>("time"),
    field<k::Integer, &Position::modifiedTime>("modifiedTime"),
    field<k::Text, &Position::userLogin>("userLogin"),
    field<k::RawJson, &Position::takeProfit>("takeProfit"),
    field<k::RawJson, &Position::stopLoss>("stopLoss"),
    field<k::Text, &Position::symbol>("symbol"),
};

// The precision fields decode through Int32 rather than Integer. The additionalFields entry is
// read as a map of text values through MapOfText.
constexpr FieldDesc kInstrumentFields[] = {
    field<k::LenientText, &Instrument::id>("id"),
    field<k::Text, &Instrument::symbol>("symbol"),
    field<k::Text, &Instrument::description>("description"),
    field<k::Text, &Instrument::type>("type"),
    field<k::Text, &Instrument::subtype>("subtype"),
    field<k::Text, &Instrument::currency>("currency"),
    field<k::Int32, &Instrument::currencyPrecision>("currencyPrecision"),
    field<k::Int32, &Instrument::precision>("precision"),
    field<k::Number, &Instrument::pipsSize>("pipsSize"),
    field<k::Number, &Instrument::quantityIncrement>("quantityIncrement"),
    field<k::Int32, &Instrument::quantityPrecision>("quantityPrecision"),
    field<k::Number, &Instrument::priceIncrement>("priceIncrement"),
    field<k::Number, &Instrument::lotSize>("lotSize"),
    field<k::Number, &Instrument::multiplier>("multiplier"),
    field<k::Flag, &Instrument::open>("open"),
    field<k::Text, &Instrument::tradingHours>("tradingHours"),
    field<k::MapOfText, &Instrument::additionalFields>("additionalFields"),
};

// Every entry in this table uses the Number kind.
constexpr FieldDesc kAccountMetricsFields[] = {
    field<k::Number, &AccountMetrics::availableFunds>("availableFunds"),
    field<k::Number, &AccountMetrics::openPl>("openPl"),
    field<k::Number, &AccountMetrics::equity>("equity"),
    field<k::Number, &AccountMetrics::initialMargin>("initialMargin"),
    field<k::Number, &AccountMetrics::maintenanceMargin>("maintenanceMargin"),
    field<k::Number, &AccountMetrics::netLiquidation>("netLiquidation"),
    field<k::Number, &AccountMetrics::cashWithoutLoan>("cashWithoutLoan"),
    field<k::Number, &AccountMetrics::stockBuyingPower>("stockBuyingPower"),
    field<k::Number, &AccountMetrics::settledFunds>("settledFunds"),
    field<k::Number, &AccountMetrics::dayClosedPl>("dayClosedPl"),
    field<k::Number, &AccountMetrics::dayNetPl>("dayNetPl"),
    field<k::Number, &AccountMetrics::dayOpenPl>("dayOpenPl"),
};

// Default-constructs T, lets Kind::from_value fill it, and passes any error on unchanged. T must
// therefore be default-constructible. This lets a single kind decode a free-standing value with
// the same rules it applies to a field.
template <class Kind, class T>
JsonResult<T> read_kind_value(const nlohmann::json& value) {
    T out{};
    if (auto r = Kind::from_value(value, out); !r) return unexpected(std::move(r).error());
    return out;
}

}  // namespace

// The pointer argument only selects the overload and its value is never read, so a null pointer of
// the right type is enough. Each descriptor is a function-local static constexpr, so every call
// returns the same object and callers may keep the reference.
const RecordDesc& json_record_desc(const Order*) {
    static constexpr RecordDesc d{"struct Order", kOrderFields};
    return d;
}
const RecordDesc& json_record_desc(const OrderLeg*) {
    static constexpr RecordDesc d{"struct OrderLeg", kOrderLegFields};
    return d;
}
const RecordDesc& json_record_desc(const Position*) {
    static constexpr RecordDesc d{"struct Position", kPositionFields};
    return d;
}
const RecordDesc& json_record_desc(const PositionKey*) {
    static constexpr RecordDesc d{"struct PositionKey", kPositionKeyFields};
    return d;
}
const RecordDesc& json_record_desc(const Instrument*) {
    static constexpr RecordDesc d{"struct Instrument", kInstrumentFields};
    return d;
}
const RecordDesc& json_record_desc(const AccountMetrics*) {
    static constexpr RecordDesc d{"struct AccountMetrics", kAccountMetricsFields};
    return d;
}

// Null and discarded values give nullopt. Strings are returned verbatim, without quotes. Each
// integer is printed with its own signedness, so 18446744073709551615 stays exact. Floats go
// through json_float_text, booleans become the words true or false, and arrays and objects become
// compact JSON text. For example, 42 gives "42", "abc" gives "abc", and [1,2] gives its compact
// text.
std::optional<std::string> string_or_number(const nlohmann::json& value) {
    using T = nlohmann::json::value_t;
    switch (value.type()) {
        case T::null:
        case T::discarded: return std::nullopt;
        case T::string: return value.get_ref<const std::string&>();
        case T::number_unsigned: return std::to_string(value.get<std::uint64_t>());
        case T::number_integer: return std::to_string(value.get<std::int64_t>());
        case T::number_float: return json_float_text(value.get<double>());
        case T::boolean: return std::string(value.get<bool>() ? "true" : "false");
        default: return json_compact_text(value);  // arrays, objects
    }
}

// Mirrors string_or_number on a stream, dispatching on the first non-whitespace character, so a
// value read directly yields the same text as one parsed first. An empty input (-1) is an EOF
// error.
JsonResult<std::optional<std::string>> string_or_number_from_reader(JsonReader& reader) {
    const int c = reader.peek();
    switch (c) {
        case -1: return unexpected(reader.error_at_next("EOF while parsing a value"));
        // try_null consumes "null". An 'n' followed by anything other than "ull" is an error.
        case 'n': {
            auto null = reader.try_null();
            if (!null) return unexpected(std::move(null).error());
            return std::optional<std::string>{};
        }
        case 't':
        case 'f': {
            auto b = reader.read_bool();
            if (!b) return unexpected(std::move(b).error());
            return std::optional<std::string>(*b ? "true" : "false");
        }
        // The view returned by read_string may point into the reader's scratch buffer, so it is
        // copied before any further read.
        case '"': {
            auto s = reader.read_string();
            if (!s) return unexpected(std::move(s).error());
            return std::optional<std::string>(std::string(*s));
        }
        // Containers are parsed fully into an nlohmann value only so that they can be printed
        // compactly.
        case '[':
        case '{': {
            auto v = reader.read_value();
            if (!v) return unexpected(std::move(v).error());
            return std::optional<std::string>(json_compact_text(*v));
        }
        default: {
            // Anything else must begin a number. For example, an 'x' gives "expected value", and
            // so does a '+', because JSON numbers have no leading plus.
            if (c != '-' && (c < '0' || c > '9')) return unexpected(reader.error_at_next("expected value"));
            auto n = reader.read_number();
            if (!n) return unexpected(std::move(n).error());
            return std::optional<std::string>(json_number_text(*n));
        }
    }
}

// Any numeric JSON type is converted to double. A number written as a string, such as "1.5", gives
// nullopt rather than being parsed. Integers above 2^53 may lose precision in the conversion.
std::optional<double> number_or_none(const nlohmann::json& value) {
    if (value.is_number()) return value.get<double>();
    return std::nullopt;
}

// Reads the whole array as Order records, element by element, through list_from_value.
JsonResult<std::vector<Order>> read_orders(const nlohmann::json& array) { return list_from_value<Order>(array); }

// The read_* helpers below decode one free-standing value with the same kind a table field of that
// type would use.
JsonResult<std::optional<std::vector<OrderLeg>>> read_order_legs(const nlohmann::json& value) {
    return read_kind_value<k::ListOf<OrderLeg>, std::optional<std::vector<OrderLeg>>>(value);
}

JsonResult<std::optional<AccountMetrics>> read_account_metrics(const nlohmann::json& value) {
    return read_kind_value<k::Record<AccountMetrics>, std::optional<AccountMetrics>>(value);
}

JsonResult<std::optional<PositionKey>> read_position_key(const nlohmann::json& value) {
    return read_kind_value<k::Record<PositionKey>, std::optional<PositionKey>>(value);
}

JsonResult<std::optional<std::vector<std::string>>> read_opt_text_list(const nlohmann::json& value) {
    return read_kind_value<k::ListOfText, std::optional<std::vector<std::string>>>(value);
}

JsonResult<std::optional<TextMap>> read_opt_text_map(const nlohmann::json& value) {
    return read_kind_value<k::MapOfText, std::optional<TextMap>>(value);
}

// Each *_from_value wrapper decodes an already parsed nlohmann value against the descriptor table
// of its record type.
JsonResult<Order> order_from_value(const nlohmann::json& v) { return record_from_value<Order>(v); }
JsonResult<OrderLeg> order_leg_from_value(const nlohmann::json& v) { return record_from_value<OrderLeg>(v); }
JsonResult<Position> position_from_value(const nlohmann::json& v) { return record_from_value<Position>(v); }
JsonResult<PositionKey> position_key_from_value(const nlohmann::json& v) { return record_from_value<PositionKey>(v); }
JsonResult<Instrument> instrument_from_value(const nlohmann::json& v) { return record_from_value<Instrument>(v); }
JsonResult<AccountMetrics> account_metrics_from_value(const nlohmann::json& v) {
    return record_from_value<AccountMetrics>(v);
}
JsonResult<std::vector<Position>> positions_from_value(const nlohmann::json& v) { return list_from_value<Position>(v); }
JsonResult<std::vector<Instrument>> instruments_from_value(const nlohmann::json& v) {
    return list_from_value<Instrument>(v);
}

// The *_from_text wrappers parse raw JSON text, either as one record or as a list of records.
JsonResult<Order> order_from_text(std::string_view t) { return record_from_text<Order>(t); }
JsonResult<OrderLeg> order_leg_from_text(std::string_view t) { return record_from_text<OrderLeg>(t); }
JsonResult<Position> position_from_text(std::string_view t) { return record_from_text<Position>(t); }
JsonResult<PositionKey> position_key_from_text(std::string_view t) { return record_from_text<PositionKey>(t); }
JsonResult<Instrument> instrument_from_text(std::string_view t) { return record_from_text<Instrument>(t); }
JsonResult<AccountMetrics> account_metrics_from_text(std::string_view t) {
    return record_from_text<AccountMetrics>(t);
}
JsonResult<std::vector<Order>> orders_from_text(std::string_view t) { return list_from_text<Order>(t); }
JsonResult<std::vector<Position>> positions_from_text(std::string_view t) { return list_from_text<Position>(t); }
JsonResult<std::vector<Instrument>> instruments_from_text(std::string_view t) {
    return list_from_text<Instrument>(t);
}

// Each wrapper reads exactly one value at the reader's current position with the named kind,
// advancing the reader past it.
JsonResult<OptText> read_opt_text_from_reader(JsonReader& r) { return read_kind_from_reader<k::Text>(r); }
JsonResult<OptF64> read_opt_f64_from_reader(JsonReader& r) { return read_kind_from_reader<k::Number>(r); }
JsonResult<OptI32> read_opt_i32_from_reader(JsonReader& r) { return read_kind_from_reader<k::Int32>(r); }
JsonResult<OptBool> read_opt_bool_from_reader(JsonReader& r) { return read_kind_from_reader<k::Flag>(r); }
JsonResult<OptJson> read_opt_json_from_reader(JsonReader& r) { return read_kind_from_reader<k::RawJson>(r); }
JsonResult<std::optional<TextMap>> read_opt_text_map_from_reader(JsonReader& r) {
    return read_kind_from_reader<k::MapOfText>(r);
}

// Unlike read_opt_text_from_reader, this one requires a string. A null or any other type is an
// invalid_type error that uses k::Text::expecting as the wording for what was expected.
JsonResult<std::string> read_text_from_reader(JsonReader& r) {
    const int c = r.peek();
    if (c == -1) return unexpected(r.error_at_next("EOF while parsing a value"));
    // invalid_type consumes and describes the offending scalar, so the reported position lies
    // after it.
    if (c != '"') return unexpected(r.invalid_type(k::Text::expecting));
    auto s = r.read_string();
    if (!s) return unexpected(std::move(s).error());
    // The view is copied because it may live in the reader's scratch buffer.
    return std::string(*s);
}

}  // namespace velquor
