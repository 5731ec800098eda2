// The fixed layout of a saved config.toml: root keys, then [broker],
// [account], [tui] and one [[hotkeys]] entry per binding, keys in record order,
// a blank line before every header but a first one.

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "config_toml.hpp"
#include "velquor/utf8.hpp"
#include "velquor/number_text.hpp"

namespace velquor {
namespace {

std::string toml_string(std::string_view s) {
    std::string out = "\"";
    for (char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        switch (ch) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default:
                // The test uses the unsigned copy because a plain char may be signed. A UTF-8 byte
                // such as 0xC3 would then be negative, pass `< 0x20` and be wrongly escaped.
                if (c < 0x20 || c == 0x7F) out += fmt::format("\\u{:04X}", c);
                else out += ch;
        }
    }
    return out + "\"";
}

// Always a float to a TOML reader: 1 -> "1.0".
std::string toml_float(double v) {
    // TOML spells its special floats as nan, inf and -inf. The sign of a NaN is not kept.
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    return json_float_text(v);
}

// Builds the file text in out_. When a text key fails, error_ holds the reason and the caller
// returns at once, so nothing more is appended after a failure.
class Writer {
public:
    void header(std::string_view h) {
        // The separating blank line is skipped only while nothing has been written. So when there
        // are hotkeys and no theme, [broker] is the file's first line.
        if (!out_.empty()) out_ += '\n';
        out_ += h;
        out_ += '\n';
    }
    void key(std::string_view k, std::string_view value_text) {
        out_ += k;
        out_ += " = ";
        out_ += value_text;
        out_ += '\n';
    }
    // Texts that are not UTF-8 would make a file that no longer loads.
    bool text(std::string_view k, std::string_view path, std::string_view value) {
        if (!is_valid_utf8(value)) {
            error_ = fmt::format("`{}` is not valid UTF-8", path);
            return false;
        }
        key(k, toml_string(value));
        return true;
    }
    // Moves the buffer out, so it is meant to be called once, at the end.
    std::string take() { return std::move(out_); }
    const std::string& error() const { return error_; }

private:
    std::string out_;
    std::string error_;
};

}  // namespace

Expected<std::string, std::string> config_file_text(const Config& c) {
    Writer w;
    auto fail = [&]() { return unexpected(w.error()); };

    // Root keys must come before the first header, or TOML would place them in that table. An
    // empty hotkey list has no [[hotkeys]] tables to show it, so it is written here inline as an
    // empty array.
    if (c.hotkeys.empty()) w.key("hotkeys", "[]");
    if (c.theme && !w.text("theme", "theme", *c.theme)) return fail();

    // username and password never reach the file.
    w.header("[broker]");
    w.key("broker_type", toml_string(broker_type_name(c.broker.broker_type)));
    if (!w.text("base_url", "broker.base_url", c.broker.base_url)) return fail();
    if (c.broker.gateway_address && !w.text("gateway_address", "broker.gateway_address", *c.broker.gateway_address))
        return fail();
    if (c.broker.client_id) w.key("client_id", fmt::format("{}", *c.broker.client_id));

    w.header("[account]");
    if (c.account.id && !w.text("id", "account.id", *c.account.id)) return fail();
    // Written even when false, unlike the optional keys.
    w.key("allow_live", c.account.allow_live ? "true" : "false");

    w.header("[tui]");
    // TOML integers are signed 64-bit, so any refresh_ms above 9223372036854775807 (for example
    // 2^63) is refused before anything invalid is written.
    if (c.tui.refresh_ms > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return unexpected(fmt::format("`tui.refresh_ms` {} is out of range for a TOML integer", c.tui.refresh_ms));
    w.key("refresh_ms", fmt::format("{}", c.tui.refresh_ms));
    if (c.tui.debug_log && !w.text("debug_log", "tui.debug_log", *c.tui.debug_log)) return fail();

    // Each binding opens its own [[hotkeys]] table. Key and action are always written; quantity
    // and price_offset appear only when set, and always as floats.
    for (const auto& h : c.hotkeys) {
        w.header("[[hotkeys]]");
        if (!w.text("key", "hotkeys.key", h.key)) return fail();
        if (!w.text("action", "hotkeys.action", h.action)) return fail();
        if (h.quantity) w.key("quantity", toml_float(*h.quantity));
        if (h.price_offset) w.key("price_offset", toml_float(*h.price_offset));
    }
    return w.take();
}

}  // namespace velquor
