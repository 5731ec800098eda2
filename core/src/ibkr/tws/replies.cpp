// Decoders of the replies, and the dispatch on the message id.
#include <string>

#include "contract_fields.hpp"
#include "layouts.hpp"
#include "velquor/ibkr/tws/messages.hpp"
#include "velquor/ibkr/tws/wire.hpp"

namespace velquor::tws {

// Servers older than kMarketCapPrice lead with a version field that is skipped; from that server
// on there is none, and a market cap price follows the held reason instead.
OrderStatus decode_order_status(Decoding& d) {
    auto& r = d.r;
    if (d.server_version < sv::kMarketCapPrice) r.skip();  // version
    OrderStatus s;
    s.order_id = r.int32();
    // The id is kept only when it was read whole, so that a failure reported later by finish can
    // name the order it belongs to; after a failed read d.id stays empty.
    if (d.r.ok()) d.id = s.order_id;
    s.status = r.text();
    s.filled = r.number();
    s.remaining = r.number();
    s.average_fill_price = r.number();
    s.perm_id = r.int64();
    s.parent_id = r.int32();
    s.last_fill_price = r.number();
    s.client_id = r.int32();
    s.why_held = r.text();
    if (d.server_version >= sv::kMarketCapPrice) s.market_cap_price = r.number();
    return s;
}

// The Notice id is kept as the routing id, as with the order ids above; the advanced-reject JSON
// is read only from kAdvancedOrderReject on and otherwise stays at its default.
Notice decode_error(Decoding& d) {
    auto& r = d.r;
    r.skip();  // version
    Notice n;
    n.id = r.int32();
    if (d.r.ok()) d.id = n.id;
    n.code = r.int32();
    n.message = r.text();
    if (d.server_version >= sv::kAdvancedOrderReject) n.advanced_order_reject_json = r.text();
    // Both texts go through decode_unicode_escapes from kEncodeMsgAscii7 on, including the JSON
    // text when it was not read, which then stays as it was.
    if (d.server_version >= sv::kEncodeMsgAscii7) {
        n.message = decode_unicode_escapes(n.message);
        n.advanced_order_reject_json = decode_unicode_escapes(n.advanced_order_reject_json);
    }
    return n;
}

// This gives back the next order id as sent, with the leading version skipped; it sets no routing
// id.
NextValidId decode_next_valid_id(Decoding& d) {
    d.r.skip();  // version
    return {d.r.int32()};
}

ManagedAccounts decode_managed_accounts(Decoding& d) {
    d.r.skip();  // version
    auto list = d.r.view();
    ManagedAccounts m;
    // Advisor logins end the list with a comma; empty entries are no accounts.
    std::size_t start = 0;
    // The split runs to one past the end so that the last entry is taken. For "A,B," it takes "A"
    // (0..1), then "B" (2..3), then finds nothing between 4 and 4 and stops at 5; an empty list
    // adds no account.
    while (start <= list.size()) {
        auto comma = list.find(',', start);
        if (comma == std::string_view::npos) comma = list.size();
        if (comma > start) m.accounts.emplace_back(list.substr(start, comma - start));
        start = comma + 1;
    }
    return m;
}

// The version defaults to 8 when the server is at kSizeRules or later, because then no version
// field is sent and every gated field below is present.
ContractDetailsReply decode_contract_data(Decoding& d) {
    auto& r = d.r;
    int version = 8;
    if (d.server_version < sv::kSizeRules) version = r.int32();
    ContractDetailsReply out;
    // A request id is carried only from message version 3 on; without one, d.id stays empty.
    if (version >= 3) {
        out.req_id = r.int32();
        if (d.r.ok()) d.id = out.req_id;
    }
    auto& cd = out.details;
    auto& c = cd.contract;
    // Here the trading class, con id and multiplier come later, among the details.
    read_contract_fields(r, c, {.con_id = false, .multiplier = false, .trading_class = false});
    cd.market_name = r.text();
    c.trading_class = r.text();
    c.con_id = r.int32();
    cd.min_tick = r.number();
    // Only servers from kMdSizeMultiplier up to, but not including, kSizeRules put an extra field
    // between the min tick and the multiplier.
    if (d.server_version >= sv::kMdSizeMultiplier && d.server_version < sv::kSizeRules) r.skip();
    c.multiplier = r.text();
    r.skip(2);  // order types, valid exchanges
    r.skip();   // price magnifier
    if (version >= 4) r.skip();  // underlying con id
    if (version >= 5) {
        cd.long_name = r.text();
        if (d.server_version >= sv::kEncodeMsgAscii7) cd.long_name = decode_unicode_escapes(cd.long_name);
        c.primary_exchange = r.text();
    }
    if (version >= 6) {
        r.skip(4);  // contract month, industry, category, subcategory
        cd.time_zone_id = r.text();
        auto hours = r.view();
        std::size_t start = 0;
        // Trading hours are split on ';' in the same way as the account list, so empty pieces are
        // dropped and a trailing ';' adds nothing.
        while (start <= hours.size()) {
            auto semi = hours.find(';', start);
            if (semi == std::string_view::npos) semi = hours.size();
            if (semi > start) cd.trading_hours.emplace_back(hours.substr(start, semi - start));
            start = semi + 1;
        }
        r.skip();  // liquid hours
    }
    if (version >= 8) r.skip(2);  // ev rule, ev multiplier
    if (version >= 7) {
        auto n = r.int32();
        // The count must lie between zero and kMaxMessageLength, and the loop also stops as soon
        // as the reader fails; each entry takes two fields.
        if (n < 0 || static_cast<std::size_t>(n) > kMaxMessageLength) r.fail("bad sec id count");
        for (std::int32_t i = 0; i < n && r.ok(); ++i) r.skip(2);
    }
    if (d.server_version >= sv::kAggGroup) r.skip();
    if (d.server_version >= sv::kUnderlyingInfo) r.skip(2);
    if (d.server_version >= sv::kMarketRules) r.skip();
    if (d.server_version >= sv::kRealExpirationDate) r.skip();
    if (d.server_version >= sv::kStockType) cd.stock_type = r.text();
    // This field belongs only to servers from kFractionalSizeSupport up to kSizeRules; from
    // kSizeRules on, three size fields take its place.
    if (d.server_version >= sv::kFractionalSizeSupport && d.server_version < sv::kSizeRules) r.skip();
    if (d.server_version >= sv::kSizeRules) r.skip(3);  // min size, size increment, suggested increment
    return out;
}

ExecutionReport decode_execution_data(Decoding& d) {
    auto& r = d.r;
    int version = d.server_version;
    // As with open orders, the message carries its own version only before kLastLiquidity; after
    // that the server version decides which gated fields are read.
    if (d.server_version < sv::kLastLiquidity) version = r.int32();
    ExecutionReport e;
    if (version >= 7) e.req_id = r.int32();
    e.order_id = r.int32();
    if (d.r.ok()) d.id = e.order_id;
    read_contract_fields(r, e.contract, {.multiplier = version >= 9, .trading_class = version >= 10});
    e.exec_id = r.text();
    e.time = r.text();
    e.account = r.text();
    e.exchange = r.text();
    e.side = r.text();
    e.shares = r.number();
    e.price = r.number();
    e.perm_id = r.int64();
    e.client_id = r.int32();
    r.skip();  // liquidation
    if (version >= 6) {
        e.cum_qty = r.number();
        e.avg_price = r.number();
    }
    if (version >= 8) r.skip();     // order ref
    if (version >= 9) r.skip(2);    // ev rule, ev multiplier
    // These two are gated on the server version itself, not on the message version.
    if (d.server_version >= sv::kModelsSupport) r.skip();
    if (d.server_version >= sv::kLastLiquidity) r.skip();
    return e;
}

ContractDetailsEnd decode_contract_data_end(Decoding& d) {
    d.r.skip();  // version
    ContractDetailsEnd e{d.r.int32()};
    if (d.r.ok()) d.id = e.req_id;
    return e;
}

// Only the version field is read; the end marker carries no request id, so d.id stays empty.
OpenOrdersEnd decode_open_order_end(Decoding& d) {
    d.r.skip();
    return {};
}

CommissionReport decode_commission_report(Decoding& d) {
    auto& r = d.r;
    r.skip();  // version
    CommissionReport c;
    c.exec_id = r.text();
    c.commission = r.optional_number();
    c.currency = r.text();
    c.realized_pnl = r.optional_number();
    r.skip(2);  // yield, yield redemption date
    return c;
}

// Here the version field is read and used: the trading class appears from version 2 and the
// average cost from version 3.
Position decode_position(Decoding& d) {
    auto& r = d.r;
    int version = r.int32();
    Position p;
    p.account = r.text();
    read_contract_fields(r, p.contract, {.trading_class = version >= 2});
    p.position = r.number();
    if (version >= 3) p.average_cost = r.number();
    return p;
}

PositionEnd decode_position_end(Decoding& d) {
    d.r.skip();
    return {};
}

AccountSummaryReply decode_account_summary(Decoding& d) {
    auto& r = d.r;
    r.skip();  // version
    AccountSummaryReply a;
    a.req_id = r.int32();
    if (d.r.ok()) d.id = a.req_id;
    a.row.account = r.text();
    a.row.tag = r.text();
    a.row.value = r.text();
    a.row.currency = r.text();
    return a;
}

AccountSummaryEnd decode_account_summary_end(Decoding& d) {
    d.r.skip();
    AccountSummaryEnd e{d.r.int32()};
    if (d.r.ok()) d.id = e.req_id;
    return e;
}

SymbolSamples decode_symbol_samples(Decoding& d) {
    auto& r = d.r;
    SymbolSamples s;
    s.req_id = r.int32();
    if (d.r.ok()) d.id = s.req_id;
    auto n = r.int32();
    if (n < 0) r.fail("bad contract count");
    // Each pass also stops once the reader has failed or the payload is used up, so a huge count
    // cannot loop past the data. A negative count fails at once and the loop never runs.
    for (std::int32_t i = 0; i < n && r.ok() && !r.at_end(); ++i) {
        ContractDescription cd;
        auto& c = cd.contract;
        c.con_id = r.int32();
        c.symbol = r.text();
        c.sec_type = r.text();
        c.primary_exchange = r.text();
        c.currency = r.text();
        auto types = r.int32();
        if (types < 0) r.fail("bad derivative type count");
        for (std::int32_t k = 0; k < types && r.ok() && !r.at_end(); ++k) cd.derivative_sec_types.push_back(r.text());
        if (d.server_version >= sv::kBondIssuerId) {
            c.description = r.text();
            c.issuer_id = r.text();
        }
        // A description whose fields failed partway is not kept, so the size check below only runs
        // on a whole list.
        if (r.ok()) s.descriptions.push_back(std::move(cd));
    }
    // A count larger than the contracts present leaves the loop at the end
    // of the payload; the read below then reports the short message.
    if (r.ok() && static_cast<std::int64_t>(s.descriptions.size()) != n) r.fail("message ends early");
    return s;
}

PnlReply decode_pnl(Decoding& d) {
    auto& r = d.r;
    PnlReply p;
    p.req_id = r.int32();
    if (d.r.ok()) d.id = p.req_id;
    p.pnl.daily = r.optional_number();
    // The daily figure is always present; unrealized and realized each appear only from their own
    // server versions on.
    if (d.server_version >= sv::kUnrealizedPnl) p.pnl.unrealized = r.optional_number();
    if (d.server_version >= sv::kRealizedPnl) p.pnl.realized = r.optional_number();
    return p;
}

namespace {
// Each decoder has already run by the time finish is entered, because its result is an argument,
// so the reader state and d.id describe the whole decode.
template <class T>
Expected<Incoming, DecodeFailure> finish(Decoding& d, int msg_id, T value) {
    // Any read failure during the decode turns the whole message into a DecodeFailure carrying the
    // message id, the routing id if one was read, and the reader's failure text.
    if (!d.r.ok()) return unexpected(DecodeFailure{msg_id, d.id, d.r.failure()});
    return Incoming(std::move(value));
}
}  // namespace

Expected<Incoming, DecodeFailure> decode_message(std::string_view payload, int server_version) {
    Decoding d{FieldReader(payload), server_version, std::nullopt};
    auto id_text = d.r.view();
    auto id = parse_integer(id_text);
    if (!d.r.ok() || !id) return unexpected(DecodeFailure{0, std::nullopt, "bad message id"});
    int msg_id = static_cast<int>(*id);
    // This rejects ids that parse but do not fit in an int, because the cast would change their
    // value.
    if (*id != msg_id) return unexpected(DecodeFailure{0, std::nullopt, "bad message id"});
    switch (msg_id) {
        case in::kOrderStatus: return finish(d, msg_id, decode_order_status(d));
        case in::kError: return finish(d, msg_id, decode_error(d));
        case in::kOpenOrder: return finish(d, msg_id, decode_open_order(d));
        case in::kNextValidId: return finish(d, msg_id, decode_next_valid_id(d));
        case in::kContractData: return finish(d, msg_id, decode_contract_data(d));
        case in::kExecutionData: return finish(d, msg_id, decode_execution_data(d));
        case in::kManagedAccounts: return finish(d, msg_id, decode_managed_accounts(d));
        case in::kContractDataEnd: return finish(d, msg_id, decode_contract_data_end(d));
        case in::kOpenOrderEnd: return finish(d, msg_id, decode_open_order_end(d));
        case in::kCommissionReport: return finish(d, msg_id, decode_commission_report(d));
        case in::kPosition: return finish(d, msg_id, decode_position(d));
        case in::kPositionEnd: return finish(d, msg_id, decode_position_end(d));
        case in::kAccountSummary: return finish(d, msg_id, decode_account_summary(d));
        case in::kAccountSummaryEnd: return finish(d, msg_id, decode_account_summary_end(d));
        case in::kSymbolSamples: return finish(d, msg_id, decode_symbol_samples(d));
        case in::kPnl: return finish(d, msg_id, decode_pnl(d));
        // Ids with no decoder are not failures: they come back as OtherMessage, and none of their
        // fields are read.
        default: return Incoming(OtherMessage{msg_id});
    }
}

}  // namespace velquor::tws
