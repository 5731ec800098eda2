/*
 * Tests how account push messages (ACCOUNTS, ACCOUNT_SWITCHED and ACCOUNT_METRICS) are read, and
 * how they are turned into broker events. Each test decodes a body through the shared push_test
 * helpers. It checks the typed push event with as<>, then passes that event to to_broker_events
 * and checks what comes out. A body that does not fit gives an unhandled event, and such an event
 * always gives zero broker events. The ErrorTexts test calls the account reader directly and pins
 * the exact wording of its error messages.
 */
#include "velquor/dxtrade/push/account_messages.hpp"

#include <gtest/gtest.h>

#include "push_cases.hpp"

namespace velquor {
namespace {

using nlohmann::json;
using push_test::as;
using push_test::decode;
using push_test::unhandled;
namespace pe = push_events;

// Expects exactly one broker event, which must be an events::Accounts, and returns account i from
// it. EXPECT_EQ is used instead of ASSERT_EQ because ASSERT only works in functions that return
// void. If the event is missing or the index is out of range, at() throws. If the event is some
// other kind, std::get throws. Either way the test fails instead of reading a bad value.
Account broker_account(const PushEvent& e, std::size_t i) {
    auto events = to_broker_events(e);
    EXPECT_EQ(events.size(), 1u);
    const auto& accounts = std::get<events::Accounts>(events.at(0));
    return accounts.accounts.at(i);
}

// An empty object is still handled. It gives one broker event with an empty list and no current
// account. The bodies in BodiesThatDoNotFit give no event at all.
TEST(AccountsMessage, EmptyBodyGivesNoAccountsAndNoCurrent) {
    const PushEvent e = decode("ACCOUNTS", "{}");
    EXPECT_TRUE(as<pe::Accounts>(e).available.empty());
    EXPECT_FALSE(as<pe::Accounts>(e).current);

    auto events = to_broker_events(e);
    ASSERT_EQ(events.size(), 1u);
    const auto& broker = std::get<events::Accounts>(events[0]);
    EXPECT_TRUE(broker.accounts.empty());
    EXPECT_FALSE(broker.current);
}

// The current account and each listed account are converted on their own. A null id still decodes,
// as long as the key is present.
TEST(AccountsMessage, FullAccountsBecomeBrokerAccounts) {
    const PushEvent e = decode("ACCOUNTS", R"({
        "currentAccount": {"id": 5005, "accountCode": "DEMO5005", "paperMoney": true, "cashType": "MARGIN",
                           "tradeAssetTypes": ["STOCK", "OPTION"], "currency": "USD", "status": "FULL_TRADING"},
        "availableAccounts": [
            {"id": 5005, "accountCode": "DEMO5005", "paperMoney": true},
            {"id": "default:live-77", "accountCode": "LIVE77", "paperMoney": false, "currency": "EUR"},
            {"id": null}
        ]})");
    const auto accounts = as<pe::Accounts>(e);
    ASSERT_EQ(accounts.available.size(), 3u);
    ASSERT_TRUE(accounts.current);
    // At the push level the id stays raw JSON (the number 5005). The broker account holds it as
    // the text "5005".
    EXPECT_EQ(accounts.current->id, json(5005));

