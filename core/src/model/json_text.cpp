/*
 * Turns nlohmann::json values into compact JSON text and into short descriptions for error
 * messages. append_json_quoted does the string escaping for the scalar writer, the compact writer
 * and the description helpers. json_compact_text walks containers with its own stack of frames and
 * writes each scalar through append_scalar, which writes non-finite floats as null.
 * json_value_text chooses between empty text for null, the raw string, and the compact form. The
 * message helpers only place already-described pieces into a fixed sentence.
 */
#include "velquor/model/json_text.hpp"

#include <cmath>
#include <vector>

#include <fmt/format.h>

#include "velquor/number_text.hpp"

namespace velquor {
namespace {

void append_float(std::string& out, double d) {
    // A generic value never holds NaN or an infinity when it came from a
    // text; one built by hand still gets valid JSON.
    if (!std::isfinite(d)) {
        out += "null";
        return;
    }
    out += json_float_text(d);
}

// Integers are read at their stored width, so an unsigned 18446744073709551615 prints digit for
// digit and does not wrap to a negative.
void append_scalar(std::string& out, const nlohmann::json& v) {
    using T = nlohmann::json::value_t;
    switch (v.type()) {
        case T::boolean: out += v.get<bool>() ? "true" : "false"; break;
        case T::number_unsigned: out += std::to_string(v.get<std::uint64_t>()); break;
        case T::number_integer: out += std::to_string(v.get<std::int64_t>()); break;
        case T::number_float: append_float(out, v.get<double>()); break;
        case T::string: append_json_quoted(out, v.get_ref<const std::string&>()); break;
        default: out += "null"; break;  // null, and kinds a text never yields
    }
}

}  // namespace

void append_json_quoted(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out.push_back('"');
    for (char ch : text) {
        // Taken as unsigned so bytes above 0x7f are large values and skip the control branch,
        // instead of being negative and passing the c < 0x20 test.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    // c is below 0x20 here, so the high digit is always 0 or 1.
                    out.push_back(kHex[c >> 4]);
                    out.push_back(kHex[c & 0xF]);
                } else {
                    out.push_back(ch);
                }
        }
    }
    out.push_back('"');
}

std::string json_quoted(std::string_view text) {
    std::string out;
    append_json_quoted(out, text);
    return out;
}

// Each frame holds a container and an iterator to its next child. Example: {"a":[1,2]} pushes the
// object, writes "a":, pushes the array, writes 1 then ,2, closes ], and then closes }.
std::string json_compact_text(const nlohmann::json& value) {
    // Iterative, so a deeply nested value from a push message cannot exhaust the stack.
    struct Frame {
        const nlohmann::json* container;
        nlohmann::json::const_iterator it;
    };
    std::string out;
    std::vector<Frame> stack;
    // Containers get their opening bracket and a frame, while scalars are written at once, so a
    // top-level scalar leaves the stack empty and the loop never runs.
    auto open = [&](const nlohmann::json& v) {
        if (v.is_array() || v.is_object()) {
            out.push_back(v.is_array() ? '[' : '{');
            stack.push_back({&v, v.cbegin()});
        } else {
            append_scalar(out, v);
        }
    };
    open(value);
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.it == f.container->cend()) {
            out.push_back(f.container->is_array() ? ']' : '}');
            stack.pop_back();
            continue;
        }
        // A comma goes before every child except the first.
        if (f.it != f.container->cbegin()) out.push_back(',');
        const bool object = f.container->is_object();
        const nlohmann::json& child = *f.it;
        if (object) {
            append_json_quoted(out, f.it.key());
            out.push_back(':');
        }
        // The iterator moves on before the child opens, because open may push a frame and
        // reallocate the vector that f points into.
        ++f.it;
        open(child);  // may grow the stack: f is not used after this
    }
    return out;
}

// Only the Float form, reached after the switch, goes through json_float_text; integers print
// through std::to_string with their own sign.
std::string json_number_text(const JsonNumber& n) {
    switch (n.form) {
        case JsonNumber::Form::Unsigned: return std::to_string(n.u);
        case JsonNumber::Form::Signed: return std::to_string(n.i);
        case JsonNumber::Form::Float: break;
    }
    return json_float_text(n.d);
}

std::string describe_json_number(const JsonNumber& n) {
    if (n.form == JsonNumber::Form::Float) return fmt::format("floating point `{}`", json_float_text(n.d));
    return fmt::format("integer `{}`", json_number_text(n));
}

// Scalars show their kind and literal, and strings their escaped quoted form. Containers show only
// sequence or map, so a message never includes a whole nested value.
std::string describe_json_value(const nlohmann::json& value) {
    using T = nlohmann::json::value_t;
    switch (value.type()) {
        case T::boolean: return value.get<bool>() ? "boolean `true`" : "boolean `false`";
        case T::number_unsigned: return fmt::format("integer `{}`", value.get<std::uint64_t>());
        case T::number_integer: return fmt::format("integer `{}`", value.get<std::int64_t>());
        case T::number_float: return fmt::format("floating point `{}`", json_float_text(value.get<double>()));
        case T::string: return "string " + json_quoted(value.get_ref<const std::string&>());
        case T::array: return "sequence";
        case T::object: return "map";
        default: return "null";
    }
}

// Example: the pieces string "x" and u64 give: invalid type: string "x", expected u64.
std::string invalid_type_message(std::string_view unexpected, std::string_view expecting) {
    return fmt::format("invalid type: {}, expected {}", unexpected, expecting);
}

std::string invalid_value_message(std::string_view unexpected, std::string_view expecting) {
    return fmt::format("invalid value: {}, expected {}", unexpected, expecting);
}

// A string yields its content without quotes, so the string "5" and the number 5 both give the
// text 5.
std::string json_value_text(const nlohmann::json& value) {
    if (value.is_null()) return {};
    if (value.is_string()) return value.get_ref<const std::string&>();
    return json_compact_text(value);
}

}  // namespace velquor
