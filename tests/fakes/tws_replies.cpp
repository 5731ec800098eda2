/*
 * Builds the messages the fake gateway writes, as lists of text fields, and frames them into
 * bytes. Each builder puts the message id first, then fields in a fixed order, with fixed
 * placeholder values wherever the caller supplies nothing. Builders that take a server version sv
 * add, drop or move fields at the version steps written in their code, and the counts they write
 * always match the number of entries that follow them. kUnsetDouble and kUnsetInt fill fields that
 * carry no value, and framed turns any list into the bytes TwsGateway sends.
 */
#include "fakes/tws_replies.hpp"

namespace velquor::fake {

// Each field is followed by a NUL and the body is prefixed by its length as four big-endian bytes:
// {"9","1","5"} gives a body of 6 bytes and the prefix 00 00 00 06, while an empty list gives four
// zero bytes.
std::string framed(const Fields& fields) {
    std::string body;
    for (const auto& f : fields) {
        body += f;
        body.push_back('\0');
    }
    std::string out;
    auto n = static_cast<unsigned>(body.size());
    out.push_back(static_cast<char>(n >> 24));
    out.push_back(static_cast<char>((n >> 16) & 0xFF));
    out.push_back(static_cast<char>((n >> 8) & 0xFF));
    out.push_back(static_cast<char>(n & 0xFF));
    return out + body;
}

namespace {
// Short helpers: s writes an int as decimal text, and add appends several fields at once.
std::string s(int v) { return std::to_string(v); }
void add(Fields& f, std::initializer_list<std::string> more) { f.insert(f.end(), more); }
}  // namespace

Fields next_valid_id(int order_id) { return {"9", "1", s(order_id)}; }

Fields managed_accounts(const std::string& list) { return {"15", "1", list}; }

// At version 165 the message has five fields, and from 166 on it has six.
Fields error_message(int sv, int id, int code, const std::string& text) {
    Fields f{"4", "2", s(id), s(code), text};
    if (sv >= 166) f.push_back("");  // advanced order reject JSON
    return f;
}

// Below 131 an extra field 6 follows the id and the trailing field is left off, and from 131 on it
// is the reverse; avg_price is written twice, in the two positions shown.
Fields order_status(int sv, int order_id, const std::string& status, const std::string& filled,
                    const std::string& remaining, const std::string& avg_price, const std::string& perm_id) {
    Fields f{"3"};
    if (sv < 131) f.push_back("6");
    add(f, {s(order_id), status, filled, remaining, avg_price, perm_id, "0", avg_price, "7", ""});
    if (sv >= 131) f.push_back("0.0");  // market cap price
    return f;
}

Fields open_order_end() { return {"53", "1"}; }

// Always a NASDAQ stock in USD, with symbol reused as the local symbol; only account, con_id,
// symbol, quantity and avg_cost vary.
Fields position(const std::string& account, int con_id, const std::string& symbol, const std::string& quantity,
                const std::string& avg_cost) {
    return {"61", "3", account, s(con_id), symbol, "STK", "", "0.0", "", "", "NASDAQ", "USD", symbol, "NMS",
            quantity, avg_cost};
}

Fields position_end() { return {"62", "1"}; }

Fields account_summary(int req_id, const std::string& account, const std::string& tag, const std::string& value,
                       const std::string& currency) {
    return {"63", "1", s(req_id), account, tag, value, currency};
}

Fields account_summary_end(int req_id) { return {"64", "1", s(req_id)}; }

// No second field follows the id here; at version 130 the message is id, req_id, daily,
// unrealized.
Fields pnl(int sv, int req_id, const std::string& daily, const std::string& unrealized, const std::string& realized) {
    Fields f{"94", s(req_id), daily};
    if (sv >= 129) f.push_back(unrealized);
    if (sv >= 135) f.push_back(realized);
    return f;
}

// Below 136 an extra field 10 follows the id; the contract, time, account and fill figures are
// fixed, so only req_id, order_id and exec_id vary.
Fields execution_report(int sv, int req_id, int order_id, const std::string& exec_id) {
    Fields f{"11"};
    if (sv < 136) f.push_back("10");
    add(f, {s(req_id), s(order_id), "265598", "AAPL", "STK", "", "0.0", "", "", "ISLAND", "USD", "AAPL", "NMS"});
    add(f, {exec_id, "20240102  10:00:00", "DU111", "ISLAND", "BOT", "100", "150.25", "1234567890", "7", "0",
            "100", "150.25", "", "", ""});
    if (sv >= 103) f.push_back("");   // model code
    if (sv >= 136) f.push_back("1");  // last liquidity
    return f;
}

// The last three fields are always the unset markers.
Fields commission_report(const std::string& exec_id, const std::string& commission) {
    return {"59", "1", exec_id, commission, "USD", kUnsetDouble, kUnsetDouble, kUnsetInt};
}

Fields current_time(long long epoch_seconds) { return {"49", "1", std::to_string(epoch_seconds)}; }

// Below 164 a field 8 follows the id, and versions 110 to 163 carry the size multiplier; 163 ends
// with one "0.0001", while from 164 three trailing fields are sent instead.
Fields contract_data(int sv, int req_id, const FakeContractDetails& d) {
    Fields f{"10"};
    if (sv < 164) f.push_back("8");
    add(f, {s(req_id), d.symbol, d.sec_type, "", "0", "", "SMART", d.currency, d.symbol, "NMS", "NMS", s(d.con_id),
            d.min_tick});
    if (sv >= 110 && sv < 164) f.push_back("1");  // md size multiplier
    add(f, {d.multiplier, "ACTIVETIM,AD,LMT,MKT", "SMART,NASDAQ", "1", "0", d.long_name, "NASDAQ", "",
            "Technology", "Computers", "Computers", "US/Eastern", d.trading_hours, "20240102:0930-20240102:1600",
            "", ""});
    add(f, {"1", "ISIN", "US0378331005"});  // sec id list
    if (sv >= 121) f.push_back("1");       // agg group
    if (sv >= 122) add(f, {"", ""});       // underlying symbol, sec type
    if (sv >= 126) f.push_back("26,26");   // market rule ids
    if (sv >= 134) f.push_back("");        // real expiration date
    if (sv >= 152) f.push_back("COMMON");  // stock type
    if (sv >= 163 && sv < 164) f.push_back("0.0001");
    if (sv >= 164) add(f, {"0.0001", "0.0001", "100"});
    return f;
}

Fields contract_data_end(int req_id) { return {"52", "1", s(req_id)}; }

// The hit count comes first, then for each hit five fields, the derivative-type count and those
// types, and from 176 the description plus an empty field: one hit with two types adds 8 fields,
// or 10 at 176.
Fields symbol_samples(int sv, int req_id, const std::vector<FakeDescription>& hits) {
    Fields f{"79", s(req_id), s(static_cast<int>(hits.size()))};
    for (const auto& h : hits) {
        add(f, {s(h.con_id), h.symbol, h.sec_type, h.primary_exchange, h.currency});
        f.push_back(s(static_cast<int>(h.derivative_types.size())));
        for (const auto& t : h.derivative_types) f.push_back(t);
        if (sv >= 176) add(f, {h.description, ""});
    }
    return f;
}

// Fixed contract and order fields come first, then runs of placeholders, then groups whose length
// depends on FakeOpenOrder's flags and counts, then fields gated by version.
Fields open_order(int sv, const FakeOpenOrder& o) {
    Fields f{"5"};
    // Below 145 a field 34 follows the id.
    if (sv < 145) f.push_back("34");
    f.push_back(s(o.order_id));
    add(f, {s(o.con_id), o.symbol, o.sec_type, "", "0.0", "", "", o.exchange, o.currency, o.symbol, "NMS"});
    add(f, {o.action, o.quantity, o.order_type, o.limit_price, o.aux_price, o.tif, "", o.account, "", "0", "",
            s(o.client_id), o.perm_id, o.outside_rth ? "1" : "0", "0", "0.0", "", ""});
    add(f, {"", "", ""});  // FA group, method, percentage
    // Below 177 one more empty field follows the three FA fields.
    if (sv < 177) f.push_back("");
    if (sv >= 103) f.push_back("");  // model code
    add(f, {"", "", kUnsetDouble, ""});  // good till date, rule 80A, percent offset, settling firm
    add(f, {"0", "", "-1"});             // short sale slot, designated location, exempt code
    f.push_back("0");                    // auction strategy
    add(f, {kUnsetDouble, kUnsetDouble, kUnsetDouble, kUnsetDouble, kUnsetDouble});
    add(f, {kUnsetInt, "0", "0", "0", kUnsetInt, "3"});  // display size .. OCA type
    add(f, {"0", "0", kUnsetDouble, "0", "0"});          // eTrade, firm quote, NBBO cap, parent, trigger method
    add(f, {kUnsetDouble, "0", o.delta_neutral_order_type, kUnsetDouble});
    // A non-empty delta-neutral order type brings eight more fields.
    if (!o.delta_neutral_order_type.empty()) add(f, {"0", "", "", "", "", "0", "0", ""});
    add(f, {"0", "0"});                                        // continuous update, reference price type
    add(f, {kUnsetDouble, kUnsetDouble, kUnsetDouble, kUnsetInt});  // trail stop, trailing %, basis points + type
    f.push_back("");  // combo legs description
    // combo_legs is written twice, each time followed by that many entries: eight-field legs with
    // con ids 100, 101 and so on, then one unset double per leg; two legs add 1 + 16 + 1 + 2 = 20
    // fields.
    f.push_back(s(o.combo_legs));
    for (int i = 0; i < o.combo_legs; ++i) add(f, {s(100 + i), "1", "BUY", "SMART", "0", "0", "", "-1"});
    f.push_back(s(o.combo_legs));
    for (int i = 0; i < o.combo_legs; ++i) f.push_back(kUnsetDouble);
    f.push_back(s(o.smart_combo_params));
    // Pairs run tag0/value, tag1/value and so on.
    for (int i = 0; i < o.smart_combo_params; ++i) add(f, {"tag" + s(i), "value"});
    add(f, {kUnsetInt, kUnsetInt, o.scale_price_increment});
    // The extra scale group is sent only when the increment is set and positive; std::stod throws
    // if it is not numeric.
    if (o.scale_price_increment != kUnsetDouble && std::stod(o.scale_price_increment) > 0)
        add(f, {kUnsetDouble, kUnsetInt, kUnsetDouble, "0", kUnsetInt, kUnsetInt, "0"});
    f.push_back(o.hedge_type);
    // A non-empty hedge type is followed by "0.5".
    if (!o.hedge_type.empty()) f.push_back("0.5");
    add(f, {"0", "", "IB", "0"});  // opt out smart routing, clearing account, intent, not held
    f.push_back(o.delta_neutral_contract ? "1" : "0");
    // Three contract fields follow the flag only when it is set.
    if (o.delta_neutral_contract) add(f, {"8314", "0.5", "101.5"});
    f.push_back(o.algo_strategy);
    // The algo parameter count and its pairs are written only for a non-empty strategy.
    if (!o.algo_strategy.empty()) {
        f.push_back(s(o.algo_params));
        for (int i = 0; i < o.algo_params; ++i) add(f, {"param" + s(i), "1"});
    }
    f.push_back("0");  // solicited
    add(f, {"0", o.status});
    // From 142 on, six more unset doubles come before the shared run of six.
    if (sv >= 142) add(f, {kUnsetDouble, kUnsetDouble, kUnsetDouble, kUnsetDouble, kUnsetDouble, kUnsetDouble});
    add(f, {kUnsetDouble, kUnsetDouble, kUnsetDouble, kUnsetDouble, kUnsetDouble, kUnsetDouble, "", ""});
    add(f, {"0", "0"});  // randomize size, price
    if (sv >= 102) {
        // PEG BENCH orders carry five extra fields before the condition list.
        if (o.order_type == "PEG BENCH") add(f, {"0", "0", "0.0", "0.0", ""});
        f.push_back(s(static_cast<int>(o.condition_types.size())));
        for (int type : o.condition_types) {
            f.push_back(s(type));
            // Each condition is its type and then a body chosen by type: 1 gets six fields, 3 and
            // 4 three each, 5 four, any other five.
            switch (type) {
                case 1: add(f, {"a", "1", "150.0", "265598", "SMART", "0"}); break;
                case 3: add(f, {"o", "1", "20240102 10:00:00"}); break;
                case 4: add(f, {"a", "0", "30"}); break;
                case 5: add(f, {"a", "STK", "SMART", "AAPL"}); break;
                default: add(f, {"a", "1", "1000", "265598", "SMART"}); break;  // volume, percent change
            }
        }
        // Two flags follow the conditions only when there is at least one.
        if (!o.condition_types.empty()) add(f, {"0", "0"});
        add(f, {"None", kUnsetDouble, kUnsetDouble, kUnsetDouble, kUnsetDouble, kUnsetDouble, kUnsetDouble, "0"});
    }
    // From here each version step only appends: the tail adds 10 fields at version 160 and 16 at
    // 170.
    if (sv >= 106) add(f, {"", "", ""});
    if (sv >= 111) f.push_back(kUnsetDouble);
    if (sv >= 141) f.push_back("1");
    if (sv >= 145) f.push_back("0");
    if (sv >= 148) f.push_back("0");
    if (sv >= 151) f.push_back("0");
    if (sv >= 158) f.push_back(kUnsetInt);
    if (sv >= 160) f.push_back(kUnsetInt);
    if (sv >= 162) f.push_back("0");
    if (sv >= 170) add(f, {kUnsetInt, kUnsetInt, kUnsetDouble, kUnsetDouble, kUnsetDouble});
    return f;
}

}  // namespace velquor::fake
