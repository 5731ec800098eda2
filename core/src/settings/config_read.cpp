// Reading Config from a TOML document. Keys are visited in file order (toml++
// keeps tables sorted, so we order by source position) and the first failure
// stops the read, so the reported error is the first one a reader of the file
// would meet.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <toml++/toml.h>

#include "config_toml.hpp"
#include "toml_scan.hpp"
#include "velquor/utf8.hpp"
#include "velquor/number_text.hpp"
#include "velquor/text_escape.hpp"

namespace velquor {
namespace {

struct ReadError {
    std::string reason;
    std::optional<toml::source_region> where;  // absent: no position to show
};

template <class T>
using Read = Expected<T, ReadError>;

bool has_position(const toml::source_region& r) { return r.begin.line > 0 && r.begin.column > 0; }

ReadError fail_at(const toml::node& n, std::string reason) {
    const auto& r = n.source();
    if (!has_position(r)) return {std::move(reason), std::nullopt};
    return {std::move(reason), r};
}

// What was found, as the invalid-type and invalid-value messages name it.
std::string found(const toml::node& n) {
    switch (n.type()) {
        case toml::node_type::string: return "string " + config_quoted(n.as_string()->get());
        case toml::node_type::integer: return fmt::format("integer `{}`", n.as_integer()->get());
        case toml::node_type::floating_point:
            return fmt::format("floating point `{}`", debug_float_text(n.as_floating_point()->get()));
        case toml::node_type::boolean: return fmt::format("boolean `{}`", n.as_boolean()->get());
        case toml::node_type::array: return "sequence";
        case toml::node_type::table: return "map";
        default: return "datetime";
    }
}

ReadError invalid_type(const toml::node& n, std::string_view expected) {
    return fail_at(n, fmt::format("invalid type: {}, expected {}", found(n), expected));
}

bool is_date_time(const toml::node& n) { return n.is_date() || n.is_time() || n.is_date_time(); }

// A table's entries in the order they appear in the file.
std::vector<std::pair<const toml::key*, const toml::node*>> in_file_order(const toml::table& t) {
    std::vector<std::pair<const toml::key*, const toml::node*>> v;
    for (auto&& [k, node] : t) v.emplace_back(&k, &node);
    std::stable_sort(v.begin(), v.end(), [](const auto& a, const auto& b) {
        const auto& pa = a.first->source().begin;
        const auto& pb = b.first->source().begin;
        return std::pair(pa.line, pa.column) < std::pair(pb.line, pb.column);
    });
    return v;
}

// ---- field values ----

Read<std::string> read_text(const toml::node& n) {
    if (auto s = n.as_string()) return s->get();
    return unexpected(invalid_type(n, "a string"));
}

Read<std::int32_t> read_i32(const toml::node& n) {
    auto i = n.as_integer();
    if (!i) return unexpected(invalid_type(n, "i32"));
    const std::int64_t v = i->get();
    if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
        return unexpected(fail_at(n, fmt::format("invalid value: {}, expected i32", found(n))));
    return static_cast<std::int32_t>(v);
}

Read<std::uint64_t> read_u64(const toml::node& n) {
    auto i = n.as_integer();
    if (!i) return unexpected(invalid_type(n, "u64"));
    if (i->get() < 0) return unexpected(fail_at(n, fmt::format("invalid value: {}, expected u64", found(n))));
    return static_cast<std::uint64_t>(i->get());
}

Read<double> read_f64(const toml::node& n) {
    if (auto f = n.as_floating_point()) return f->get();
    if (auto i = n.as_integer()) return static_cast<double>(i->get());
    return unexpected(invalid_type(n, "f64"));
}

Read<bool> read_bool(const toml::node& n) {
    if (auto b = n.as_boolean()) return b->get();
    return unexpected(invalid_type(n, "a boolean"));
}

std::optional<BrokerType> broker_type_named(std::string_view s) {
    if (s == "dxtrade") return BrokerType::dxtrade;
    if (s == "ibkr") return BrokerType::ibkr;
    return std::nullopt;
}

ReadError unknown_variant(const toml::node& at, std::string_view name) {
    return fail_at(at, fmt::format("unknown variant `{}`, expected `dxtrade` or `ibkr`", name));
}

// "dxtrade" / "ibkr", or the one-entry table form { ibkr = {} }.
Read<BrokerType> read_broker_type(const toml::node& n) {
    if (auto s = n.as_string()) {
        if (auto t = broker_type_named(s->get())) return *t;
        return unexpected(unknown_variant(n, s->get()));
    }
    auto table = n.as_table();
    if (!table) return unexpected(fail_at(n, "wanted string or table"));
    if (table->empty()) return unexpected(fail_at(n, "wanted exactly 1 element, found 0 elements"));
    if (table->size() > 1) return unexpected(fail_at(n, "wanted exactly 1 element, more than 1 element"));
    const auto entry = table->begin();  // its proxy lives in the iterator
    const toml::key& key = entry->first;
    const toml::node& value = entry->second;
    auto t = broker_type_named(key.str());
    if (!t) return unexpected(unknown_variant(n, key.str()));
    if (auto inner = value.as_table(); inner && !inner->empty())
        return unexpected(fail_at(value, "expected empty table"));
    if (auto inner = value.as_array(); inner && !inner->empty())
        return unexpected(fail_at(value, "expected empty array"));
    if (!value.is_table() && !value.is_array()) return unexpected(invalid_type(value, "unit"));
    return *t;
}

// ---- records ----

template <class Rec>
struct Field {
    std::string_view name;
    bool required;
    std::function<std::optional<ReadError>(const toml::node&, Rec&)> read;
};

// Binds a field reader to the member it fills.
template <class Rec, class T, class M>
Field<Rec> field(std::string_view name, bool required, Read<T> (*reader)(const toml::node&), M Rec::*member) {
    return {name, required, [reader, member](const toml::node& n, Rec& rec) -> std::optional<ReadError> {
                auto v = reader(n);
                if (!v) return std::move(v).error();
                rec.*member = std::move(*v);
                return std::nullopt;
            }};
}

template <class Rec>
struct RecordShape {
    std::string_view name;  // e.g. "BrokerConfig"
    std::vector<Field<Rec>> fields;
};

template <class Rec>
std::optional<ReadError> missing_required(const RecordShape<Rec>& shape, const std::vector<bool>& seen,
                                          const toml::node& n, bool positioned) {
    for (std::size_t i = 0; i < shape.fields.size(); ++i) {
        if (!shape.fields[i].required || seen[i]) continue;
        std::string reason = fmt::format("missing field `{}`", shape.fields[i].name);
        if (!positioned) return ReadError{std::move(reason), std::nullopt};
        return fail_at(n, std::move(reason));
    }
    return std::nullopt;
}

// `positioned` is false for the document root, which has no place to point at.
template <class Rec>
Read<Rec> read_record(const toml::node& n, const RecordShape<Rec>& shape, bool positioned = true) {
    Rec rec{};
    std::vector<bool> seen(shape.fields.size(), false);
    if (auto table = n.as_table()) {
        for (const auto& [key, value] : in_file_order(*table)) {
            const std::string_view name = key->str();
            auto it = std::find_if(shape.fields.begin(), shape.fields.end(),
                                   [name](const Field<Rec>& f) { return f.name == name; });
            if (it == shape.fields.end()) continue;  // unknown keys are skipped
            const auto i = static_cast<std::size_t>(it - shape.fields.begin());
            if (seen[i]) return unexpected(fail_at(*value, fmt::format("duplicate field `{}`", it->name)));
            seen[i] = true;
            if (auto e = it->read(*value, rec)) return unexpected(std::move(*e));
        }
        if (auto e = missing_required(shape, seen, n, positioned)) return unexpected(std::move(*e));
        return rec;
    }
    if (auto array = n.as_array()) {
        // Array form: the fields in declaration order; extra elements are ignored.
        for (std::size_t i = 0; i < shape.fields.size(); ++i) {
            if (i >= array->size()) {
                if (shape.fields[i].required)
                    return unexpected(fail_at(n, fmt::format("invalid length {}, expected struct {} with {} elements",
                                                             i, shape.name, shape.fields.size())));
                continue;
            }
            if (auto e = shape.fields[i].read(*array->get(i), rec)) return unexpected(std::move(*e));
        }
        return rec;
    }
    if (is_date_time(n)) {
        // Seen by the record as a table holding one key it does not know.
        if (auto e = missing_required(shape, seen, n, positioned)) return unexpected(std::move(*e));
        return rec;
    }
    return unexpected(invalid_type(n, fmt::format("struct {}", shape.name)));
}

const RecordShape<BrokerConfig>& broker_shape() {
    static const RecordShape<BrokerConfig> shape{
        "BrokerConfig",
        {
            field<BrokerConfig>("broker_type", false, &read_broker_type, &BrokerConfig::broker_type),
            field<BrokerConfig>("base_url", true, &read_text, &BrokerConfig::base_url),
            field<BrokerConfig>("gateway_address", false, &read_text, &BrokerConfig::gateway_address),
            field<BrokerConfig>("client_id", false, &read_i32, &BrokerConfig::client_id),
            field<BrokerConfig>("username", false, &read_text, &BrokerConfig::username),
            field<BrokerConfig>("password", false, &read_text, &BrokerConfig::password),
        }};
    return shape;
}

const RecordShape<AccountConfig>& account_shape() {
    static const RecordShape<AccountConfig> shape{
        "AccountConfig",
        {
            field<AccountConfig>("id", false, &read_text, &AccountConfig::id),
            field<AccountConfig>("allow_live", false, &read_bool, &AccountConfig::allow_live),
        }};
    return shape;
}

const RecordShape<TuiConfig>& tui_shape() {
    static const RecordShape<TuiConfig> shape{
        "TuiConfig",
        {
            field<TuiConfig>("refresh_ms", false, &read_u64, &TuiConfig::refresh_ms),
            field<TuiConfig>("debug_log", false, &read_text, &TuiConfig::debug_log),
        }};
    return shape;
}

const RecordShape<HotkeyBinding>& hotkey_shape() {
    static const RecordShape<HotkeyBinding> shape{
        "HotkeyBinding",
        {
            field<HotkeyBinding>("key", true, &read_text, &HotkeyBinding::key),
            field<HotkeyBinding>("action", true, &read_text, &HotkeyBinding::action),
            field<HotkeyBinding>("quantity", false, &read_f64, &HotkeyBinding::quantity),
            field<HotkeyBinding>("price_offset", false, &read_f64, &HotkeyBinding::price_offset),
        }};
    return shape;
}

Read<BrokerConfig> read_broker(const toml::node& n) { return read_record(n, broker_shape()); }
Read<AccountConfig> read_account(const toml::node& n) { return read_record(n, account_shape()); }
Read<TuiConfig> read_tui(const toml::node& n) { return read_record(n, tui_shape()); }

Read<std::vector<HotkeyBinding>> read_hotkeys(const toml::node& n) {
    auto array = n.as_array();
    if (!array) return unexpected(invalid_type(n, "a sequence"));
    std::vector<HotkeyBinding> list;
    list.reserve(array->size());
    for (const auto& element : *array) {
        auto h = read_record(element, hotkey_shape());
        if (!h) return unexpected(std::move(h).error());
        list.push_back(std::move(*h));
    }
    return list;
}

const RecordShape<Config>& config_shape() {
    static const RecordShape<Config> shape{
        "Config",
        {
            field<Config>("broker", true, &read_broker, &Config::broker),
            field<Config>("account", false, &read_account, &Config::account),
            field<Config>("tui", false, &read_tui, &Config::tui),
            field<Config>("hotkeys", false, &read_hotkeys, &Config::hotkeys),
            field<Config>("theme", false, &read_text, &Config::theme),
        }};
    return shape;
}

// The text of line `line` (from 1), without its line break; a view into `doc`.
std::string_view line_text(std::string_view doc, std::size_t line) {
    std::size_t start = 0;
    for (std::size_t l = 1; l < line; ++l) {
        const auto nl = doc.find('\n', start);
        if (nl == std::string_view::npos) return doc.substr(doc.size());
        start = nl + 1;
    }
    auto end = doc.find('\n', start);
    if (end == std::string_view::npos) end = doc.size();
    auto text = doc.substr(start, end - start);
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    return text;
}

// Byte offset of a line and column (code points, from 1).
std::size_t offset_of(std::string_view doc, std::size_t line, std::size_t column) {
    const auto text = line_text(doc, line);
    std::size_t at = static_cast<std::size_t>(text.data() - doc.data());
    for (std::size_t col = 1; col < column && at < doc.size() && doc[at] != '\n'; ++col) {
        ++at;
        while (at < doc.size() && (static_cast<unsigned char>(doc[at]) & 0xC0) == 0x80) ++at;
    }
    return at;
}

toml::source_position position_of(std::string_view doc, std::size_t offset) {
    const auto head = doc.substr(0, offset);
    const std::size_t line_start = head.rfind('\n') == std::string_view::npos ? 0 : head.rfind('\n') + 1;
    const auto line = static_cast<std::size_t>(std::count(head.begin(), head.end(), '\n')) + 1;
    const std::size_t column = utf8_length(head.substr(line_start)) + 1;
    constexpr std::size_t most = std::numeric_limits<toml::source_index>::max();
    return {static_cast<toml::source_index>(std::min(line, most)),
            static_cast<toml::source_index>(std::min(column, most))};
}

// What an echoed line shows in place of a user name or password.
constexpr std::string_view secret_mask = "********";

// One echoed line as the trader sees it: secret values masked, control
// characters written as escapes (the line goes to a terminal), and where each
// column of the original line ends up, so the carets stay under it.
class ShownLine {
public:
    ShownLine(std::string_view doc, std::string_view line, const std::vector<TomlSpan>& secrets) {
        const std::size_t from = static_cast<std::size_t>(line.data() - doc.data());
        std::size_t i = 0;  // byte in `line`
        auto secret = secrets.begin();  // the spans come in file order and do not overlap
        while (i < line.size()) {
            const std::size_t at = from + i;
            while (secret != secrets.end() && secret->end <= at) ++secret;
            if (secret != secrets.end() && secret->begin <= at) {
                // The whole rest of the value (on this line) is one mask.
                shown_at_.push_back(width_);
                text_ += secret_mask;
                width_ += secret_mask.size();
                const std::size_t end = std::min(secret->end - from, line.size());
                const std::size_t mask_at = width_ - secret_mask.size();
                for (++i; i < end; ++i)
                    if ((static_cast<unsigned char>(line[i]) & 0xC0) != 0x80) shown_at_.push_back(mask_at);
                continue;
            }
            std::size_t n = 1;
            while (i + n < line.size() && (static_cast<unsigned char>(line[i + n]) & 0xC0) == 0x80) ++n;
            const auto ch = line.substr(i, n);
            shown_at_.push_back(width_);
            // A character shown as an escape takes one column per byte of it.
            const std::string shown = visible_text(ch);
            text_ += shown;
            width_ += shown == ch ? 1 : shown.size();
            i += n;
        }
    }

