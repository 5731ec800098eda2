/*
 * Reads order-book ladder and time-and-sale push bodies into wire structs through field tables,
 * then turns them into broker events. Each decode_* function reads a list either from a parsed
 * JSON value or straight from text, and returns nothing on any failure, dropping the error.
 * ladder_to_depth keeps only the books whose model filter is ORDER and makes one Depth event of
 * each. time_and_sale_events flattens the per-symbol groups into one event per trade entry.
 */
#include "velquor/dxtrade/push/depth_messages.hpp"

#include <utility>

#include "wire_kinds.hpp"

namespace velquor {
namespace {

using json_fields::FieldDesc;
using json_fields::RecordDesc;
using json_fields::field;
namespace k = json_kind;

// An exchange entry's size is an integer on the wire; depth_levels widens it to double.
constexpr FieldDesc kExchangeFields[] = {
    field<k::Required<k::Text>, &LadderExchangeWire::exchangeCode>("exchangeCode"),
    field<k::Strict<k::Integer>, &LadderExchangeWire::size>("size"),
};

// Each level must carry price and size. Its market makers are a Strict list, and depth_levels
// copies them in wire order.
constexpr FieldDesc kLevelFields[] = {
    field<k::Required<k::Number>, &LadderLevelWire::price>("price"),
    field<k::Required<k::Integer>, &LadderLevelWire::size>("size"),
    field<k::Strict<k::ListOf<LadderExchangeWire>>, &LadderLevelWire::marketMakerTOs>("marketMakerTOs"),
};

constexpr FieldDesc kSymbolFields[] = {
    field<k::Required<k::Text>, &LadderSymbolWire::symbol>("symbol"),
    field<k::Required<k::Text>, &LadderSymbolWire::modelFilter>("modelFilter"),
};

// orderBookSymbol must be present as a whole record, because ladder_to_depth reads its symbol and
// modelFilter for every book.
constexpr FieldDesc kBookFields[] = {
    field<k::RequiredRecord<LadderSymbolWire>, &LadderBookWire::orderBookSymbol>("orderBookSymbol"),
    field<k::Strict<k::ListOf<LadderLevelWire>>, &LadderBookWire::bids>("bids"),
    field<k::Strict<k::ListOf<LadderLevelWire>>, &LadderBookWire::asks>("asks"),
};

// A trade entry needs time, price and size. exchangeCode and type may be missing, and
// time_and_sale_event turns a missing exchangeCode into an empty text.
constexpr FieldDesc kEntryFields[] = {
    field<k::Required<k::Integer>, &TimeAndSaleEntryWire::time>("time"),
    field<k::Text, &TimeAndSaleEntryWire::exchangeCode>("exchangeCode"),
    field<k::Required<k::Number>, &TimeAndSaleEntryWire::price>("price"),
    field<k::Required<k::Number>, &TimeAndSaleEntryWire::size>("size"),
    field<k::Text, &TimeAndSaleEntryWire::type>("type"),
};

constexpr FieldDesc kTimeAndSaleFields[] = {
    field<k::Required<k::Text>, &TimeAndSaleSymbolWire::symbol>("symbol"),
    field<k::Strict<k::ListOf<TimeAndSaleEntryWire>>, &TimeAndSaleSymbolWire::list>("list"),
};

// Drops the read error, so callers learn only that the list did not fit, not why.
template <class R>
std::optional<std::vector<R>> list_or_nothing(JsonResult<std::vector<R>>&& list) {
    if (!list) return std::nullopt;
    return std::move(*list);
}

// Moves each wire level into a DepthLevel and widens the integer sizes to double. Levels and
// market makers keep their wire order, and the input levels are left moved-from.
std::vector<DepthLevel> depth_levels(std::vector<LadderLevelWire>&& levels) {
    std::vector<DepthLevel> out;
    out.reserve(levels.size());
    for (LadderLevelWire& l : levels) {
        DepthLevel d;
        d.price = l.price;
        d.size = static_cast<double>(l.size);
        d.market_makers.reserve(l.marketMakerTOs.size());
        for (LadderExchangeWire& e : l.marketMakerTOs)
            d.market_makers.push_back(DepthMarketMaker{std::move(e.exchangeCode), static_cast<double>(e.size)});
        out.push_back(std::move(d));
    }
    return out;
}

}  // namespace

// Each overload below ties one wire struct to its field table and its struct name.
const RecordDesc& json_record_desc(const LadderExchangeWire*) {
    static constexpr RecordDesc d{"struct LadderExchangeWire", kExchangeFields};
    return d;
}
const RecordDesc& json_record_desc(const LadderLevelWire*) {
    static constexpr RecordDesc d{"struct LadderLevelWire", kLevelFields};
    return d;
}
const RecordDesc& json_record_desc(const LadderSymbolWire*) {
    static constexpr RecordDesc d{"struct LadderSymbolWire", kSymbolFields};
    return d;
}
const RecordDesc& json_record_desc(const LadderBookWire*) {
    static constexpr RecordDesc d{"struct LadderBookWire", kBookFields};
    return d;
}
const RecordDesc& json_record_desc(const TimeAndSaleEntryWire*) {
    static constexpr RecordDesc d{"struct TimeAndSaleEntryWire", kEntryFields};
    return d;
}
const RecordDesc& json_record_desc(const TimeAndSaleSymbolWire*) {
    static constexpr RecordDesc d{"struct TimeAndSaleSymbolWire", kTimeAndSaleFields};
    return d;
}

std::optional<std::vector<LadderBookWire>> decode_ladder_body(const nlohmann::json& body) {
    return list_or_nothing(list_from_value<LadderBookWire>(body));
}
// The text variants read the body without first building a JSON value. A failure here lets the
// push decoder fall back to the parsed-value variants above.
std::optional<std::vector<LadderBookWire>> decode_ladder_body_text(std::string_view body) {
    return list_or_nothing(list_from_text<LadderBookWire>(body));
}
std::optional<std::vector<TimeAndSaleSymbolWire>> decode_time_and_sale_body(const nlohmann::json& body) {
    return list_or_nothing(list_from_value<TimeAndSaleSymbolWire>(body));
}
std::optional<std::vector<TimeAndSaleSymbolWire>> decode_time_and_sale_body_text(std::string_view body) {
    return list_or_nothing(list_from_text<TimeAndSaleSymbolWire>(body));
}

// Books with any other model filter are skipped, so a ladder message may give fewer Depth events
// than it has books, or none. Bids and asks keep their wire order.
std::vector<BrokerEvent> ladder_to_depth(std::vector<LadderBookWire> books) {
    std::vector<BrokerEvent> out;
    for (LadderBookWire& b : books) {
        if (b.orderBookSymbol.modelFilter != "ORDER") continue;
        out.emplace_back(events::Depth{std::move(b.orderBookSymbol.symbol), depth_levels(std::move(b.bids)),
                                       depth_levels(std::move(b.asks))});
    }
    return out;
}

// The symbol comes from the enclosing group, because entries carry none of their own. The entry's
// type is not put into the event.
events::TimeAndSale time_and_sale_event(const std::string& symbol, TimeAndSaleEntryWire entry) {
    return events::TimeAndSale{symbol, std::move(entry.exchangeCode).value_or(""), entry.time, entry.price,
                               entry.size};
}

// Counts all entries first so the output is allocated once. For example, groups holding 3 and 0
// entries give 3 events, in group order and then entry order. A group with an empty list adds
// nothing.
std::vector<BrokerEvent> time_and_sale_events(std::vector<TimeAndSaleSymbolWire> groups) {
    std::size_t count = 0;
    for (const TimeAndSaleSymbolWire& g : groups) count += g.list.size();
    std::vector<BrokerEvent> out;
    out.reserve(count);
    for (TimeAndSaleSymbolWire& g : groups)
        for (TimeAndSaleEntryWire& e : g.list) out.emplace_back(time_and_sale_event(g.symbol, std::move(e)));
    return out;
}

}  // namespace velquor
