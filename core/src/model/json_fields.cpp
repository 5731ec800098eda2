/*
 * Fills records from JSON, either from an already parsed nlohmann::json value or straight from a
 * JsonReader over text. A RecordDesc lists the fields in order; each FieldDesc holds a name, a
 * required flag and from_value/from_text callbacks that write through the untyped record pointer.
 * Objects are matched by key and arrays by position. A 64-bit mask records the fields seen, so
 * missing required fields can be reported. The json_kind types supply the per-field conversions:
 * strict kinds where null means absent, and lenient kinds that accept other shapes.
 */
#include "velquor/model/json_fields.hpp"

#include <limits>

#include <fmt/format.h>

#include "velquor/model/json_read.hpp"

namespace velquor {
namespace json_fields {
namespace {

// The largest size_t, which is never a valid field index.
constexpr std::size_t kNoField = static_cast<std::size_t>(-1);

// Servers mostly send keys in declaration order, so the field after the last
// match is tried first.
std::size_t find_field(const RecordDesc& desc, std::string_view key, std::size_t hint) {
    // The hinted index is tried first. With fields a, b, c and keys arriving a, b, c, each match
    // moves the hint to the next field, so every lookup succeeds on its first compare; otherwise
    // the fields are scanned from the start.
    const std::size_t n = desc.fields.size();
    if (hint < n && desc.fields[hint].name == key) return hint;
    for (std::size_t i = 0; i < n; ++i)
        if (desc.fields[i].name == key) return i;
    return kNoField;
}

// Shifting by 64 or more is undefined, so these masks cover records of at most 64 fields.
std::uint64_t bit(std::size_t i) { return std::uint64_t{1} << i; }

// The first required field that did not occur, if any.
const FieldDesc* first_missing(const RecordDesc& desc, std::uint64_t seen) {
    // Fields are scanned in declaration order, so the error names the earliest required field that
    // is missing.
    for (std::size_t i = 0; i < desc.fields.size(); ++i)
        if (desc.fields[i].required && !(seen & bit(i))) return &desc.fields[i];
    return nullptr;
}

std::string missing_field_message(const FieldDesc& f) { return fmt::format("missing field `{}`", f.name); }

// An array too short to reach a required field.
std::string short_array_message(const RecordDesc& desc, std::size_t got) {
    const std::size_t n = desc.fields.size();
    // For a 1-element array against a 3-field record this gives "invalid length 1, expected
    // <desc.expecting> with 3 elements".
    return fmt::format("invalid length {}, expected {} with {} element{}", got, desc.expecting, n, n == 1 ? "" : "s");
}

}  // namespace

// Both optional members are left empty; errors from the reader path come from error_here instead.
JsonError value_error(std::string message) { return JsonError{std::move(message), std::nullopt, std::nullopt}; }

JsonResult<void> read_record_value(const nlohmann::json& value, const RecordDesc& desc, void* record) {
    const std::size_t n = desc.fields.size();
    std::uint64_t seen = 0;
    if (value.is_object()) {
        // A parsed object has unique keys (the last of a repeated key), visited in ascending order.
        std::size_t hint = 0;
        for (auto it = value.cbegin(); it != value.cend(); ++it) {
            // Keys the descriptor does not know are ignored. A failing conversion returns its
            // error at once and leaves any fields already written in the record.
            const std::size_t i = find_field(desc, it.key(), hint);
            if (i == kNoField) continue;
            hint = i + 1;
            seen |= bit(i);
            if (auto r = desc.fields[i].from_value(record, it.value()); !r) return r;
        }
        if (const FieldDesc* f = first_missing(desc, seen)) return unexpected(value_error(missing_field_message(*f)));
        return {};
    }
    if (value.is_array()) {
        const std::size_t count = value.size();
        // Elements are matched to fields by position; only the first n are converted even when the
        // array is longer.
        const std::size_t used = std::min(count, n);
        for (std::size_t i = 0; i < used; ++i) {
            seen |= bit(i);
            if (auto r = desc.fields[i].from_value(record, value[i]); !r) return r;
        }
        // Extra length is checked after conversion, so a bad element among the first n is reported
        // ahead of the length error; 4 elements for 3 fields fail with "expected fewer elements".
        if (count > n)
            return unexpected(value_error(fmt::format("invalid length {}, expected fewer elements in array", count)));
        // A short array is an error only when it stops before a required field; 2 elements for 3
        // fields pass if the third field is optional.
        if (first_missing(desc, seen)) return unexpected(value_error(short_array_message(desc, count)));
        return {};
    }
    // Any value that is neither an object nor an array is an invalid type, described by its JSON
    // kind.
    return unexpected(value_error(invalid_type_message(describe_json_value(value), desc.expecting)));
}

JsonResult<void> read_record_text(JsonReader& reader, const RecordDesc& desc, void* record) {
    const std::size_t n = desc.fields.size();
    std::uint64_t seen = 0;
    // The first character picks the form. Unlike the parsed-value path, this path sees repeated
    // keys and can reject them, and skip_value still checks the syntax of unknown values.
    const int c = reader.peek();
    if (c == '{') {
        if (auto r = reader.begin_object(); !r) return r;
        bool first = true;
        std::string_view key;
        std::size_t hint = 0;
        for (;;) {
            // next_key consumes the separators; `first` tells it whether a comma is due, and a
            // false result means the object has closed.
            auto more = reader.next_key(first, key);
            if (!more) return unexpected(std::move(more).error());
            if (!*more) break;
            const std::size_t i = find_field(desc, key, hint);
            if (i == kNoField) {
                if (auto r = reader.expect_colon(); !r) return r;
                if (auto r = reader.skip_value(); !r) return r;
                continue;
            }
            // Only repeated known keys are rejected; a repeated unknown key is skipped each time.
            if (seen & bit(i)) return unexpected(reader.error_here(fmt::format("duplicate field `{}`", key)));
            hint = i + 1;
            seen |= bit(i);
            if (auto r = reader.expect_colon(); !r) return r;
            if (auto r = desc.fields[i].from_text(record, reader); !r) return r;
        }
        if (const FieldDesc* f = first_missing(desc, seen))
            return unexpected(reader.error_here(missing_field_message(*f)));
        return {};
    }
    if (c == '[') {
        if (auto r = reader.begin_array(); !r) return r;
        bool first = true;
        std::size_t count = 0;
        bool closed = false;
        // At most n elements are read; the loop leaves early and marks the array closed when it
        // ends first.
        for (; count < n; ++count) {
            auto more = reader.next_element(first);
            if (!more) return unexpected(std::move(more).error());
            if (!*more) {
                closed = true;
                break;
            }
            seen |= bit(count);
            if (auto r = desc.fields[count].from_text(record, reader); !r) return r;
        }
        if (!closed) {
            // After n elements the array must end at this point, so any extra element makes
            // end_array_here fail there.
            if (auto r = reader.end_array_here(); !r) return r;
        }
        // count is the number of elements actually read, so the message reports the real length.
        if (first_missing(desc, seen)) return unexpected(reader.error_here(short_array_message(desc, count)));
        return {};
    }
    // Any other start, such as a quote or a digit, is an invalid type for a record.
    return unexpected(reader.invalid_type(desc.expecting));
}

}  // namespace json_fields

namespace json_kind {
namespace {

using json_fields::value_error;
using VT = nlohmann::json::value_t;

// A JSON number starts with '-' or a digit; checking this first gives non-numbers an invalid-type
// error before read_number runs.
bool starts_number(int c) { return c == '-' || (c >= '0' && c <= '9'); }

JsonError value_type_error(const nlohmann::json& v, std::string_view expecting) {
    return value_error(invalid_type_message(describe_json_value(v), expecting));
}

// A whole number into [lo, hi]: out of range is an invalid value, a double an invalid type.
template <class Int>
struct WholeNumber {
    // A non-negative parsed number has type number_unsigned and is compared with hi; a
    // number_integer is compared with lo and, when positive, with hi. For Int32, 3000000000 is an
    // invalid value, -5 passes, and 1.5 is an invalid type.
    static JsonResult<Int> from_value(const nlohmann::json& v, std::string_view expecting) {
        constexpr auto hi = static_cast<std::uint64_t>(std::numeric_limits<Int>::max());
        constexpr auto lo = static_cast<std::int64_t>(std::numeric_limits<Int>::min());
        if (v.type() == VT::number_unsigned) {
            const auto u = v.get<std::uint64_t>();
            if (u <= hi) return static_cast<Int>(u);
            return unexpected(value_error(invalid_value_message(describe_json_value(v), expecting)));
        }
        if (v.type() == VT::number_integer) {
            const auto i = v.get<std::int64_t>();
            if (i >= lo && (i < 0 || static_cast<std::uint64_t>(i) <= hi)) return static_cast<Int>(i);
            return unexpected(value_error(invalid_value_message(describe_json_value(v), expecting)));
        }
        return unexpected(value_type_error(v, expecting));
    }