    auto events = to_broker_events(e);
    ASSERT_EQ(events.size(), 1u);
    const auto& broker = std::get<events::Accounts>(events[0]);
    ASSERT_TRUE(broker.current);
    Account current;
    current.id = "5005";
    current.account_code = "DEMO5005";
    current.cash_type = "MARGIN";
    current.trade_asset_types = std::vector<std::string>{"STOCK", "OPTION"};
    current.currency = "USD";
    current.paper_money = true;
    // The body's "status" key has nothing set for it in the expected Account. This whole-struct
    // comparison therefore passes only if conversion leaves any matching field at its default.
    EXPECT_EQ(*broker.current, current);
    ASSERT_EQ(broker.accounts.size(), 3u);
    EXPECT_EQ(broker.accounts[0].id, "5005");
    EXPECT_EQ(broker.accounts[1].id, "default:live-77");
    EXPECT_EQ(broker.accounts[1].paper_money, false);
    EXPECT_FALSE(broker.accounts[1].is_paper());
    EXPECT_EQ(broker.accounts[1].currency, "EUR");
    // A missing paperMoney stays nullopt rather than becoming false.
    EXPECT_EQ(broker.accounts[2].id, "");  // "id": null
    EXPECT_EQ(broker.accounts[2].paper_money, std::nullopt);
}

TEST(AccountsMessage, AccountForms) {
    // An account as an array holds its fields in declaration order.
    Account from_array = broker_account(decode("ACCOUNTS", R"({"availableAccounts": [[77, "X1", true]]})"), 0);
    Account expected;
    expected.id = "77";
    expected.account_code = "X1";
    expected.paper_money = true;
    EXPECT_EQ(from_array, expected);

    EXPECT_EQ(broker_account(decode("ACCOUNTS", R"({"availableAccounts": [{"id": "abc"}]})"), 0).id, "abc");
    // Any id that is a number is written out as text, keeping its form: 1.5 becomes "1.5" and -7
    // becomes "-7".
    EXPECT_EQ(broker_account(decode("ACCOUNTS", R"({"availableAccounts": [{"id": 1.5}]})"), 0).id, "1.5");
    EXPECT_EQ(broker_account(decode("ACCOUNTS", R"({"availableAccounts": [{"id": -7}]})"), 0).id, "-7");
}

// One bad entry is enough to reject the whole body. In the fourth body the first account is fine,
// but the text "true" in the second one still rejects everything. The last body has seven array
// positions, which is more than the six fields the reader accepts.
TEST(AccountsMessage, BodiesThatDoNotFit) {
    // Each of these leaves the accounts on screen as they were.
    const char* bodies[] = {
        R"({"availableAccounts": null})",
        R"({"availableAccounts": {}})",
        R"({"availableAccounts": [{"accountCode": "no id"}]})",
        R"({"availableAccounts": [{"id": 1}, {"id": 2, "paperMoney": "true"}]})",
        R"({"availableAccounts": [{"id": 1, "accountCode": 5}]})",
        R"({"availableAccounts": [{"id": 1, "tradeAssetTypes": ["STOCK", 3]}]})",
        R"({"currentAccount": [], "availableAccounts": []})",
        R"({"currentAccount": "5005"})",
        R"([])",
        R"([null, [], 3])",
        R"([null, null])",
        R"("ACCOUNTS")",
        R"(null)",
        R"({"availableAccounts": [[1, null, null, null, null, null, "seventh"]]})",
    };
    // Each body must be both unhandled and give no broker events. The body text is streamed into
    // the failure message so the failing case can be identified.
    for (const char* body : bodies) {
        const PushEvent e = decode("ACCOUNTS", body);
        EXPECT_TRUE(unhandled(e)) << body;
        EXPECT_TRUE(to_broker_events(e).empty()) << body;
    }
    // An empty body is unhandled too, unlike "{}".
    EXPECT_TRUE(unhandled(decode("ACCOUNTS", "")));  // no body at all
}

// The array form is positional: the first entry is the current account and the second is the
// available list. A one-entry array has a current account and no list. A null first entry means
// there is no current account.
TEST(AccountsMessage, ShortArrayFormsAndNullCurrent) {
    const auto one = as<pe::Accounts>(decode("ACCOUNTS", R"([{"id": 9}])"));
    ASSERT_TRUE(one.current);
    EXPECT_TRUE(one.available.empty());

    const auto two = as<pe::Accounts>(decode("ACCOUNTS", R"([null, [{"id": 9}, {"id": 10}]])"));
    EXPECT_FALSE(two.current);
    EXPECT_EQ(two.available.size(), 2u);

    // An explicit null currentAccount is accepted and means there is no current account.
    EXPECT_FALSE(as<pe::Accounts>(decode("ACCOUNTS", R"({"currentAccount": null})")).current);
}

// The error texts name what went wrong. They give the kind and value of a wrong type, a missing
// field, or an array length that does not match the six fields.
TEST(DxTradeAccountReader, ErrorTexts) {
    struct Case {
        const char* value;
        const char* error;
    } cases[] = {
        {R"("x")", R"(invalid type: string "x", expected struct DxTradeAccount)"},
        {R"(7)", "invalid type: integer `7`, expected struct DxTradeAccount"},
        {R"({"accountCode": "A"})", "missing field `id`"},
        {R"([])", "invalid length 0, expected struct DxTradeAccount with 6 elements"},
        {R"({"id": 1, "paperMoney": "yes"})", R"(invalid type: string "yes", expected a boolean)"},
    };
    for (const Case& c : cases) {
        auto r = dxtrade_account_from_value(json::parse(c.value));
        ASSERT_FALSE(r) << c.value;
        EXPECT_EQ(r.error().display(), c.error) << c.value;
    }
    // JSON null reads as a success holding an empty optional. An empty array is an error, because
    // it fails the length check.
    auto none = read_opt_dxtrade_account(json());
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);
    EXPECT_FALSE(read_opt_dxtrade_account(json::array()));
}

