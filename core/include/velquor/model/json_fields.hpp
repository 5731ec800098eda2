#pragma once
// Records read from JSON are described once, as a table of fields, and read
// by the same code from a parsed value (push messages) or straight from a
// text (REST answers, with repeated keys caught and positions reported).
//
// Both forms are accepted for every record: an object by key (exact names,
// unknown keys skipped, a repeated key fails when read from text) or an array
// holding the fields in declaration order (missing trailing fields stay
// absent, surplus elements fail).
//
// To describe a new record:
//
//   // next to the record, in its namespace:
//   const json_fields::RecordDesc& json_record_desc(const MyRecord*);
//
//   // in a .cpp:
//   constexpr json_fields::FieldDesc kMyRecordFields[] = {
//       json_fields::field<json_kind::Required<json_kind::Text>, &MyRecord::id>("id"),
//       json_fields::field<json_kind::Number, &MyRecord::price>("price"),
//   };
//   const json_fields::RecordDesc& json_record_desc(const MyRecord*) {
//       static constexpr json_fields::RecordDesc d{"struct MyRecord", kMyRecordFields};
//       return d;
//   }
//
// then read it with record_from_value<MyRecord>(value),
// record_from_text<MyRecord>(text), list_from_value<MyRecord>(value), or use
// json_kind::Record<MyRecord> / json_kind::ListOf<MyRecord> as a field kind of
// another record. A field kind's `type` must be the member's type exactly.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "velquor/broker_error.hpp"
#include "velquor/model/json_reader.hpp"
#include "velquor/model/json_text.hpp"
#include "velquor/model/records.hpp"

