/*
 * Runs the symbol search request and reads its JSON answer into SymbolMatch values. Three nested
 * records describe the answer, and their field tables, reached through the json_record_desc
 * overloads, tell record_from_text how to fill them. The outer two records wrap their single field
 * in NotNull, so a missing root or list is accepted but an explicit null is an error.
 * read_symbol_matches accepts any body; search_symbols only adds the GET and the status check in
 * front of it.
 */
#include <fmt/format.h>

#include "read_answer.hpp"
#include "rest_answers.hpp"
#include "velquor/dxtrade/dxtrade_broker.hpp"
#include "velquor/model/json_fields.hpp"
#include "velquor/model/json_text.hpp"
#include "velquor/net/url.hpp"

namespace velquor {
namespace {

// The search answer as the server sends it.
struct DxTradeSuggest {
    // Kept as raw JSON and turned into text by to_match.
    OptJson id;
    OptText name;
    OptText description;
    OptText type;
    OptText exchange;
    OptF64 tickSize;
};
struct MultiAssetRoot {
    std::optional<std::vector<DxTradeSuggest>> suggests;  // missing: none
};
struct MultiAssetSuggestResponse {
    std::optional<MultiAssetRoot> root;  // missing: an empty root
};

const json_fields::RecordDesc& json_record_desc(const DxTradeSuggest*);
const json_fields::RecordDesc& json_record_desc(const MultiAssetRoot*);
const json_fields::RecordDesc& json_record_desc(const MultiAssetSuggestResponse*);

// A field that may be missing but not null: null fails as a value of the
// wrong kind ("invalid type: null, expected ...").
template <class K, const char* Expecting>
struct NotNull {
    using type = typename K::type;
    // Not required: an absent field leaves the optional empty.
    static constexpr bool required = false;
    static JsonResult<void> from_value(const nlohmann::json& v, type& out) {
        if (v.is_null()) return unexpected(json_fields::value_error(invalid_type_message("null", Expecting)));
        return K::from_value(v, out);
    }
    static JsonResult<void> from_text(JsonReader& r, type& out) {
        // In JSON text only the null literal starts with 'n', so this catches null before the
        // wrapped kind reads it.
        if (r.peek() == 'n') return unexpected(r.invalid_type(Expecting));
        return K::from_text(r, out);
    }
};

// The expected-kind words placed in the null error, as in "invalid type: null, expected a
// sequence" for a null suggests.
constexpr char kRootExpecting[] = "struct MultiAssetRoot";
constexpr char kListExpecting[] = "a sequence";

using json_fields::field;
namespace k = json_kind;

constexpr json_fields::FieldDesc kSuggestFields[] = {
    field<k::RawJson, &DxTradeSuggest::id>("id"),
    field<k::Text, &DxTradeSuggest::name>("name"),
    field<k::Text, &DxTradeSuggest::description>("description"),
    field<k::Text, &DxTradeSuggest::type>("type"),
    field<k::Text, &DxTradeSuggest::exchange>("exchange"),
    field<k::Number, &DxTradeSuggest::tickSize>("tickSize"),
};
constexpr json_fields::FieldDesc kRootFields[] = {
    field<NotNull<k::ListOf<DxTradeSuggest>, kListExpecting>, &MultiAssetRoot::suggests>("suggests"),
};
constexpr json_fields::FieldDesc kResponseFields[] = {
    field<NotNull<k::Record<MultiAssetRoot>, kRootExpecting>, &MultiAssetSuggestResponse::root>("root"),
};

const json_fields::RecordDesc& json_record_desc(const DxTradeSuggest*) {
    static constexpr json_fields::RecordDesc d{"struct DxTradeSuggest", kSuggestFields};
    return d;
}
const json_fields::RecordDesc& json_record_desc(const MultiAssetRoot*) {
    static constexpr json_fields::RecordDesc d{"struct MultiAssetRoot", kRootFields};
    return d;
}
const json_fields::RecordDesc& json_record_desc(const MultiAssetSuggestResponse*) {
    static constexpr json_fields::RecordDesc d{"struct MultiAssetSuggestResponse", kResponseFields};
    return d;
}

// Every field is moved over as it is; only id changes form.
SymbolMatch to_match(DxTradeSuggest s) {
    SymbolMatch m;
    if (s.id) m.id = json_value_text(*s.id);
    m.name = std::move(s.name);
    m.description = std::move(s.description);
    m.type = std::move(s.type);
    m.exchange = std::move(s.exchange);
    m.tick_size = s.tickSize;
    return m;
}

}  // namespace

Result<std::vector<SymbolMatch>> read_symbol_matches(std::string_view body) {
    auto response = record_from_text<MultiAssetSuggestResponse>(body);
    // Invalid JSON or a field of the wrong kind fails the whole body, with no partial list.
    // {"root":{}} gives an empty list, while {"root":null} gives an Io error.
    if (!response) return unexpected(json_read_failure(response.error()));
    std::vector<SymbolMatch> out;
    if (response->root && response->root->suggests)
        for (auto& s : *response->root->suggests) out.push_back(to_match(std::move(s)));
    return out;
}

Result<std::vector<SymbolMatch>> DxTradeBroker::search_symbols(const std::string& text) {
    const std::string url =
        fmt::format("{}/api/suggest/multiasset?text={}&instrumentTypes=STOCK&instrumentTypes=ETF&groupBy=NONE",
                    base_url_, net::percent_encode(text));
    const auto answer = agent_.get(url, api_headers());
    auto body = answer_body(answer);
    // A missing answer or an error status comes back as the http_error from answer_body.
    if (!body) return unexpected(std::move(body).error());
    return read_symbol_matches(*body);
}

}  // namespace velquor
