// Decoder of the open-order message, the largest layout. Fields the program
// does not keep are skipped, but every field that decides what comes next
// (counts, flags, the order type) is read strictly.
#include "contract_fields.hpp"
#include "layouts.hpp"
#include "velquor/ibkr/tws/messages.hpp"
#include "velquor/ibkr/tws/wire.hpp"

namespace velquor::tws {

namespace {

// Fields that follow each kind of order condition, after its type.
int condition_fields(int type) {
    switch (type) {
        case 1: return 6;  // price: conjunction, is more, value, con id, exchange, trigger method
        case 3: return 3;  // time
        case 4: return 3;  // margin
        case 5: return 4;  // execution: conjunction, sec type, exchange, symbol
        case 6: return 5;  // volume
        case 7: return 5;  // percent change
        default: return -1;
    }
}

// Reads a count and stops a hostile one from looping long past the payload.
std::int32_t read_count(FieldReader& r) {
    auto n = r.int32();
    if (n < 0) {
        r.fail("negative count");
        return 0;
    }
    return n;
}

}  // namespace

OpenOrder decode_open_order(Decoding& d) {
    auto& r = d.r;
    const int server = d.server_version;
    // Before order containers the message carries its own version; since
    // then the server version stands in for it.
    const int version = server < sv::kOrderContainer ? r.int32() : server;

    OpenOrder oo;
    oo.order_id = r.int32();
    if (d.r.ok()) d.id = oo.order_id;
    auto& o = oo.order;
    o.order_id = oo.order_id;

    read_contract_fields(r, oo.contract, {.multiplier = version >= 32, .trading_class = version >= 32});

    auto action = r.view();
    if (auto a = parse_action(action))
        o.action = *a;
    else if (r.ok())
        r.fail("unknown order action \"" + std::string(action) + "\"");
    o.total_quantity = r.number();
    o.order_type = r.text();
    o.limit_price = r.optional_number();
    o.aux_price = r.optional_number();
    o.tif = parse_tif(r.view());
    r.skip();  // OCA group
    o.account = r.text();
    r.skip(3);  // open/close, origin, order ref
    o.client_id = r.int32();
    o.perm_id = r.int64();
    o.outside_rth = r.boolean();
    r.skip(3);  // hidden, discretionary amount, good after time
    r.skip();   // shares allocation
    r.skip(3);  // FA group, method, percentage
    if (server < sv::kFaProfileDesupport) r.skip();
    if (server >= sv::kModelsSupport) r.skip();  // model code
    r.skip(4);  // good till date, rule 80A, percent offset, settling firm
    r.skip(2);  // short sale slot, designated location
    if (version >= 23) r.skip();  // exempt code
    r.skip();   // auction strategy
    r.skip(3);  // starting price, stock ref price, delta
    r.skip(2);  // stock range lower, upper
    r.skip(6);  // display size, block order, sweep to fill, all or none, min qty, OCA type
    r.skip(3);  // eTradeOnly, firmQuoteOnly, NBBO price cap
    r.skip(2);  // parent id, trigger method

    // volatility orders
    r.skip(2);  // volatility, volatility type
    bool delta_neutral = !r.view().empty();
    r.skip();  // delta-neutral aux price
    if (version >= 27 && delta_neutral) r.skip(4);  // con id, settling firm, clearing account, clearing intent
    if (version >= 31 && delta_neutral) r.skip(4);  // open/close, short sale, its slot, designated location
    r.skip(2);  // continuous update, reference price type

    r.skip();  // trail stop price
    if (version >= 30) r.skip();  // trailing percent
    r.skip(2);  // basis points, its type

    r.skip();  // combo legs description
    if (version >= 29) {
        auto legs = read_count(r);
        for (std::int32_t i = 0; i < legs && r.ok(); ++i) r.skip(8);
        auto prices = read_count(r);
        for (std::int32_t i = 0; i < prices && r.ok(); ++i) r.skip();
    }
    if (version >= 26) {
        auto params = read_count(r);
        for (std::int32_t i = 0; i < params && r.ok(); ++i) r.skip(2);
    }

    // scale orders
    r.skip(2);  // init level size, subs level size
    auto increment = r.optional_number();
    if (version >= 28 && increment && *increment > 0.0) r.skip(7);

    if (version >= 24) {
        bool hedge = !r.view().empty();
        if (hedge) r.skip();  // hedge param
    }
    if (version >= 25) r.skip();  // opt out smart routing
    r.skip(2);                    // clearing account, clearing intent
    if (version >= 22) r.skip();  // not held
    if (version >= 20) {
        if (r.boolean()) r.skip(3);  // delta-neutral contract: con id, delta, price
    }
    if (version >= 21) {
        bool algo = !r.view().empty();
        if (algo) {
            auto params = read_count(r);
            for (std::int32_t i = 0; i < params && r.ok(); ++i) r.skip(2);
        }
    }
    if (version >= 33) r.skip();  // solicited

    r.skip();  // what-if
    oo.state.status = r.text();
    if (server >= sv::kWhatIfExtFields) r.skip(6);  // margins and equity before / change
    r.skip(3);  // margins and equity after
    r.skip(4);  // commission, min, max, its currency
    r.skip();   // warning text

    if (version >= 34) r.skip(2);  // randomize size, price
    if (server >= sv::kPeggedToBenchmark) {
        if (o.order_type == "PEG BENCH") r.skip(5);
        auto conditions = read_count(r);
        if (conditions > 0) {
            for (std::int32_t i = 0; i < conditions && r.ok(); ++i) {
                auto type = r.int32();
                int n = condition_fields(type);
                if (n < 0 && r.ok()) r.fail("unknown order condition " + std::to_string(type));
                r.skip(n < 0 ? 0 : n);
            }
            r.skip(2);  // conditions ignore RTH, conditions cancel order
        }
        r.skip(8);  // adjusted order type, trigger price, trail stop price, limit offset, adjusted stop/limit/trailing, unit
    }
    if (server >= sv::kSoftDollarTier) r.skip(3);
    if (server >= sv::kCashQty) r.skip();
    if (server >= sv::kAutoPriceForHedge) r.skip();
    if (server >= sv::kOrderContainer) r.skip();
    if (server >= sv::kDPegOrders) r.skip();
    if (server >= sv::kPriceMgmtAlgo) r.skip();
    if (server >= sv::kDuration) r.skip();
    if (server >= sv::kPostToAts) r.skip();
    if (server >= sv::kAutoCancelParent) r.skip();
    if (server >= sv::kPegBestPegMidOffsets) r.skip(5);
    return oo;
}

}  // namespace velquor::tws