namespace velquor {

namespace json_fields {

// One field: its JSON key, whether it must occur, and how to read it into a
// record (type-erased, so one reading loop serves every record).
struct FieldDesc {
    std::string_view name;
    bool required;
    JsonResult<void> (*from_value)(void* record, const nlohmann::json& value);
    JsonResult<void> (*from_text)(void* record, JsonReader& reader);
};

struct RecordDesc {
    std::string_view expecting;       // "struct Order": the record in type errors
    std::span<const FieldDesc> fields;  // declaration order, at most 64
};

// Lists never reserve more than this up front, whatever the array claims.
inline constexpr std::size_t kListReserveBytes = std::size_t{1} << 20;

// The reading loops; `record` points to a default-constructed record of the
// described type. A failure leaves it half-filled: the callers discard it.
JsonResult<void> read_record_value(const nlohmann::json& value, const RecordDesc& desc, void* record);
JsonResult<void> read_record_text(JsonReader& reader, const RecordDesc& desc, void* record);

JsonError value_error(std::string message);  // no position: the value was parsed already

template <class M>
struct MemberTraits;
template <class R, class T>
struct MemberTraits<T R::*> {
    using record = R;
    using type = T;
};

template <class K, auto Member>
JsonResult<void> field_from_value(void* record, const nlohmann::json& value) {
    using R = typename MemberTraits<decltype(Member)>::record;
    return K::from_value(value, static_cast<R*>(record)->*Member);
}

template <class K, auto Member>
JsonResult<void> field_from_text(void* record, JsonReader& reader) {
    using R = typename MemberTraits<decltype(Member)>::record;
    return K::from_text(reader, static_cast<R*>(record)->*Member);
}

template <class K, auto Member>
constexpr FieldDesc field(std::string_view name) {
    static_assert(std::is_same_v<typename MemberTraits<decltype(Member)>::type, typename K::type>,
                  "the field kind does not match the member's type");
    return FieldDesc{name, K::required, &field_from_value<K, Member>, &field_from_text<K, Member>};
}

template <class R>
const RecordDesc& desc_of() {
    return json_record_desc(static_cast<const R*>(nullptr));  // found next to R
}

template <class R>
std::size_t reserve_count(std::size_t claimed) {
    return std::min(claimed, std::max<std::size_t>(1, kListReserveBytes / sizeof(R)));
}

}  // namespace json_fields

// A record in either form; null and every other value fail with the record's expecting text.
template <class R>
JsonResult<R> record_from_value(const nlohmann::json& value) {
    R record{};
    if (auto r = json_fields::read_record_value(value, json_fields::desc_of<R>(), &record); !r)
        return unexpected(std::move(r).error());
    return record;
}

// The next value of a text being read.
template <class R>
JsonResult<R> record_from_reader(JsonReader& reader) {
    R record{};
    if (auto r = json_fields::read_record_text(reader, json_fields::desc_of<R>(), &record); !r)
        return unexpected(std::move(r).error());
    return record;
}

// A whole text: one record and nothing after it but white space.
template <class R>
JsonResult<R> record_from_text(std::string_view text) {
    JsonReader reader(text);
    auto record = record_from_reader<R>(reader);
    if (!record) return record;
    if (auto r = reader.finish(); !r) return unexpected(std::move(r).error());
    return record;
}

// An array of records, read whole or not at all; a null element fails like
// any value that is not a record.
template <class R>
JsonResult<std::vector<R>> list_from_value(const nlohmann::json& value) {
    if (!value.is_array())
        return unexpected(json_fields::value_error(invalid_type_message(describe_json_value(value), "a sequence")));
    std::vector<R> out;
    out.reserve(json_fields::reserve_count<R>(value.size()));
    for (const auto& element : value) {
        auto record = record_from_value<R>(element);
        if (!record) return unexpected(std::move(record).error());
        out.push_back(std::move(*record));
    }
    return out;
}

template <class R>
JsonResult<std::vector<R>> list_from_reader(JsonReader& reader) {
    if (reader.peek() != '[') return unexpected(reader.invalid_type("a sequence"));
    if (auto r = reader.begin_array(); !r) return unexpected(std::move(r).error());
    std::vector<R> out;
    bool first = true;
    for (;;) {
        auto more = reader.next_element(first);
        if (!more) return unexpected(std::move(more).error());
        if (!*more) return out;
        auto record = record_from_reader<R>(reader);
        if (!record) return unexpected(std::move(record).error());
        out.push_back(std::move(*record));
    }
}

template <class R>
JsonResult<std::vector<R>> list_from_text(std::string_view text) {
    JsonReader reader(text);
    auto list = list_from_reader<R>(reader);
    if (!list) return list;
    if (auto r = reader.finish(); !r) return unexpected(std::move(r).error());
    return list;
}

// Field kinds. Each has the member type it fills (`type`), whether the field
// must occur, the expecting text of its type errors, and one reader per mode.
// Null gives absent for every optional kind.
namespace json_kind {

// A string only.
struct Text {
    using type = OptText;
    static constexpr bool required = false;
    static constexpr std::string_view expecting = "a string";
    static JsonResult<void> from_value(const nlohmann::json& v, type& out);
    static JsonResult<void> from_text(JsonReader& r, type& out);
};

// Any value as text, by string_or_number.
struct LenientText {
    using type = OptText;
    static constexpr bool required = false;
    static JsonResult<void> from_value(const nlohmann::json& v, type& out);
    static JsonResult<void> from_text(JsonReader& r, type& out);
};

// A whole number in the signed 64-bit range.
struct Integer {
    using type = OptI64;
    static constexpr bool required = false;
    static constexpr std::string_view expecting = "i64";
    static JsonResult<void> from_value(const nlohmann::json& v, type& out);
    static JsonResult<void> from_text(JsonReader& r, type& out);
};

// A whole number in the signed 32-bit range.
struct Int32 {
    using type = OptI32;
    static constexpr bool required = false;
    static constexpr std::string_view expecting = "i32";
    static JsonResult<void> from_value(const nlohmann::json& v, type& out);
    static JsonResult<void> from_text(JsonReader& r, type& out);
};

// Any number, as the nearest double.
struct Number {
    using type = OptF64;
    static constexpr bool required = false;
    static constexpr std::string_view expecting = "f64";
    static JsonResult<void> from_value(const nlohmann::json& v, type& out);
    static JsonResult<void> from_text(JsonReader& r, type& out);
};

// Any number as the nearest double; anything else is absent, never a failure.
struct LenientNumber {
    using type = OptF64;
    static constexpr bool required = false;
    static JsonResult<void> from_value(const nlohmann::json& v, type& out);
    static JsonResult<void> from_text(JsonReader& r, type& out);
};

// true or false.
struct Flag {
    using type = OptBool;
    static constexpr bool required = false;
    static constexpr std::string_view expecting = "a boolean";
    static JsonResult<void> from_value(const nlohmann::json& v, type& out);
    static JsonResult<void> from_text(JsonReader& r, type& out);
};

// Any value but null, kept as it came.
struct RawJson {
    using type = OptJson;
    static constexpr bool required = false;
    static JsonResult<void> from_value(const nlohmann::json& v, type& out);
    static JsonResult<void> from_text(JsonReader& r, type& out);
};

// An array of strings.
struct ListOfText {
    using type = std::optional<std::vector<std::string>>;
    static constexpr bool required = false;
    static constexpr std::string_view expecting = "a sequence";
    static JsonResult<void> from_value(const nlohmann::json& v, type& out);
    static JsonResult<void> from_text(JsonReader& r, type& out);
};

// An object of strings; from text a repeated key keeps its last value.
struct MapOfText {
    using type = std::optional<::velquor::TextMap>;
    static constexpr bool required = false;
    static constexpr std::string_view expecting = "a map";
    static JsonResult<void> from_value(const nlohmann::json& v, type& out);
    static JsonResult<void> from_text(JsonReader& r, type& out);
};

// An array of records.
template <class R>
struct ListOf {
    using type = std::optional<std::vector<R>>;
    static constexpr bool required = false;
    static constexpr std::string_view expecting = "a sequence";
    static JsonResult<void> from_value(const nlohmann::json& v, type& out) {
        if (v.is_null()) {
            out.reset();
            return {};
        }
        auto list = list_from_value<R>(v);
        if (!list) return unexpected(std::move(list).error());
        out = std::move(*list);
        return {};
    }
    static JsonResult<void> from_text(JsonReader& r, type& out) {
        auto null = r.try_null();
        if (!null) return unexpected(std::move(null).error());
        if (*null) {
            out.reset();
            return {};
        }
        auto list = list_from_reader<R>(r);
        if (!list) return unexpected(std::move(list).error());
        out = std::move(*list);
        return {};
    }
};

// One nested record in either form.
template <class R>
struct Record {
    using type = std::optional<R>;
    static constexpr bool required = false;
    static JsonResult<void> from_value(const nlohmann::json& v, type& out) {
        if (v.is_null()) {
            out.reset();
            return {};
        }
        auto record = record_from_value<R>(v);
        if (!record) return unexpected(std::move(record).error());
        out = std::move(*record);
        return {};
    }
    static JsonResult<void> from_text(JsonReader& r, type& out) {
        auto null = r.try_null();
        if (!null) return unexpected(std::move(null).error());
        if (*null) {
            out.reset();
            return {};
        }
        auto record = record_from_reader<R>(r);
        if (!record) return unexpected(std::move(record).error());
        out = std::move(*record);
        return {};
    }
};

// A field that must occur and must not be null ("missing field `{}`" when
// its key is absent). The member holds the plain value.
template <class K>
struct Required {
    using type = typename K::type::value_type;
    static constexpr bool required = true;
    static constexpr std::string_view expecting = K::expecting;
    static JsonResult<void> from_value(const nlohmann::json& v, type& out) {
        typename K::type value;
        if (auto r = K::from_value(v, value); !r) return r;
        if (!value) return unexpected(json_fields::value_error(invalid_type_message("null", expecting)));
        out = std::move(*value);
        return {};
    }
    static JsonResult<void> from_text(JsonReader& r, type& out) {
        typename K::type value;
        if (auto res = K::from_text(r, value); !res) return res;
        if (!value) return unexpected(r.error_here(invalid_type_message("null", expecting)));
        out = std::move(*value);
        return {};
    }
};

}  // namespace json_kind

// The kinds as readers of the next value of a text (each skips white space first).
template <class K>
JsonResult<typename K::type> read_kind_from_reader(JsonReader& reader) {
    typename K::type value{};
    if (auto r = K::from_text(reader, value); !r) return unexpected(std::move(r).error());
    return value;
}

}  // namespace velquor
