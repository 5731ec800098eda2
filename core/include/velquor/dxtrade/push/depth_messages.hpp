#pragma once
// The order-book kinds of the DXtrade push channel: "LADDER" (depth books)
// and "TIME_AND_SALE" (prints). Only books of the model filter "ORDER"
// become depth events.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "velquor/model/broker_event.hpp"
#include "velquor/model/json_fields.hpp"
#include "velquor/model/records.hpp"

namespace velquor {

// One exchange's share of a level.
struct LadderExchangeWire {
    std::string exchangeCode;  // required
    std::int64_t size = 0;

    bool operator==(const LadderExchangeWire&) const = default;
};

// One price level.
struct LadderLevelWire {
    double price = 0.0;      // required
    std::int64_t size = 0;   // required
    std::vector<LadderExchangeWire> marketMakerTOs;

    bool operator==(const LadderLevelWire&) const = default;
};

struct LadderSymbolWire {
    std::string symbol;       // required
    std::string modelFilter;  // required: "ORDER" or "COMPOSITE_REGIONAL"

    bool operator==(const LadderSymbolWire&) const = default;
};

// One book of a "LADDER" body.
struct LadderBookWire {
    LadderSymbolWire orderBookSymbol;  // required
    std::vector<LadderLevelWire> bids;
    std::vector<LadderLevelWire> asks;

    bool operator==(const LadderBookWire&) const = default;
};

// One print.
struct TimeAndSaleEntryWire {
    std::int64_t time = 0;  // required
    OptText exchangeCode;
    double price = 0.0;  // required
    double size = 0.0;   // required; a number here, unlike the ladder's sizes
    OptText type;

    bool operator==(const TimeAndSaleEntryWire&) const = default;
};

// One symbol's prints in a "TIME_AND_SALE" body.
struct TimeAndSaleSymbolWire {
    std::string symbol;  // required
    std::vector<TimeAndSaleEntryWire> list;

    bool operator==(const TimeAndSaleSymbolWire&) const = default;
};

const json_fields::RecordDesc& json_record_desc(const LadderExchangeWire*);
const json_fields::RecordDesc& json_record_desc(const LadderLevelWire*);
const json_fields::RecordDesc& json_record_desc(const LadderSymbolWire*);
const json_fields::RecordDesc& json_record_desc(const LadderBookWire*);
const json_fields::RecordDesc& json_record_desc(const TimeAndSaleEntryWire*);
const json_fields::RecordDesc& json_record_desc(const TimeAndSaleSymbolWire*);

// The books or prints in body order, or nothing when any part of the body
// does not read. The text forms also give nothing for a repeated key inside
// a record; the caller then reads the parsed value.
std::optional<std::vector<LadderBookWire>> decode_ladder_body(const nlohmann::json& body);
std::optional<std::vector<LadderBookWire>> decode_ladder_body_text(std::string_view body);
std::optional<std::vector<TimeAndSaleSymbolWire>> decode_time_and_sale_body(const nlohmann::json& body);
std::optional<std::vector<TimeAndSaleSymbolWire>> decode_time_and_sale_body_text(std::string_view body);

// One BrokerEvent::Depth per "ORDER" book, in order; other books are dropped.
std::vector<BrokerEvent> ladder_to_depth(std::vector<LadderBookWire> books);

// One BrokerEvent::TimeAndSale per print, symbol by symbol.
std::vector<BrokerEvent> time_and_sale_events(std::vector<TimeAndSaleSymbolWire> groups);
events::TimeAndSale time_and_sale_event(const std::string& symbol, TimeAndSaleEntryWire entry);

}  // namespace velquor