    const std::string& text() const { return text_; }
    std::size_t width() const { return width_; }

    // Where a column (from 1) of the original line is shown; inside a mask:
    // at its start; past the end: as far past the shown end.
    std::size_t column(std::size_t original) const {
        if (original == 0) return 0;
        if (original <= shown_at_.size()) return shown_at_[original - 1] + 1;
        return width_ + (original - shown_at_.size());
    }

private:
    std::string text_;
    std::size_t width_ = 0;              // in columns
    std::vector<std::size_t> shown_at_;  // per code point of the line: its shown column, from 0
};

// A reason may quote what the parser saw ("saw 'h'", "integer `1234`"); at a
// secret value those quotes are masked when they show any of it.
std::string masked_reason(std::string_view reason, std::string_view secret) {
    std::string out;
    std::size_t i = 0;
    while (i < reason.size()) {
        const char q = reason[i];
        const std::size_t close = (q == '\'' || q == '`' || q == '"') ? reason.find(q, i + 1) : std::string_view::npos;
        if (close == std::string_view::npos) {
            out += q;
            ++i;
            continue;
        }
        const auto inside = reason.substr(i + 1, close - i - 1);
        out += q;
        out += !inside.empty() && secret.find(inside) != std::string_view::npos ? secret_mask : inside;
        out += q;
        i = close + 1;
    }
    return out;
}

std::string error_text(std::string_view doc, const ReadError& e, const TomlScan& scan) {
    if (!e.where) return e.reason + "\n";
    const auto line = static_cast<std::size_t>(e.where->begin.line);
    const auto column = static_cast<std::size_t>(e.where->begin.column);
    const ShownLine shown(doc, line_text(doc, line), scan.secret_values);
    const std::size_t shown_column = shown.column(column);

    // One caret per character of the span, cut at the end of the line, at least one.
    const std::size_t content_len = shown.width();
    std::size_t span = content_len >= shown_column ? content_len - shown_column + 1 : 0;
    const auto& end = e.where->end;
    if (end.line == e.where->begin.line && end.column > e.where->begin.column) {
        const std::size_t shown_end = shown.column(end.column);
        span = std::min<std::size_t>(span, shown_end > shown_column ? shown_end - shown_column : 1);
    }
    span = std::max<std::size_t>(span, 1);

    std::string reason = e.reason;
    const std::size_t at = offset_of(doc, line, column);
    for (const auto& s : scan.secret_values)
        if (at >= s.begin && at <= s.end) reason = masked_reason(reason, doc.substr(s.begin, s.end - s.begin));

    const std::string gutter(fmt::formatted_size("{}", line) + 1, ' ');
    std::string out = fmt::format("TOML parse error at line {}, column {}\n", line, column);
    out += gutter + "|\n";
    out += fmt::format("{} | {}\n", line, shown.text());
    out += gutter + "|" + std::string(shown_column, ' ') + std::string(span, '^') + "\n";
    out += reason + "\n";
    return out;
}

}  // namespace

Expected<Config, std::string> read_config_text(std::string_view text) {
    const TomlScan scan = scan_toml(text);
    if (scan.too_deep_at) {
        // Refused before the parser sees it: parsing it would exhaust the stack.
        const auto at = position_of(text, *scan.too_deep_at);
        toml::source_region where{at, {at.line, static_cast<toml::source_index>(at.column + 1)}, nullptr};
        return unexpected(error_text(
            text, ReadError{fmt::format("exceeded maximum nesting depth of {}", max_toml_depth), where}, scan));
    }
    toml::table doc;
    try {
        doc = toml::parse(text);
    } catch (const toml::parse_error& err) {
        return unexpected(error_text(text, ReadError{std::string(err.description()), err.source()}, scan));
    }
    auto config = read_record(doc, config_shape(), /*positioned=*/false);
    if (!config) return unexpected(error_text(text, config.error(), scan));
    return std::move(*config);
}

}  // namespace velquor
