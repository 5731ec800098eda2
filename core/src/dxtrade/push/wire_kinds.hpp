#pragma once
// Field kinds that the push-message records need beyond the model's: values
// that may not be null but may be missing, a required record, and a field
// that takes any JSON value as it came. They plug into the model's field
// tables (velquor/model/json_fields.hpp).

#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "velquor/model/json_fields.hpp"

namespace velquor::json_kind {

// K's value where null fails like any wrong type, but a missing key leaves
// the member at its default (0, "", an empty list).
template <class K>
struct Strict : Required<K> {
    static constexpr bool required = false;
};

// A nested record that must occur; null fails with the record's own type error.
template <class R>
struct RequiredRecord {
    using type = R;
    static constexpr bool required = true;
    static JsonResult<void> from_value(const nlohmann::json& v, type& out) {
        auto record = record_from_value<R>(v);
        if (!record) return unexpected(std::move(record).error());
        out = std::move(*record);
        return {};
    }
    static JsonResult<void> from_text(JsonReader& r, type& out) {
        auto record = record_from_reader<R>(r);
        if (!record) return unexpected(std::move(record).error());
        out = std::move(*record);
        return {};
    }
};

// Any JSON value, null included, held as it came; the key must occur.
struct AnyJson {
    using type = nlohmann::json;
    static constexpr bool required = true;
    static JsonResult<void> from_value(const nlohmann::json& v, type& out) {
        out = v;
        return {};
    }
    static JsonResult<void> from_text(JsonReader& r, type& out) {
        auto v = r.read_value();
        if (!v) return unexpected(std::move(v).error());
        out = std::move(*v);
        return {};
    }
};

}  // namespace velquor::json_kind
