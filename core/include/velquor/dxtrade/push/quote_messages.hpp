#pragma once
// The market-data kinds of the DXtrade push channel: "QUOTE" and "TRADE"
// entries become PriceUpdates; "SUMMARY" is read in full (so a malformed one
// is refused) and then dropped.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "velquor/broker_error.hpp"
#include "velquor/model/broker_event.hpp"
#include "velquor/model/json_fields.hpp"
#include "velquor/model/records.hpp"

namespace velquor {

struct QuoteWire {
    OptText symbol;
    OptF64 bid;
    OptF64 ask;
    OptF64 markPrice;
    OptI64 date;

    bool operator==(const QuoteWire&) const = default;
};

struct TradeWire {
    OptText symbol;
    OptF64 last;
    OptI64 volume;
    OptI64 quantity;       // read, then dropped
    OptI64 time;
    OptI64 lastDirection;  // read, then dropped

    bool operator==(const TradeWire&) const = default;
};

struct SummaryWire {
    OptText symbol;
    OptF64 dayHigh;
    OptF64 dayLow;
    OptF64 dayOpen;
    OptF64 dayClosePrice;
    OptF64 prevDayClose;
    OptI64 openInterest;
    OptI64 quantity;

    bool operator==(const SummaryWire&) const = default;
};

const json_fields::RecordDesc& json_record_desc(const QuoteWire*);
const json_fields::RecordDesc& json_record_desc(const TradeWire*);
const json_fields::RecordDesc& json_record_desc(const SummaryWire*);

// A number, or a text holding one: null and the texts "NaN" and "nan" give
// absent; other texts parse as a decimal number (optional sign, fraction and
// exponent) or as inf, infinity or nan in any letter case, without blanks.
// true, false, arrays, objects and texts that do not parse fail.
JsonResult<std::optional<double>> lenient_f64(const nlohmann::json& value);

// Nothing for an entry without a symbol.
std::optional<PriceUpdate> quote_to_price_update(const QuoteWire& quote);
std::optional<PriceUpdate> trade_to_price_update(const TradeWire& trade);

// The updates of the entries that name a symbol, in body order, or nothing
// when the body is not an array of the kind's records.
std::optional<std::vector<PriceUpdate>> decode_quote_body(const nlohmann::json& body);
std::optional<std::vector<PriceUpdate>> decode_trade_body(const nlohmann::json& body);
// Whether a "SUMMARY" body reads; its values are never used.
bool decode_summary_body(const nlohmann::json& body);

// The same from the body's JSON text. Nothing also when a key repeats inside
// an entry: the caller then reads the parsed value, where the last one counts.
std::optional<std::vector<PriceUpdate>> decode_quote_body_text(std::string_view body);
std::optional<std::vector<PriceUpdate>> decode_trade_body_text(std::string_view body);

// One BrokerEvent::PriceUpdate per update, in order.
std::vector<BrokerEvent> price_updates_to_events(std::vector<PriceUpdate> updates);

}  // namespace velquor