    static JsonResult<std::optional<Int>> from_text(JsonReader& r, std::string_view expecting) {
        // A literal null is consumed and gives an empty optional, not an error.
        auto null = r.try_null();
        if (!null) return unexpected(std::move(null).error());
        if (*null) return std::optional<Int>{};
        if (!starts_number(r.peek())) return unexpected(r.invalid_type(expecting));
        auto n = r.read_number();
        if (!n) return unexpected(std::move(n).error());
        constexpr auto hi = static_cast<std::uint64_t>(std::numeric_limits<Int>::max());
        constexpr auto lo = static_cast<std::int64_t>(std::numeric_limits<Int>::min());
        switch (n->form) {
            case JsonNumber::Form::Unsigned:
                if (n->u <= hi) return std::optional<Int>(static_cast<Int>(n->u));
                break;
            case JsonNumber::Form::Signed:
                if (n->i >= lo) return std::optional<Int>(static_cast<Int>(n->i));
                break;
            case JsonNumber::Form::Float:
                // A float is an invalid type even when it is whole, such as 2.0.
                return unexpected(r.error_here(invalid_type_message(describe_json_number(*n), expecting)));
        }
        // Every range miss that breaks out of the switch becomes an invalid-value error.
        return unexpected(r.error_here(invalid_value_message(describe_json_number(*n), expecting)));
    }
};

// Null gives absent; `read` fills the value otherwise.
template <class Out, class Read>
JsonResult<void> optional_text(JsonReader& r, Out& out, Read read) {
    // Null is consumed and out reset, so each kind's read callback handles only the non-null case.
    auto null = r.try_null();
    if (!null) return unexpected(std::move(null).error());
    if (*null) {
        out.reset();
        return {};
    }
    return read();
}

}  // namespace

JsonResult<void> Text::from_value(const nlohmann::json& v, type& out) {
    // Null means absent; any other non-string value is an invalid type, and a string is copied
    // into out.
    if (v.is_null()) {
        out.reset();
        return {};
    }
    if (!v.is_string()) return unexpected(value_type_error(v, expecting));
    out = v.get_ref<const std::string&>();
    return {};
}

JsonResult<void> Text::from_text(JsonReader& r, type& out) {
    return optional_text(r, out, [&]() -> JsonResult<void> {
        // Only a string may follow; a number or other value fails as an invalid type at this
        // position.
        if (r.peek() != '"') return unexpected(r.invalid_type(expecting));
        auto s = r.read_string();
        if (!s) return unexpected(std::move(s).error());
        out.emplace(*s);
        return {};
    });
}

JsonResult<void> LenientText::from_value(const nlohmann::json& v, type& out) {
    // Never fails from a parsed value; string_or_number decides what is kept.
    out = string_or_number(v);
    return {};
}

JsonResult<void> LenientText::from_text(JsonReader& r, type& out) {
    // Only errors raised by the reader are passed on.
    auto text = string_or_number_from_reader(r);
    if (!text) return unexpected(std::move(text).error());
    out = std::move(*text);
    return {};
}

JsonResult<void> Integer::from_value(const nlohmann::json& v, type& out) {
    // Null is handled here because WholeNumber::from_value would reject it as an invalid type.
    if (v.is_null()) {
        out.reset();
        return {};
    }
    auto i = WholeNumber<std::int64_t>::from_value(v, expecting);
    if (!i) return unexpected(std::move(i).error());
    out = *i;
    return {};
}

JsonResult<void> Integer::from_text(JsonReader& r, type& out) {
    // WholeNumber::from_text handles null itself and returns an empty optional for it.
    auto i = WholeNumber<std::int64_t>::from_text(r, expecting);
    if (!i) return unexpected(std::move(i).error());
    out = *i;
    return {};
}

JsonResult<void> Int32::from_value(const nlohmann::json& v, type& out) {
    if (v.is_null()) {
        out.reset();
        return {};
    }
    // The same as Integer but with int32 bounds, so 2147483648 is an invalid value.
    auto i = WholeNumber<std::int32_t>::from_value(v, expecting);
    if (!i) return unexpected(std::move(i).error());
    out = *i;
    return {};
}

JsonResult<void> Int32::from_text(JsonReader& r, type& out) {
    auto i = WholeNumber<std::int32_t>::from_text(r, expecting);
    if (!i) return unexpected(std::move(i).error());
    out = *i;
    return {};
}

JsonResult<void> Number::from_value(const nlohmann::json& v, type& out) {
    if (v.is_null()) {
        out.reset();
        return {};
    }
    // Any JSON number, integer or float, is accepted and stored as a double.
    if (!v.is_number()) return unexpected(value_type_error(v, expecting));
    out = v.get<double>();
    return {};
}

JsonResult<void> Number::from_text(JsonReader& r, type& out) {
    return optional_text(r, out, [&]() -> JsonResult<void> {
        if (!starts_number(r.peek())) return unexpected(r.invalid_type(expecting));
        auto n = r.read_number();
        if (!n) return unexpected(std::move(n).error());
        // Every numeric form, including large unsigned ones, is converted by
        // json_number_to_double.
        out = json_number_to_double(*n);
        return {};
    });
}

JsonResult<void> LenientNumber::from_value(const nlohmann::json& v, type& out) {
    // Never fails from a parsed value; number_or_none decides whether a value is kept.
    out = number_or_none(v);
    return {};
}

JsonResult<void> LenientNumber::from_text(JsonReader& r, type& out) {
    // out is reset first, so strings, booleans, null or containers leave it absent instead of
    // failing.
    out.reset();
    if (!starts_number(r.peek())) return r.skip_value();  // still checked for well-formedness
    auto n = r.read_number();
    if (!n) return unexpected(std::move(n).error());
    out = json_number_to_double(*n);
    return {};
}

JsonResult<void> Flag::from_value(const nlohmann::json& v, type& out) {
    if (v.is_null()) {
        out.reset();
        return {};
    }
    // Only JSON true and false are accepted; 0 and 1 are invalid types.
    if (!v.is_boolean()) return unexpected(value_type_error(v, expecting));
    out = v.get<bool>();
    return {};
}

JsonResult<void> Flag::from_text(JsonReader& r, type& out) {
    return optional_text(r, out, [&]() -> JsonResult<void> {
        const int c = r.peek();
        // Only 't' or 'f' may start the value; read_bool then checks the rest of the literal.
        if (c != 't' && c != 'f') return unexpected(r.invalid_type(expecting));
        auto b = r.read_bool();
        if (!b) return unexpected(std::move(b).error());
        out = *b;
        return {};
    });
}

// Any non-null value is kept as it is; null means absent.
JsonResult<void> RawJson::from_value(const nlohmann::json& v, type& out) {
    if (v.is_null()) out.reset();
    else out = v;
    return {};
}

JsonResult<void> RawJson::from_text(JsonReader& r, type& out) {
    return optional_text(r, out, [&]() -> JsonResult<void> {
        // read_value parses the whole next value, whatever its kind, into a json object.
        auto v = r.read_value();
        if (!v) return unexpected(std::move(v).error());
        out = std::move(*v);
        return {};
    });
}

JsonResult<void> ListOfText::from_value(const nlohmann::json& v, type& out) {
    if (v.is_null()) {
        out.reset();
        return {};
    }
    // The value must be an array, and each element must be a string; ["a", 1] fails at 1 with
    // Text's expecting text.
    if (!v.is_array()) return unexpected(value_type_error(v, expecting));
    std::vector<std::string> list;
    list.reserve(json_fields::reserve_count<std::string>(v.size()));
    for (const auto& element : v) {
        if (!element.is_string()) return unexpected(value_type_error(element, Text::expecting));
        list.push_back(element.get_ref<const std::string&>());
    }
    out = std::move(list);
    return {};
}

JsonResult<void> ListOfText::from_text(JsonReader& r, type& out) {
    return optional_text(r, out, [&]() -> JsonResult<void> {
        if (r.peek() != '[') return unexpected(r.invalid_type(expecting));
        if (auto b = r.begin_array(); !b) return b;
        std::vector<std::string> list;
        bool first = true;
        for (;;) {
            // next_element handles commas and the closing bracket; false means the list has ended,
            // and an empty array gives an empty list.
            auto more = r.next_element(first);
            if (!more) return unexpected(std::move(more).error());
            if (!*more) break;
            // Only a string may stand at each position; any other value fails as an invalid type.
            if (r.peek() != '"') return unexpected(r.invalid_type(Text::expecting));
            auto s = r.read_string();
            if (!s) return unexpected(std::move(s).error());
            list.emplace_back(*s);
        }
        out = std::move(list);
        return {};
    });
}

JsonResult<void> MapOfText::from_value(const nlohmann::json& v, type& out) {
    if (v.is_null()) {
        out.reset();
        return {};
    }
    // The value must be an object; each member value must be a string.
    if (!v.is_object()) return unexpected(value_type_error(v, expecting));
    ::velquor::TextMap map;
    for (auto it = v.cbegin(); it != v.cend(); ++it) {
        if (!it->is_string()) return unexpected(value_type_error(*it, Text::expecting));
        // A parsed object's keys are already unique, so each emplace adds one entry.
        map.emplace_hint(map.end(), it.key(), it->get_ref<const std::string&>());
    }
    out = std::move(map);
    return {};
}

JsonResult<void> MapOfText::from_text(JsonReader& r, type& out) {
    return optional_text(r, out, [&]() -> JsonResult<void> {
        // Only an object may follow; each value inside it must be a string.
        if (r.peek() != '{') return unexpected(r.invalid_type(expecting));
        if (auto b = r.begin_object(); !b) return b;
        ::velquor::TextMap map;
        bool first = true;
        std::string_view key_view;
        for (;;) {
            auto more = r.next_key(first, key_view);
            if (!more) return unexpected(std::move(more).error());
            if (!*more) break;
            std::string key(key_view);  // the view dies with the next read
            if (auto c = r.expect_colon(); !c) return c;
            if (r.peek() != '"') return unexpected(r.invalid_type(Text::expecting));
            auto s = r.read_string();
            if (!s) return unexpected(std::move(s).error());
            map.insert_or_assign(std::move(key), std::string(*s));  // a repeated key keeps its last value
        }
        out = std::move(map);
        return {};
    });
}

}  // namespace json_kind
}  // namespace velquor
