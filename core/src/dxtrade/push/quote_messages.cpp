/*
 * Decodes quote, trade and summary push bodies. Each wire record has a field table that
 * json_record_desc hands to the model's generic readers, list_from_value for parsed JSON and
 * list_from_text for raw text. updates_of then turns each record into a PriceUpdate and drops any
 * record without a symbol, and price_updates_to_events wraps the results as broker events. Summary
 * prices use a lenient float kind that takes numbers, null, or strings holding a number, "NaN" or
 * an infinity word. Summary bodies are only checked for shape and produce no updates.
 */
#include "velquor/dxtrade/push/quote_messages.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <utility>

#include "velquor/model/json_text.hpp"
#include "velquor/number_text.hpp"
#include "wire_kinds.hpp"

namespace velquor {
namespace {

using json_fields::FieldDesc;
using json_fields::RecordDesc;
using json_fields::field;
namespace k = json_kind;

// Shared by the type and value errors of the lenient kind, so both name the same accepted forms.
constexpr std::string_view kLenientExpecting = "a float or the string \"NaN\"";

// ASCII-only case folding. Lengths are compared first, so "inf" against "infinity" is false
// without reading past either end.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

// A decimal number or one of the words, or nothing when the text is not one.
std::optional<double> parse_lenient_text(std::string_view text) {
    if (text == "NaN" || text == "nan") return std::nullopt;  // the caller maps these to absent first
    std::string_view rest = text;
    bool negative = false;
    if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) {
        negative = rest.front() == '-';
        rest.remove_prefix(1);
    }
    // A bare sign or a second sign, as in "+-5", is rejected. The one leading sign is stripped
    // here because from_chars takes no '+', and it is put back on the result.
    if (rest.empty() || rest.front() == '+' || rest.front() == '-') return std::nullopt;
    const char first = rest.front();
    // The word check is case-insensitive, so "-Infinity" gives -inf and "NAN" gives a NaN value.
    // The exact spellings "NaN" and "nan" were refused above.
    if ((first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z')) {
        double v;
        if (equals_ignoring_case(rest, "inf") || equals_ignoring_case(rest, "infinity"))
            v = std::numeric_limits<double>::infinity();
        else if (equals_ignoring_case(rest, "nan"))
            v = std::numeric_limits<double>::quiet_NaN();
        else
            return std::nullopt;  // from_chars would also take "nan(...)"
        return negative ? -v : v;
    }
    // Digits, an optional fraction and exponent: nothing else may stand here.
    for (char c : rest)
        if (!((c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-')) return std::nullopt;
    // The character check above keeps hex and other forms out. from_chars must then consume all of
    // rest, so "1.2.3" fails.
    double v = 0.0;
    const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), v, std::chars_format::general);
    if (end != rest.data() + rest.size()) return std::nullopt;
    // Out of range: the sign of decimal_exponent(rest) picks infinity when it is zero or more and
    // 0.0 otherwise, before the sign is applied.
    if (ec == std::errc::result_out_of_range) {
        v = decimal_exponent(rest) >= 0 ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (ec != std::errc()) {
        return std::nullopt;
    }
    return negative ? -v : v;
}

// Exactly "NaN" or "nan" is a successful absent value, not an error. Any other text must parse, or
// the error names `described` and the accepted forms.
JsonResult<std::optional<double>> lenient_text(std::string_view text, std::string_view described) {
    if (text == "NaN" || text == "nan") return std::optional<double>{};
    if (auto v = parse_lenient_text(text)) return std::optional<double>(*v);
    return unexpected(json_fields::value_error(invalid_value_message(described, kLenientExpecting)));
}

// The kind of lenient_f64 for the field tables.
struct LenientF64 {
    using type = OptF64;
    static constexpr bool required = false;
    static JsonResult<void> from_value(const nlohmann::json& v, type& out) {
        auto r = lenient_f64(v);
        if (!r) return unexpected(std::move(r).error());
        out = *r;
        return {};
    }
    // Reads straight from the reader. Null clears the value. A string goes through lenient_text,
    // with the error placed at the reader's position, so "1e3" gives 1000. A '-' or digit starts a
    // number, and any other value fails as a wrong type.
    static JsonResult<void> from_text(JsonReader& r, type& out) {
        auto null = r.try_null();
        if (!null) return unexpected(std::move(null).error());
        if (*null) {
            out.reset();
            return {};
        }
        const int c = r.peek();
        if (c == '"') {
            auto s = r.read_string();
            if (!s) return unexpected(std::move(s).error());
            auto v = lenient_text(*s, "string " + json_quoted(*s));
            if (!v) return unexpected(r.error_here(std::move(v).error().message));
            out = *v;
            return {};
        }
        if (c == '-' || (c >= '0' && c <= '9')) {
            auto n = r.read_number();
            if (!n) return unexpected(std::move(n).error());
            out = json_number_to_double(*n);
            return {};
        }
        return unexpected(r.invalid_type(kLenientExpecting));
    }
};

constexpr FieldDesc kQuoteWireFields[] = {
    field<k::Text, &QuoteWire::symbol>("symbol"),
    field<k::Number, &QuoteWire::bid>("bid"),
    field<k::Number, &QuoteWire::ask>("ask"),
    field<k::Number, &QuoteWire::markPrice>("markPrice"),
    field<k::Integer, &QuoteWire::date>("date"),
};

constexpr FieldDesc kTradeWireFields[] = {
    field<k::Text, &TradeWire::symbol>("symbol"),
    field<k::Number, &TradeWire::last>("last"),
    field<k::Integer, &TradeWire::volume>("volume"),
    field<k::Integer, &TradeWire::quantity>("quantity"),
    field<k::Integer, &TradeWire::time>("time"),
    field<k::Integer, &TradeWire::lastDirection>("lastDirection"),
};

// Summary prices use LenientF64, so a "NaN" string becomes an absent price instead of failing the
// whole list.
constexpr FieldDesc kSummaryWireFields[] = {
    field<k::Text, &SummaryWire::symbol>("symbol"),
    field<LenientF64, &SummaryWire::dayHigh>("dayHigh"),
    field<LenientF64, &SummaryWire::dayLow>("dayLow"),
    field<LenientF64, &SummaryWire::dayOpen>("dayOpen"),
    field<LenientF64, &SummaryWire::dayClosePrice>("dayClosePrice"),
    field<LenientF64, &SummaryWire::prevDayClose>("prevDayClose"),
    field<k::Integer, &SummaryWire::openInterest>("openInterest"),
    field<k::Integer, &SummaryWire::quantity>("quantity"),
};

// Converts entries in order and keeps only those that give a value. The reserve covers the case
// where none is dropped.
template <class Wire, class Convert>
std::vector<PriceUpdate> updates_of(const std::vector<Wire>& entries, Convert convert) {
    std::vector<PriceUpdate> out;
    out.reserve(entries.size());
    for (const Wire& w : entries)
        if (auto u = convert(w)) out.push_back(std::move(*u));
    return out;
}

}  // namespace

// Each table is a function-local static constexpr, so the returned reference stays valid for the
// whole program.
const RecordDesc& json_record_desc(const QuoteWire*) {
    static constexpr RecordDesc d{"struct QuoteWire", kQuoteWireFields};
    return d;
}
const RecordDesc& json_record_desc(const TradeWire*) {
    static constexpr RecordDesc d{"struct TradeWire", kTradeWireFields};
    return d;
}
const RecordDesc& json_record_desc(const SummaryWire*) {
    static constexpr RecordDesc d{"struct SummaryWire", kSummaryWireFields};
    return d;
}

// The parsed-JSON counterpart of LenientF64::from_text. Any JSON number is taken as a double, and
// booleans, arrays and objects fail as wrong types.
JsonResult<std::optional<double>> lenient_f64(const nlohmann::json& value) {
    if (value.is_null()) return std::optional<double>{};
    if (value.is_number()) return std::optional<double>(value.get<double>());
    if (value.is_string()) return lenient_text(value.get_ref<const std::string&>(), describe_json_value(value));
    return unexpected(json_fields::value_error(invalid_type_message(describe_json_value(value), kLenientExpecting)));
}

// markPrice becomes the update's last price and date its time. Volume stays at its default.
std::optional<PriceUpdate> quote_to_price_update(const QuoteWire& q) {
    if (!q.symbol) return std::nullopt;
    PriceUpdate u;
    u.bid = q.bid;
    u.ask = q.ask;
    u.last = q.markPrice;
    u.time = q.date;
    u.symbol = *q.symbol;
    return u;
}

// The trade's quantity and lastDirection are not carried into the update.
std::optional<PriceUpdate> trade_to_price_update(const TradeWire& t) {
    if (!t.symbol) return std::nullopt;
    PriceUpdate u;
    u.last = t.last;
    u.time = t.time;
    u.volume = t.volume;
    u.symbol = *t.symbol;
    return u;
}

// Gives nullopt only when the list as a whole fails to read. Entries without a symbol are dropped,
// so the result may be empty.
std::optional<std::vector<PriceUpdate>> decode_quote_body(const nlohmann::json& body) {
    auto entries = list_from_value<QuoteWire>(body);
    if (!entries) return std::nullopt;
    return updates_of(*entries, quote_to_price_update);
}

std::optional<std::vector<PriceUpdate>> decode_trade_body(const nlohmann::json& body) {
    auto entries = list_from_value<TradeWire>(body);
    if (!entries) return std::nullopt;
    return updates_of(*entries, trade_to_price_update);
}

// Reports only whether the body reads as a list of summary records; the values are discarded.
bool decode_summary_body(const nlohmann::json& body) { return bool(list_from_value<SummaryWire>(body)); }

std::optional<std::vector<PriceUpdate>> decode_quote_body_text(std::string_view body) {
    auto entries = list_from_text<QuoteWire>(body);
    if (!entries) return std::nullopt;
    return updates_of(*entries, quote_to_price_update);
}

std::optional<std::vector<PriceUpdate>> decode_trade_body_text(std::string_view body) {
    auto entries = list_from_text<TradeWire>(body);
    if (!entries) return std::nullopt;
    return updates_of(*entries, trade_to_price_update);
}

std::vector<BrokerEvent> price_updates_to_events(std::vector<PriceUpdate> updates) {
    std::vector<BrokerEvent> out;
    out.reserve(updates.size());
    for (PriceUpdate& u : updates) out.emplace_back(events::PriceUpdate{std::move(u)});
    return out;
}

}  // namespace velquor
