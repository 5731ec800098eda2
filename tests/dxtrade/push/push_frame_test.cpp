#include "velquor/dxtrade/push/push_frame.hpp"

#include <gtest/gtest.h>

#include "push_cases.hpp"

namespace velquor {
namespace {

using nlohmann::json;
using push_test::frame_of;
using push_test::read_fixture;
namespace pe = push_events;

const std::string kId = "0ee6d4a6-5c9e-4a5b-9d3a-2f1e0c7b8a91";
const std::string kOrders = R"({"type":"ORDERS","accountId":5005,"body":[{"orderId":1}]})";

// The kinds of a frame's push events, "-" for Unhandled.
std::vector<std::string> kinds(const PushFrame& f) {
    std::vector<std::string> out;
    for (const PushEvent& e : f.events) {
        std::visit(
            [&](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, pe::Unhandled>) out.push_back("-");
                else if constexpr (std::is_same_v<T, pe::Orders>) out.push_back("ORDERS");
                else if constexpr (std::is_same_v<T, pe::Quotes>) out.push_back("QUOTE");
                else if constexpr (std::is_same_v<T, pe::Trades>) out.push_back("TRADE");
                else if constexpr (std::is_same_v<T, pe::Accounts>) out.push_back("ACCOUNTS");
                else if constexpr (std::is_same_v<T, pe::AccountMetrics>) out.push_back("ACCOUNT_METRICS");
                else if constexpr (std::is_same_v<T, pe::Instruments>) out.push_back("INSTRUMENTS");
                else if constexpr (std::is_same_v<T, pe::OrderRejections>) out.push_back("MESSAGE");
                else out.push_back("?");
            },
            e);
    }
    return out;
}

using Kinds = std::vector<std::string>;

TEST(ParsePushFrame, PartsOfTheSplitFrame) {
    struct Case {
        std::string frame;
        std::optional<std::string> tracking_id;
        Kinds kinds;
    } cases[] = {
        {"", std::nullopt, {}},
        {"|||", std::nullopt, {}},
        {"12|0|007||", std::nullopt, {}},
        {"36|" + kId, kId, {}},
        {"99|" + kId + "|", kId, {}},  // a length that does not agree: the split still finds the id
        {"53|" + kOrders, std::nullopt, {"ORDERS"}},
        {"1|" + kOrders, std::nullopt, {"ORDERS"}},
        {kOrders, std::nullopt, {"ORDERS"}},
        // Only the first id of a frame counts; the second is read as an envelope and dropped.
        {kId + "|" + "aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee", kId, {}},
        {"aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee|" + kId + "|" + kOrders, "aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee", {"ORDERS"}},
        {"|" + std::string(36, '7') + "|", std::nullopt, {}},
        {"|" + std::string(36, '-') + "|", std::string(36, '-'), {}},
        {"|ABCDEF01-2345-6789-abcd-ef0123456789|", "ABCDEF01-2345-6789-abcd-ef0123456789", {}},
        {"|0ee6d4a6-5c9e-4a5b-9d3a-2f1e0c7b8a9g|", std::nullopt, {}},
        {"|0ee6d4a6-5c9e-4a5b-9d3a 2f1e0c7b8a91|", std::nullopt, {}},
        {"|" + kId + "0|", std::nullopt, {}},
        {"|" + kOrders + " trailing|", std::nullopt, {}},
        {"|" + kOrders + " \r\n\t|", std::nullopt, {"ORDERS"}},
        {R"(|["ORDERS"]|)", std::nullopt, {"-"}},
        {R"(|["ORDERS",null,[]]|)", std::nullopt, {"ORDERS"}},
        {R"(|[]|["ORDERS",1,[],4]|{"type":5}|{"type":"ORDERS","type":"ORDERS","body":[]}|)", std::nullopt, {}},
        {R"(|{"type":"ORDERS","body":[],"seq":{"a":[1,2]},"ts":1}|)", std::nullopt, {"ORDERS"}},
        {R"(|{"type":"NOT_A_KIND","body":{}}|{"type":"QUOTE","body":[]}|)", std::nullopt, {"-", "QUOTE"}},
        {"X", std::nullopt, {}},
    };
    for (const Case& c : cases) {
        const PushFrame f = parse_push_frame(c.frame);
        EXPECT_EQ(f.tracking_id, c.tracking_id) << c.frame;
        EXPECT_EQ(kinds(f), c.kinds) << c.frame;
    }
}

TEST(ParsePushFrame, OpeningMessage) {
    const PushFrame f = parse_push_frame(read_fixture("opening.txt"));
    EXPECT_EQ(f.tracking_id, kId);
    EXPECT_TRUE(f.events.empty());
    EXPECT_TRUE(is_tracking_id(kId));
    EXPECT_FALSE(is_tracking_id(kId.substr(1)));
}

TEST(ParsePushFrame, OpeningMessageFollowedByEnvelopes) {
    const PushFrame f = parse_push_frame(read_fixture("opening_then_sync.txt"));
    EXPECT_EQ(f.tracking_id, kId);
    ASSERT_EQ(kinds(f), (Kinds{"ACCOUNTS", "ACCOUNT_METRICS"}));

    TradingState s = trading_state_new();
    for (const PushEvent& e : f.events) apply_push_event(s, e);
    ASSERT_TRUE(s.current_account);
    EXPECT_EQ(s.current_account->id, "default:demo_5005");
    EXPECT_TRUE(s.current_account->is_paper());
    ASSERT_EQ(s.account_list.size(), 2u);
    EXPECT_FALSE(s.account_list[1].is_paper());
    ASSERT_TRUE(s.current_metrics);
    EXPECT_EQ(s.current_metrics->equity, 100012.75);
}

TEST(ParsePushFrame, TwoAndTenMessagesInOneFrame) {
    const PushFrame two = parse_push_frame(read_fixture("orders.txt") + read_fixture("quotes.txt"));
    EXPECT_EQ(kinds(two), (Kinds{"ORDERS", "QUOTE"}));

    const PushFrame ten = parse_push_frame(read_fixture("ten_messages.txt"));
    ASSERT_EQ(kinds(ten), (Kinds{"QUOTE", "TRADE", "QUOTE", "TRADE", "QUOTE", "TRADE", "QUOTE", "TRADE", "QUOTE", "TRADE"}));
    // In frame order: the symbols come out as they went in.
    for (std::size_t i = 0; i < ten.events.size(); ++i) {
        const auto& updates = i % 2 == 0 ? std::get<pe::Quotes>(ten.events[i]).updates : std::get<pe::Trades>(ten.events[i]).updates;
        ASSERT_EQ(updates.size(), 1u);
        EXPECT_EQ(updates[0].symbol, "SYM" + std::to_string(i));
    }
}

TEST(ParsePushFrame, BarInsideAJsonString) {
    ::testing::internal::CaptureStderr();
    const PushFrame f = parse_push_frame(read_fixture("message_with_bar.txt"));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[ws] ORDER REJECTED: symbol=AAPL reason=Limit price|size outside band\n");
    ASSERT_EQ(kinds(f), (Kinds{"MESSAGE"}));
    EXPECT_EQ(std::get<pe::OrderRejections>(f.events[0]).rejections[0].order_key, "01HXA1B2C5");

    // Also inside a message of many, and inside the body's keys.
    const std::string bar = R"({"type":"USER_SETTINGS","body":{"settings":{"a|b":"c|12|d"}}})";
    const PushFrame many = parse_push_frame(frame_of({kOrders, bar, kOrders}));
    ASSERT_EQ(many.events.size(), 3u);
    EXPECT_EQ(std::get<pe::UserSettings>(many.events[1]).settings, (SettingsMap{{"a|b", "c|12|d"}}));
}

TEST(ParsePushFrame, LengthsCountUtf16Units) {
    const PushFrame f = parse_push_frame(read_fixture("non_ascii.txt"));
    ASSERT_EQ(kinds(f), (Kinds{"INSTRUMENTS", "QUOTE"}));
    EXPECT_EQ(std::get<pe::Instruments>(f.events[0]).instruments[0].description, "Société Générale ⚙ 🚀🚀");
    // A length that counts bytes instead is wrong for this frame and falls back to the split.
    const std::string msg = R"({"type":"QUOTE","body":[{"symbol":"€|🚀"}]})";
    const std::string by_bytes = std::to_string(msg.size()) + "|" + msg + frame_of({kOrders});
    EXPECT_EQ(kinds(parse_push_frame(by_bytes)), (Kinds{"ORDERS"}));
    // A length ending between the two halves of a surrogate pair agrees with nothing.
    const std::string pair = R"({"type":"QUOTE","body":[{"symbol":"🚀"}]})";
    const std::string split_pair = std::to_string(push_test::utf16_length(pair) - 5) + "|" + pair + frame_of({kOrders});
    EXPECT_EQ(kinds(parse_push_frame(split_pair)), (Kinds{"QUOTE", "ORDERS"}));  // the split still reads it
    EXPECT_EQ(kinds(parse_push_frame(frame_of({pair}))), (Kinds{"QUOTE"}));
}

TEST(ParsePushFrame, ManyMessagesOfMixedCharacters) {
    // Characters of one to four bytes in messages of every length, so that
    // message boundaries fall everywhere relative to the characters.
    const std::string pieces[] = {"a", "é", "€", "🚀", "|", "トヨタ", "𝔗", R"(\\)", R"(\\u00e9)"};
    std::vector<std::string> messages;
    std::vector<std::string> symbols;
    std::string symbol;
    for (int i = 0; i < 60; ++i) {
        symbol += pieces[i % std::size(pieces)];
        symbols.push_back(symbol);
        messages.push_back(R"({"type":"QUOTE","body":[{"symbol":")" + symbol + R"("}]})");
    }
    const PushFrame f = parse_push_frame(frame_of(messages));
    ASSERT_EQ(f.events.size(), messages.size());
    for (std::size_t i = 0; i < messages.size(); ++i) {
        const auto expected = json::parse(messages[i])["body"][0]["symbol"].get<std::string>();
        EXPECT_EQ(std::get<pe::Quotes>(f.events[i]).updates.at(0).symbol, expected) << i;
    }
}

TEST(ParsePushFrame, WrongLengthsFallBackToTheSplit) {
    const std::string quote = R"({"type":"QUOTE","body":[{"symbol":"A"}]})";
    const std::string q = std::to_string(quote.size());
    struct Case {
        std::string frame;
        Kinds kinds;
    } cases[] = {
        // Too long for the frame.
        {"999|" + quote, {"QUOTE"}},
        // Too short: the cut would end inside the message.
        {"5|" + quote, {"QUOTE"}},
        // A good first length, a wrong second one: the first is kept, the last message is found by the split.
        {frame_of({quote}) + "3|" + kOrders, {"QUOTE", "ORDERS"}},
        // Lengths of more than nine digits are no lengths.
        {"0000000000" + q + "|" + quote, {"QUOTE"}},
        {"0000000" + q + "|" + quote, {"QUOTE"}},
        {"0|" + frame_of({quote}), {"QUOTE"}},
    };
    for (const Case& c : cases) EXPECT_EQ(kinds(parse_push_frame(c.frame)), c.kinds) << c.frame;
}

// "<n>|<message>" with a length that may be wrong.
std::string with_length(std::size_t n, const std::string& message) { return std::to_string(n) + "|" + message; }

TEST(ParsePushFrame, AWrongLengthCostsAtMostItsOwnMessage) {
    const std::string quote = R"({"type":"QUOTE","body":[{"symbol":"Q","bid":1.5,"ask":1.75}]})";
    const std::string trade = R"({"type":"TRADE","body":[{"symbol":"T","last":11.3,"volume":1000}]})";
    const std::string orders = R"({"type":"ORDERS","accountId":"D1","body":[{"orderId":7}]})";
    const std::string metrics = R"({"type":"ACCOUNT_METRICS","accountId":"D1","body":{"allMetrics":{}}})";
    const std::string broken = R"({"type":"QUOTE","body":[{"symbol":"Q")";  // cut short
    const std::string bar = R"({"type":"QUOTE","body":[{"symbol":"a|b"}]})";  // '|' inside a string
    const std::string accented = R"({"type":"QUOTE","body":[{"symbol":"é"}]})";
    const auto len = [](const std::string& m) { return push_test::utf16_length(m); };
    struct Case {
        const char* name;
        std::string frame;
        Kinds kinds;
    } cases[] = {
        {"too short, first of three", with_length(7, quote) + frame_of({trade, orders}), {"QUOTE", "TRADE", "ORDERS"}},
        {"too long, first of three", with_length(len(quote) + 9, quote) + frame_of({trade, orders}),
         {"QUOTE", "TRADE", "ORDERS"}},
        {"between good ones", frame_of({trade}) + with_length(3, quote) + frame_of({orders}), {"TRADE", "QUOTE", "ORDERS"}},
        {"last one, too short", frame_of({trade, orders}) + with_length(2, quote), {"TRADE", "ORDERS", "QUOTE"}},
        {"last one, too long", frame_of({trade, orders}) + with_length(len(quote) + 1, quote),
         {"TRADE", "ORDERS", "QUOTE"}},
        {"two wrong in a row", frame_of({metrics}) + with_length(1, quote) + with_length(2, trade) + frame_of({orders}),
         {"ACCOUNT_METRICS", "QUOTE", "TRADE", "ORDERS"}},
        {"every one wrong", with_length(1, quote) + with_length(1, trade) + with_length(1, orders),
         {"QUOTE", "TRADE", "ORDERS"}},
        // A message that is lost anyway costs nobody else theirs.
        {"a broken message", frame_of({trade}) + with_length(4, broken) + frame_of({orders, metrics}),
         {"TRADE", "ORDERS", "ACCOUNT_METRICS"}},
        {"a broken message with its own length", frame_of({trade, broken, orders}), {"TRADE", "ORDERS"}},
        {"a '|' in a string under a wrong length", with_length(5, bar) + frame_of({orders}), {"ORDERS"}},
        {"white space after the message", with_length(4, quote) + "\n" + frame_of({orders}), {"QUOTE", "ORDERS"}},
        // The first length runs into the second message: where it ends, no prefix begins.
        {"overlapping the next", with_length(len(quote) + 3, quote) + frame_of({trade, orders}),
         {"QUOTE", "TRADE", "ORDERS"}},
        // One too long ends inside the next length's digits: that is no end,
        // and the message after it, '|' and all, is still cut by its length.
        {"one too long before a '|' in a string", with_length(len(quote) + 1, quote) + frame_of({bar, orders}),
         {"QUOTE", "QUOTE", "ORDERS"}},
        {"counted in bytes, one 'é'", with_length(accented.size(), accented) + frame_of({bar, orders}),
         {"QUOTE", "QUOTE", "ORDERS"}},
        // Long enough to take the next message and its length along: both
        // are still read.
        {"running over a whole message",
         with_length(len(quote) + frame_of({trade}).size(), quote) + frame_of({trade, orders}),
         {"QUOTE", "TRADE", "ORDERS"}},
    };
    for (const Case& c : cases) EXPECT_EQ(kinds(parse_push_frame(c.frame)), c.kinds) << c.name << ": " << c.frame;
}

TEST(ParsePushFrame, OpeningMessageWithoutOrWithWrongLength) {
    // Tracking ids whose last group is all digits: no prefix starts inside
    // them, whatever the digits could count.
    const std::string ids[] = {kId, "0ee6d4a6-5c9e-4a5b-9d3a-000000000008", "0ee6d4a6-5c9e-4a5b-9d3a-abc000000000",
                               "12345678-1234-1234-1234-123456789012"};
    for (const std::string& id : ids) {
        const std::string opening = id + "|60000|X|";
        for (const std::string& frame : {opening, "44|" + opening, "46|" + opening, opening + frame_of({kOrders}),
                                         with_length(3, opening) + frame_of({kOrders})}) {
            const PushFrame f = parse_push_frame(frame);
            EXPECT_EQ(f.tracking_id, id) << frame;
            EXPECT_EQ(kinds(f), frame.find("ORDERS") == std::string::npos ? Kinds{} : Kinds{"ORDERS"}) << frame;
        }
    }
}

TEST(ParsePushFrame, TrackingIdOnlyOncePerFrame) {
    const std::string other = "aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee";
    const PushFrame f = parse_push_frame(frame_of({kId + "|60000|X|", other + "|60000|X|", kOrders}));
    EXPECT_EQ(f.tracking_id, kId);
    EXPECT_EQ(kinds(f), (Kinds{"ORDERS"}));
    // Each frame starts afresh.
    EXPECT_EQ(parse_push_frame(frame_of({other + "|60000|X|"})).tracking_id, other);
}

TEST(ApplyPushEvent, AppliesEveryBrokerEventInOrder) {
    TradingState s = trading_state_new();
    const PushFrame f = parse_push_frame(frame_of({
        R"({"type":"QUOTE","body":[{"symbol":"A","bid":1},{"symbol":"A","bid":2},{"symbol":"B","ask":3}]})",
        R"({"type":"NOT_A_KIND","body":[{"symbol":"A","bid":9}]})",
        R"({"type":"QUOTE","body":[{"symbol":"A","bid":"9"}]})",
    }));
    ASSERT_EQ(f.events.size(), 3u);
    apply_push_event(s, f.events[0]);
    EXPECT_EQ(s.quotes_by_symbol.at("A").bid, 2.0);  // the later update of the same symbol wins
    EXPECT_EQ(s.quotes_by_symbol.at("B").ask, 3.0);

    const auto before = s.quotes_by_symbol;
    apply_push_event(s, f.events[1]);
    apply_push_event(s, f.events[2]);
    EXPECT_EQ(s.quotes_by_symbol, before);
}

TEST(ApplyPushEvent, OrdersOfTheSyncReachTheirAccount) {
    TradingState s = trading_state_new();
    // Orders before the accounts are held back for their account, then moved in.
    for (const std::string& fixture : {std::string("orders.txt"), std::string("opening_then_sync.txt")})
        for (const PushEvent& e : parse_push_frame(read_fixture(fixture)).events) apply_push_event(s, e);
    ASSERT_EQ(s.order_list.size(), 2u);
    const Order& filled = s.order_list[1];
    EXPECT_EQ(filled.account, "default:demo_5005");
    EXPECT_EQ(filled.instrument, "MSFT");
    EXPECT_EQ(filled.side, "SELL");
    EXPECT_EQ(filled.tif, "DAY");
    EXPECT_EQ(filled.issueTime, "2024-05-06T12:31:40Z");
    EXPECT_EQ(filled.transactionTime, "2024-05-06T12:31:40Z");
}

}  // namespace
}  // namespace velquor