// Only a string accountId in the body counts. Numbers, null, a missing key and any non-object body
// all give an empty id. Every case still gives exactly one AccountSwitched broker event.
TEST(AccountSwitchedMessage, AccountIdOnlyFromAStringInTheBody) {
    struct Case {
        const char* body;
        const char* id;
    } cases[] = {
        {R"({"accountId": "1234"})", "1234"},
        {R"({"accountId": "", "other": 1})", ""},
        {R"({"accountId": 1234})", ""},
        {R"({"accountId": null})", ""},
        {R"({})", ""},
        {R"([])", ""},
        {R"(["1234"])", ""},
        {R"(null)", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        // The envelope's own accountId is never consulted.
        const PushEvent e = decode("ACCOUNT_SWITCHED", c.body, json("9999"));
        EXPECT_EQ(as<pe::AccountSwitched>(e).account_id, c.id) << c.body;
        auto events = to_broker_events(e);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(std::get<events::AccountSwitched>(events[0]).account_id, c.id);
    }
}

// The account id comes from the envelope (json(5005) becomes "5005"). Unknown keys and the sibling
// "metrics" array are ignored. A null figure stays nullopt, and the integer 50000 is read as
// 50000.0.
TEST(AccountMetricsMessage, FiguresAndAccountText) {
    const PushEvent e = decode("ACCOUNT_METRICS",
                               R"({"allMetrics": {"equity": 100250.5, "availableFunds": 50000, "openPl": -12.25,
                                   "dayNetPl": null, "somethingNew": "x"}, "metrics": [1, 2]})",
                               json(5005));
    const auto m = as<pe::AccountMetrics>(e);
    EXPECT_EQ(m.account_id, "5005");
    EXPECT_EQ(m.metrics.equity, 100250.5);
    EXPECT_EQ(m.metrics.availableFunds, 50000.0);
    EXPECT_EQ(m.metrics.openPl, -12.25);
    EXPECT_EQ(m.metrics.dayNetPl, std::nullopt);

    auto events = to_broker_events(e);
    ASSERT_EQ(events.size(), 1u);
    const auto& broker = std::get<events::AccountMetrics>(events[0]);
    EXPECT_EQ(broker.account_id, "5005");
    EXPECT_EQ(broker.metrics, m.metrics);

    // With no envelope account, the id is empty. An empty allMetrics gives default-built figures.
    EXPECT_EQ(as<pe::AccountMetrics>(decode("ACCOUNT_METRICS", R"({"allMetrics": {}})")).account_id, "");
    EXPECT_EQ(as<pe::AccountMetrics>(decode("ACCOUNT_METRICS", R"({"allMetrics": {}})")).metrics, AccountMetrics{});
    // A two-entry array is read by position, so its second value, 2, lands in openPl.
    EXPECT_EQ(as<pe::AccountMetrics>(decode("ACCOUNT_METRICS", R"([[1, 2]])", json("acc"))).metrics.openPl, 2.0);
}

// A missing or null allMetrics, a figure that is a string or a boolean, a 13-value array and
// bodies that are not objects are all rejected. A rejected body is unhandled and gives no broker
// events.
TEST(AccountMetricsMessage, BodiesWithoutFigures) {
    const char* bodies[] = {
        R"({})",
        R"({"allMetrics": null})",
        R"([])",
        R"([null])",
        R"([{}, {}])",
        R"({"allMetrics": {"equity": "100"}})",
        R"({"allMetrics": {"equity": true}})",
        R"({"allMetrics": [1,2,3,4,5,6,7,8,9,10,11,12,13]})",
        R"({"allMetrics": 5})",
        R"(null)",
        R"("x")",
    };
    for (const char* body : bodies) {
        const PushEvent e = decode("ACCOUNT_METRICS", body, json(5005));
        EXPECT_TRUE(unhandled(e)) << body;
        EXPECT_TRUE(to_broker_events(e).empty()) << body;
    }
}

}  // namespace
}  // namespace velquor
