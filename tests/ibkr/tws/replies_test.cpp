// Decoders read what the stand-in gateway writes, at each server version.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fakes/tws_replies.hpp"
#include "velquor/ibkr/tws/messages.hpp"

namespace velquor::tws {
namespace {

using fake::Fields;

// Strips the four-byte length prefix that `fake::framed` puts in front, leaving the bare payload
// of NUL-ended fields that `decode_message` takes.
std::string body(const Fields& fields) { return fake::framed(fields).substr(4); }

// Decodes at server version `sv` and returns the `T` alternative. Both a decode failure and a
// different message kind are recorded as test failures and yield a default `T`. The test then goes
// on, and its field checks fail instead of dereferencing nothing.
template <class T>
T decode_as(const Fields& fields, int sv) {
    auto m = decode_message(body(fields), sv);
    EXPECT_TRUE(m) << (m ? "" : m.error().message);
    if (!m) return T{};
    auto* v = std::get_if<T>(&*m);
    EXPECT_TRUE(v) << "other message kind";
    // Records the decode error text only on failure; the conditional keeps `error()` from being
    // called on a successful result.
    return v ? *v : T{};
}

// Server versions every decode test runs at. The fakes lay out their fields according to `sv`, so
// each value exercises the decoder's version branches.
const int kVersions[] = {100, 120, 135, 144, 145, 169, 176};

// Three orders are decoded at every version: a default one, one with every optional block filled
// in, and one with edge values. Common fields are compared for each, then version-independent
// details for the default and heavy orders.
TEST(OpenOrderDecode, EveryVersionAndEveryOptionalPart) {
    struct Variant {
        const char* name;
        fake::FakeOpenOrder order;
    };
    std::vector<Variant> variants;
    // Default `FakeOpenOrder`; the checks at the end of the loop show it is a Day limit order at
    // 150.25.
    variants.push_back({"plain limit", {}});
    // Turns on each optional block the message can carry: combo legs, smart combo parameters,
    // delta-neutral contract, algo parameters and order conditions.
    fake::FakeOpenOrder heavy;
    heavy.order_id = 42;
    heavy.action = "SSHORT";
    heavy.order_type = "MKT";
    heavy.limit_price = "0.0";
    // The unset marker must decode to an empty `aux_price`, as checked below.
    heavy.aux_price = fake::kUnsetDouble;
    heavy.tif = "GTC";
    heavy.quantity = "0.5";
    heavy.outside_rth = true;
    heavy.delta_neutral_order_type = "LMT";
    heavy.combo_legs = 2;
    heavy.smart_combo_params = 1;
    heavy.scale_price_increment = "0.05";
    heavy.hedge_type = "D";
    heavy.delta_neutral_contract = true;
    heavy.algo_strategy = "Adaptive";
    heavy.algo_params = 2;
    // Only condition kinds the decoder knows; the broken-message test shows kind 2 makes decoding
    // fail.
    heavy.condition_types = {1, 3, 4, 5, 6, 7};
    heavy.status = "PreSubmitted";
    variants.push_back({"every optional part", heavy});
    // A perm id above 32 bits must land intact in a 64-bit field, since it is compared through
    // `stoll`. An unknown time-in-force text and an empty algo strategy must still decode
    // successfully.
    fake::FakeOpenOrder empty_algo;
    empty_algo.algo_strategy = "";
    empty_algo.scale_price_increment = "0";
    empty_algo.perm_id = "9876543210";  // past 32 bits
    empty_algo.tif = "WEIRD";
    variants.push_back({"zero scale increment, long perm id", empty_algo});

    for (int sv : kVersions) {
        for (const auto& v : variants) {
            // Labels any failure with the variant and the server version.
            SCOPED_TRACE(std::string(v.name) + " at " + std::to_string(sv));
            auto oo = decode_as<OpenOrder>(fake::open_order(sv, v.order), sv);
            EXPECT_EQ(oo.order_id, v.order.order_id);
            EXPECT_EQ(oo.order.order_id, v.order.order_id);
            EXPECT_EQ(oo.contract.con_id, v.order.con_id);
            EXPECT_EQ(oo.contract.symbol, v.order.symbol);
            EXPECT_EQ(oo.contract.exchange, "SMART");
            // Compared through `stod`, so the fractional "0.5" of the heavy order shows
            // `total_quantity` is not truncated.
            EXPECT_EQ(oo.order.total_quantity, std::stod(v.order.quantity));
            EXPECT_EQ(oo.order.order_type, v.order.order_type);
            EXPECT_EQ(oo.order.account, v.order.account);
            EXPECT_EQ(oo.order.perm_id, std::stoll(v.order.perm_id));
            // The fake writes client id 7 into every order, whatever the variant.
            EXPECT_EQ(oo.order.client_id, 7);
            EXPECT_EQ(oo.order.outside_rth, v.order.outside_rth);
            EXPECT_EQ(oo.state.status, v.order.status);
        }
        // Decoded again to check the enum mappings, which differ only in the heavy order.
        auto heavy_oo = decode_as<OpenOrder>(fake::open_order(sv, heavy), sv);
        EXPECT_EQ(heavy_oo.order.action, Action::SellShort);
        EXPECT_EQ(heavy_oo.order.tif, TimeInForce::GoodTillCancelled);
        EXPECT_EQ(heavy_oo.order.limit_price, 0.0);  // market orders carry "0.0"
        EXPECT_FALSE(heavy_oo.order.aux_price.has_value());
        auto plain = decode_as<OpenOrder>(fake::open_order(sv, {}), sv);
        EXPECT_EQ(plain.order.limit_price, 150.25);
        EXPECT_EQ(plain.order.tif, TimeInForce::Day);
    }
}

// Every broken open-order message must fail with `msg_id` 5 and `id` 1, the order id the default
// order is written with. This ties the failure to its order even when the body is unreadable.
TEST(OpenOrderDecode, BrokenMessagesFailWithTheirOrderId) {
    const int sv = 176;
    auto good = fake::open_order(sv, {});
    struct Case {
        const char* name;
        Fields fields;
    };
    std::vector<Case> cases;
    auto truncated = good;
    // Dropping the final field leaves the message one field short at version 176.
    truncated.resize(truncated.size() - 1);
    cases.push_back({"last field missing", truncated});
    auto bad_qty = good;
    // Index 14 is the quantity and index 13 the action at this version, as the case names say.
    bad_qty[14] = "1OO";
    cases.push_back({"quantity with letters", bad_qty});
    auto plus_qty = good;
    // A leading plus is rejected, matching the strict `parse_number` rules tested in `wire_test`.
    plus_qty[14] = "+100";
    cases.push_back({"quantity with a plus", plus_qty});
    auto bad_action = good;
    bad_action[13] = "HOLD";
    cases.push_back({"unknown action", bad_action});
    auto condition = fake::FakeOpenOrder{};
    condition.condition_types = {2};  // no such condition kind
    cases.push_back({"unknown condition", fake::open_order(sv, condition)});
    for (const auto& c : cases) {
        auto m = decode_message(body(c.fields), sv);
        ASSERT_FALSE(m) << c.name;
        EXPECT_EQ(m.error().msg_id, 5) << c.name;
        EXPECT_EQ(m.error().id, 1) << c.name;
    }
    // A payload whose last field lacks its terminator.
    auto raw = body(good);
    raw.pop_back();
    EXPECT_FALSE(decode_message(raw, sv));
}

TEST(RepliesDecode, SmallMessages) {
    for (int sv : kVersions) {
        SCOPED_TRACE(sv);
        // Order id 9, status, filled 100, remaining 0, average fill price 10.4, all read back as
        // numbers.
        auto st = decode_as<OrderStatus>(fake::order_status(sv, 9, "Filled", "100", "0", "10.4"), sv);
        EXPECT_EQ(st.order_id, 9);
        EXPECT_EQ(st.status, "Filled");
        EXPECT_EQ(st.filled, 100.0);
        EXPECT_EQ(st.remaining, 0.0);
        EXPECT_EQ(st.average_fill_price, 10.4);
        EXPECT_EQ(st.client_id, 7);

        auto err = decode_as<Notice>(fake::error_message(sv, 1001, 202, "Order Canceled - reason:"), sv);
        EXPECT_EQ(err.id, 1001);
        EXPECT_EQ(err.code, 202);
        EXPECT_EQ(err.message, "Order Canceled - reason:");

        auto cd = decode_as<ContractDetailsReply>(fake::contract_data(sv, 77, {}), sv);
        EXPECT_EQ(cd.req_id, 77);
        EXPECT_EQ(cd.details.contract.con_id, 265598);
        EXPECT_EQ(cd.details.contract.symbol, "AAPL");
        EXPECT_EQ(cd.details.contract.currency, "USD");
        EXPECT_EQ(cd.details.min_tick, 0.01);
        EXPECT_EQ(cd.details.long_name, "APPLE INC");
        EXPECT_EQ(cd.details.contract.primary_exchange, "NASDAQ");
        // The trading hours field comes out as a list with one string per session.
        EXPECT_EQ(cd.details.trading_hours,
                  (std::vector<std::string>{"20240102:0400-20240102:2000", "20240103:0400-20240103:2000"}));

        // The request id is -1; the order id 9 and the fake's 100 shares must still be read.
        auto ex = decode_as<ExecutionReport>(fake::execution_report(sv, -1, 9, "0001.01"), sv);
        EXPECT_EQ(ex.order_id, 9);
        EXPECT_EQ(ex.exec_id, "0001.01");
        EXPECT_EQ(ex.shares, 100.0);

        // The second description has an unknown security type, no derivative types and an empty
        // description. Unknown text is kept as it stands rather than failing.
        auto samples = decode_as<SymbolSamples>(
            fake::symbol_samples(sv, 5, {{265598, "AAPL", "STK", "NASDAQ", "USD", {"OPT", "WAR"}, "APPLE INC"},
                                         {8314, "IBM", "XYZ", "", "USD", {}, ""}}),
            sv);
        ASSERT_EQ(samples.descriptions.size(), 2u);
        EXPECT_EQ(samples.descriptions[0].derivative_sec_types, (std::vector<std::string>{"OPT", "WAR"}));
        // The description is read only from version 176; below that it decodes empty.
        EXPECT_EQ(samples.descriptions[0].contract.description, sv >= 176 ? "APPLE INC" : "");
        EXPECT_EQ(samples.descriptions[1].contract.sec_type, "XYZ");

        auto p = decode_as<PnlReply>(fake::pnl(sv, 3, "12.5", "-4", fake::kUnsetDouble), sv);
        EXPECT_EQ(p.pnl.daily, 12.5);
        // The unrealized figure is read only from version 129, so at 100 and 120 it stays empty
        // even though "-4" is given.
        EXPECT_EQ(p.pnl.unrealized, sv >= 129 ? std::optional<double>(-4.0) : std::nullopt);
        EXPECT_FALSE(p.pnl.realized.has_value());  // unset, or not carried
    }
    // These messages carry no version-dependent layout, so one version suffices.
    const int sv = 176;
    auto pos = decode_as<Position>(fake::position("DU1", -7, "AAPL", "-100", "25.5"), sv);
    EXPECT_EQ(pos.account, "DU1");
    // A negative contract id is accepted as is.
    EXPECT_EQ(pos.contract.con_id, -7);
    EXPECT_EQ(pos.position, -100.0);
    EXPECT_EQ(pos.average_cost, 25.5);
    auto row = decode_as<AccountSummaryReply>(fake::account_summary(8, "DU1", "NetLiquidation", "1e3", "USD"), sv);
    // The summary value stays text; "1e3" is not parsed into a number.
    EXPECT_EQ(row.row.value, "1e3");
    auto comm = decode_as<CommissionReport>(fake::commission_report("0001.01", "1.25"), sv);
    EXPECT_EQ(comm.commission, 1.25);
    // Only commission and exec id are given, so realized P&L decodes as absent.
    EXPECT_FALSE(comm.realized_pnl.has_value());
    EXPECT_EQ(decode_as<NextValidId>(fake::next_valid_id(17), sv).order_id, 17);
}

// Escapes in texts are decoded only from server version 153; at 152 the same text comes through
// with its backslashes. Both the notice text and the contract long name follow this rule.
TEST(RepliesDecode, EscapedTextsDecodedFromVersion153) {
    const std::string escaped = "Ordre rejet\\u00e9";
    for (int sv : {152, 153, 176}) {
        SCOPED_TRACE(sv);
        const std::string want = sv >= 153 ? "Ordre rejet\xC3\xA9" : escaped;
        EXPECT_EQ(decode_as<Notice>(fake::error_message(sv, 5, 201, escaped), sv).message, want);
        fake::FakeContractDetails d;
        d.long_name = escaped;
        EXPECT_EQ(decode_as<ContractDetailsReply>(fake::contract_data(sv, 7, d), sv).details.long_name, want);
    }
    auto reject = fake::error_message(176, 5, 201, "rejected");
    // At version 176 the error's last field is the advanced-reject JSON; its escapes are decoded
    // just like the message text.
    reject.back() = "{\"text\":\"refus\\u00e9\"}";
    EXPECT_EQ(decode_as<Notice>(reject, 176).advanced_order_reject_json, "{\"text\":\"refus\xC3\xA9\"}");
}

// The account list is split on commas and empty entries are dropped. Leading, doubled and trailing
// commas leave no blanks, and an empty list gives no accounts.
TEST(RepliesDecode, ManagedAccountsDropEmptyEntries) {
    struct Case {
        std::string list;
        std::vector<std::string> want;
    };
    std::vector<Case> cases = {
        {"DU1", {"DU1"}},
        {"DU1,DU2,", {"DU1", "DU2"}},
        {",,DU1,,U2", {"DU1", "U2"}},
        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decode_as<ManagedAccounts>(fake::managed_accounts(c.list), 176).accounts, c.want) << c.list;
}

// A failed decode names the request: `msg_id` is the first field, and `id` is the second when it
// reads as a 32-bit integer. 2147483648 is one past the int32 maximum, so its id stays empty. A
// first field that is not a number gives `msg_id` 0.
TEST(RepliesDecode, FailuresNameTheRequest) {
    struct Case {
        Fields fields;
        int msg_id;
        std::optional<std::int32_t> id;
    };
    std::vector<Case> cases = {
        {{"79", "5", "1", "notanumber"}, 79, 5},
        {{"79", "5", "3", "1", "A", "STK", "X", "USD", "0"}, 79, 5},  // count larger than the hits
        {{"10", "12"}, 10, 12},
        {{"94", "3", "1.2.3"}, 94, 3},
        {{"63", "1", "8", "DU1"}, 63, 8},
        {{"3", "2147483648"}, 3, std::nullopt},
        {{"x"}, 0, std::nullopt},
        {{""}, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        auto m = decode_message(body(c.fields), 176);
        ASSERT_FALSE(m) << c.fields[0];
        EXPECT_EQ(m.error().msg_id, c.msg_id) << c.fields[0];
        EXPECT_EQ(m.error().id, c.id) << c.fields[0];
    }
    // A message kind with no dedicated type decodes to `OtherMessage` instead of failing.
    EXPECT_TRUE(std::holds_alternative<OtherMessage>(*decode_message(body({"1", "6", "1", "1", "1.5"}), 176)));
}

}  // namespace
}  // namespace velquor::tws
