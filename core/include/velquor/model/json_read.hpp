#pragma once
// Reading the model records from DXtrade JSON: from a parsed value (push
// messages, where a repeated key has already become its last value) or
// straight from a text (REST answers: repeated keys fail, errors carry
// " at line L column C"). Nothing here throws or writes any output.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "velquor/broker_error.hpp"
#include "velquor/model/json_fields.hpp"
#include "velquor/model/json_reader.hpp"
#include "velquor/model/records.hpp"

namespace velquor {

// Field tables of the six records read from JSON (see json_fields.hpp).
const json_fields::RecordDesc& json_record_desc(const Order*);
const json_fields::RecordDesc& json_record_desc(const OrderLeg*);
const json_fields::RecordDesc& json_record_desc(const Position*);
const json_fields::RecordDesc& json_record_desc(const PositionKey*);
const json_fields::RecordDesc& json_record_desc(const Instrument*);
const json_fields::RecordDesc& json_record_desc(const AccountMetrics*);

// Any value as optional text: null absent, a string itself, a whole number
// its digits, a double its json_float_text form, true/false, an array or
// object its compact JSON (keys ascending). Never fails.
std::optional<std::string> string_or_number(const nlohmann::json& value);
// The same for the next value of a text; fails only on malformed text.
JsonResult<std::optional<std::string>> string_or_number_from_reader(JsonReader& reader);

// A number as the nearest double; every other value absent. Never fails.
std::optional<double> number_or_none(const nlohmann::json& value);

// Parsed values (push messages). Lists are read whole or not at all.
JsonResult<std::vector<Order>> read_orders(const nlohmann::json& array);  // not an array: "a sequence"
JsonResult<std::optional<std::vector<OrderLeg>>> read_order_legs(const nlohmann::json& value);
JsonResult<std::optional<AccountMetrics>> read_account_metrics(const nlohmann::json& value);
JsonResult<std::optional<PositionKey>> read_position_key(const nlohmann::json& value);
JsonResult<std::optional<std::vector<std::string>>> read_opt_text_list(const nlohmann::json& value);
JsonResult<std::optional<TextMap>> read_opt_text_map(const nlohmann::json& value);

// One record from a parsed value (object or array form; null fails).
JsonResult<Order> order_from_value(const nlohmann::json& value);
JsonResult<OrderLeg> order_leg_from_value(const nlohmann::json& value);
JsonResult<Position> position_from_value(const nlohmann::json& value);
JsonResult<PositionKey> position_key_from_value(const nlohmann::json& value);
JsonResult<Instrument> instrument_from_value(const nlohmann::json& value);
JsonResult<AccountMetrics> account_metrics_from_value(const nlohmann::json& value);
JsonResult<std::vector<Position>> positions_from_value(const nlohmann::json& array);
JsonResult<std::vector<Instrument>> instruments_from_value(const nlohmann::json& array);

// One whole text holding the record (or the array of records).
JsonResult<Order> order_from_text(std::string_view text);
JsonResult<OrderLeg> order_leg_from_text(std::string_view text);
JsonResult<Position> position_from_text(std::string_view text);
JsonResult<PositionKey> position_key_from_text(std::string_view text);
JsonResult<Instrument> instrument_from_text(std::string_view text);
JsonResult<AccountMetrics> account_metrics_from_text(std::string_view text);
JsonResult<std::vector<Order>> orders_from_text(std::string_view text);
JsonResult<std::vector<Position>> positions_from_text(std::string_view text);
JsonResult<std::vector<Instrument>> instruments_from_text(std::string_view text);

// Readers of the next value of a text, one per field kind. Each skips white
// space first and takes a literal null as absent.
JsonResult<OptText> read_opt_text_from_reader(JsonReader& reader);
JsonResult<OptF64> read_opt_f64_from_reader(JsonReader& reader);  // strict: numbers only
JsonResult<OptI32> read_opt_i32_from_reader(JsonReader& reader);
JsonResult<OptBool> read_opt_bool_from_reader(JsonReader& reader);
JsonResult<OptJson> read_opt_json_from_reader(JsonReader& reader);
JsonResult<std::optional<TextMap>> read_opt_text_map_from_reader(JsonReader& reader);
// A string, required: the end of the text is "EOF while parsing a value",
// null or any other value the invalid-type error for "a string".
JsonResult<std::string> read_text_from_reader(JsonReader& reader);

}  // namespace velquor
