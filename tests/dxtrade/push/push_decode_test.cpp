/*
 * Checks how decode_push_message picks a push event from an envelope's kind name. Each known name
 * selects its variant and yields a set number of broker events. Any other name, however close,
 * yields Unhandled with the name and body kept. A body that does not fit its kind is also kept
 * whole as Unhandled. Most cases go through push_test::decode, which also reads the same message
 * through parse_push_frame and expects both roads to agree.
 */
#include "velquor/dxtrade/push/push_decode.hpp"

#include <gtest/gtest.h>

#include "push_cases.hpp"

namespace velquor {
namespace {

using nlohmann::json;
using push_test::decode;
namespace pe = push_events;

// Variant index of T within PushEvent, taken from a default-built T, so each type used here must
// be default-constructible.
template <class T>
const std::size_t index_of = PushEvent(T{}).index();

// Several names may share one variant: the four SHORT_LOCATE_ names all give ShortLocateUpdate.
// The last column counts broker events: QUOTE with two entries gives 2, while SUMMARY gives 0
// although it is decoded.
TEST(DecodePushMessage, EveryKindNameSelectsItsBranch) {
    struct Case {
        const char* type;
        const char* body;
        std::size_t variant;
        std::size_t broker_events;
    } cases[] = {
        {"ACCOUNTS", R"({"availableAccounts": [{"id": 1}]})", index_of<pe::Accounts>, 1},
        {"ACCOUNT_SWITCHED", R"({"accountId": "1"})", index_of<pe::AccountSwitched>, 1},
        {"ACCOUNT_METRICS", R"({"allMetrics": {"equity": 1}})", index_of<pe::AccountMetrics>, 1},
        {"ORDERS", R"([{"orderId": 1}])", index_of<pe::Orders>, 1},
        {"POSITIONS", R"([{"uid": "p"}])", index_of<pe::Positions>, 1},
        {"QUOTE", R"([{"symbol": "A"}, {"symbol": "B"}])", index_of<pe::Quotes>, 2},
        {"TRADE", R"([{"symbol": "A"}])", index_of<pe::Trades>, 1},
        {"SUMMARY", R"([{"symbol": "A"}])", index_of<pe::Summaries>, 0},
        {"SHORT_LOCATE_DESTINATIONS", R"({"destinationCodes": ["D"]})", index_of<pe::ShortLocateDestinations>, 1},
        {"SHORT_LOCATE_ORDER", R"([{"orderId": 1}, {"orderId": 2}])", index_of<pe::ShortLocateOrders>, 2},
        {"SHORT_LOCATE_UPDATE", R"({"id": "a"})", index_of<pe::ShortLocateUpdate>, 1},
        {"SHORT_LOCATE_QUOTE", R"({"id": "a"})", index_of<pe::ShortLocateUpdate>, 1},
        {"SHORT_LOCATE_STATUS", R"({"id": "a"})", index_of<pe::ShortLocateUpdate>, 1},
        {"SHORT_LOCATE_REQUEST", R"({"id": "a"})", index_of<pe::ShortLocateUpdate>, 1},
        {"INSTRUMENTS", R"([{"symbol": "A"}])", index_of<pe::Instruments>, 1},
        {"VEVE_DEFAULT_BROKERAGE_ROUTING", R"({"defaultRoutes": {}})", index_of<pe::DefaultRoutes>, 1},
        {"USER_SETTINGS", R"({"settings": {}})", index_of<pe::UserSettings>, 1},
        {"LADDER", R"([{"orderBookSymbol": ["A", "ORDER"]}])", index_of<pe::Ladder>, 1},
        {"TIME_AND_SALE", R"([{"symbol": "A", "list": [[1, null, 1, 1]]}])", index_of<pe::TimeAndSales>, 1},
        {"MESSAGE",
         R"([{"messageCategory": "TRADE_LOG", "parametersTO": {"orderStatus": "REJECTED", "rejectReason": "r"}}])",
         index_of<pe::OrderRejections>, 1},
    };
    ::testing::internal::CaptureStderr();  // the MESSAGE case writes its line
    for (const Case& c : cases) {
        // The account is set so that each envelope carries accountId on both roads.
        const PushEvent e = decode(c.type, c.body, json("acc"));
        EXPECT_EQ(e.index(), c.variant) << c.type;
        EXPECT_EQ(to_broker_events(e).size(), c.broker_events) << c.type;
    }
    (void)::testing::internal::GetCapturedStderr();
}

// Near misses of known names, differing by case, surrounding white space, a missing or extra
// letter, or a trailing newline, must all fall to Unhandled.
TEST(DecodePushMessage, NamesAreComparedWholeAndExactly) {
    const char* types[] = {"accounts", "ACCOUNTS ", " ACCOUNTS", "ACCOUNT", "ACCOUNTSS", "Orders", "QUOTES",
                           "SHORT_LOCATE", "SHORT_LOCATE_", "", "ORDERS\n", "HEARTBEAT"};
    for (const char* type : types) {
        ::testing::internal::CaptureStderr();
        // The body fits ORDERS, so only the name can send these messages to Unhandled.
        const PushEvent e = decode(type, R"([{"orderId": 1, "symbol": "A"}])");
        // Unlike the MESSAGE case above, an unknown name writes nothing to stderr.
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << type;
        ASSERT_TRUE(std::holds_alternative<pe::Unhandled>(e)) << type;
        EXPECT_EQ(std::get<pe::Unhandled>(e).type, type);
        EXPECT_EQ(std::get<pe::Unhandled>(e).body, json::parse(R"([{"orderId": 1, "symbol": "A"}])"));
        EXPECT_TRUE(to_broker_events(e).empty());
    }
}

TEST(DecodePushMessage, UnhandledKeepsTheBodyAsReceived) {
    // A body that does not fit its kind is kept whole, to be released unseen.
    const json body = json::parse(R"({"availableAccounts": null, "extra": [1, 2.5, "x"]})");
    // Called directly, so only the envelope road is taken; a null availableAccounts does not fit
    // ACCOUNTS.
    const PushEvent e = decode_push_message(WsEnvelope{"ACCOUNTS", json(1), body});
    ASSERT_TRUE(std::holds_alternative<pe::Unhandled>(e));
    // Equality covers the name and the whole body, extra keys and mixed values included.
    EXPECT_EQ(std::get<pe::Unhandled>(e), (pe::Unhandled{"ACCOUNTS", body}));
}

}  // namespace
}  // namespace velquor
