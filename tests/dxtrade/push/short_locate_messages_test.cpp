/*
 * Checks how short-locate push bodies become ShortLocateRequest values and broker events.
 * decode_short_locate_orders_body reads a list of order-form elements keyed by orderId.
 * decode_short_locate_update_body reads one update-form body keyed by id or requestId. Both
 * readers take the arrival time as text, accept keyed objects or positional arrays, map their own
 * state words to ShortLocateStatus and reject the message on any mistyped field. Applied to a
 * TradingState, requests merge into short_locates by id.
 */
#include "velquor/dxtrade/push/short_locate_messages.hpp"

#include <gtest/gtest.h>

#include "push_cases.hpp"

namespace velquor {
namespace {

using nlohmann::json;
using push_test::as;
using push_test::decode;
using push_test::unhandled;
namespace pe = push_events;
using S = ShortLocateStatus;

// Fixed arrival time handed to both readers so that expected created_at values are deterministic.
const std::string kNow = "2024-05-06T12:30:00Z";

// Wraps one element in a list because the orders reader only takes lists. On failure it still
// returns a default request, so the caller's comparison also fails and prints both values.
ShortLocateRequest from_order(const char* element) {
    auto r = decode_short_locate_orders_body(json::parse(std::string("[") + element + "]"), kNow);
    EXPECT_TRUE(r && r->size() == 1) << element;
    return r && r->size() == 1 ? r->at(0) : ShortLocateRequest{};
}

ShortLocateRequest from_update(const char* body) {
    auto r = decode_short_locate_update_body(json::parse(body), kNow);
    EXPECT_TRUE(r) << body;
    return r ? *r : ShortLocateRequest{};
}

// Argument order follows the ShortLocateRequest fields: id, symbol, destination, created_at,
// expires_at, quantity, price, total_cost, requested_quantity, status.
ShortLocateRequest request(std::string id, std::string symbol, std::string destination, std::string created_at,
                           OptText expires_at, std::int64_t quantity, double price, double total_cost,
                           std::int64_t requested_quantity, S status) {
    return ShortLocateRequest{std::move(id), std::move(symbol), std::move(destination), std::move(created_at),
                              std::move(expires_at), quantity, price, total_cost, requested_quantity, status};
}

// A missing destinationCodes key yields an empty list, as does an empty array body. A null or
// non-list value, a non-text code, a positional array of two elements or a scalar body is
// unhandled.
TEST(ShortLocateDestinations, Codes) {
    struct Case {
        const char* body;
        std::optional<std::vector<std::string>> codes;
    } cases[] = {
        {R"({"destinationCodes": ["LOCATE_A", "LOCATE_B"]})", std::vector<std::string>{"LOCATE_A", "LOCATE_B"}},
        {R"({"other": 1})", std::vector<std::string>{}},
        {R"([])", std::vector<std::string>{}},
        {R"([["X"]])", std::vector<std::string>{"X"}},
        {R"({"destinationCodes": null})", std::nullopt},
        {R"({"destinationCodes": ["A", 1]})", std::nullopt},
        {R"({"destinationCodes": "A"})", std::nullopt},
        {R"([["X"], ["Y"]])", std::nullopt},
        {R"("A")", std::nullopt},
        {R"(null)", std::nullopt},
    };
    for (const Case& c : cases) {
        const PushEvent e = decode("SHORT_LOCATE_DESTINATIONS", c.body);
        if (!c.codes) {
            EXPECT_TRUE(unhandled(e)) << c.body;
            continue;
        }
        EXPECT_EQ(as<pe::ShortLocateDestinations>(e).destinations, *c.codes) << c.body;
        auto events = to_broker_events(e);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(std::get<events::ShortLocateDestinations>(events[0]).destinations, *c.codes);
    }
}

// The first case maps offerQuantity to quantity, offerPrice to price, totalPrice to total_cost and
// provider to destination. createdTime 60000 ms becomes 00:01:00 after the epoch. expiresIn 120000
// is rendered the same way as its own instant, 00:02:00, and is not added to createdTime.
TEST(ShortLocateOrder, OrderFormBecomesRequest) {
    struct Case {
        const char* element;
        ShortLocateRequest expected;
    } cases[] = {
        {R"({"orderId": 42, "accountId": "5005", "accountCode": "DEMO", "createdTime": 60000,
             "state": "LOCATE_OFFER_RECEIVED", "symbol": "XYZ", "requestedQuantity": 100, "offerQuantity": 100,
             "filledQuantity": 0, "offerPrice": 0.02, "fillPrice": 0, "totalPrice": 2.0, "provider": "P1",
             "expiresIn": 120000, "rejectReason": null})",
         request("42", "XYZ", "P1", "1970-01-01T00:01:00Z", "1970-01-01T00:02:00Z", 100, 0.02, 2.0, 100, S::Quoted)},
        // No offer without a positive offered quantity, whatever the prices say.
        {R"({"orderId": 42, "createdTime": 60000, "offerQuantity": 0, "offerPrice": 0.02, "totalPrice": 2, "expiresIn": 120000})",
         request("42", "", "", "1970-01-01T00:01:00Z", std::nullopt, 0, 0.0, 0.0, 0, S::Pending)},
        {R"({"orderId": 42, "createdTime": 60000, "offerQuantity": -3, "offerPrice": 0.02})",
         request("42", "", "", "1970-01-01T00:01:00Z", std::nullopt, 0, 0.0, 0.0, 0, S::Pending)},
        {R"({"orderId": 42, "createdTime": 60000, "offerQuantity": 5, "expiresIn": 0})",
         request("42", "", "", "1970-01-01T00:01:00Z", "", 5, 0.0, 0.0, 0, S::Pending)},
        // Undated orders take the time of arrival.
        {R"({"orderId": -7})", request("-7", "", "", kNow, std::nullopt, 0, 0.0, 0.0, 0, S::Pending)},
        {R"({"orderId": 1, "createdTime": 0, "state": "DECLINED"})",
         request("1", "", "", kNow, std::nullopt, 0, 0.0, 0.0, 0, S::Pending)},
        {R"({"orderId": 1, "createdTime": -1})", request("1", "", "", kNow, std::nullopt, 0, 0.0, 0.0, 0, S::Pending)},
        {R"([9, "a", "c", 60000, "LOCATE_FILLED", "XYZ", 10])",
         request("9", "XYZ", "", "1970-01-01T00:01:00Z", std::nullopt, 0, 0.0, 0.0, 10, S::Accepted)},
    };
    // With a positive offer, expiresIn 0 gives empty text rather than no expiry; without a
    // positive offer, price, total and expiry are all dropped. createdTime 0 or -1 falls back to
    // kNow. The positional form reads orderId, accountId, accountCode, createdTime, state, symbol
    // and requestedQuantity in that order.
    for (const Case& c : cases) EXPECT_EQ(from_order(c.element), c.expected) << c.element;
}

// Order states compare case-sensitively, so "rejected" falls back to Pending, as do empty or
// unknown states and DECLINED in this set of states.
TEST(ShortLocateOrder, States) {
    struct Case {
        const char* state;
        S status;
    } cases[] = {{"PRICE_INQUIRED", S::Pending},       {"LOCATE_OFFER_RECEIVED", S::Quoted},
                 {"LOCATE_OFFER_ACCEPTED", S::Accepted}, {"LOCATE_FILLED", S::Accepted},
                 {"EXPIRED", S::Expired},              {"REJECTED", S::Failed},
                 {"DECLINED", S::Pending},             {"", S::Pending},
                 {"rejected", S::Pending}};
    for (const Case& c : cases) EXPECT_EQ(short_locate_order_status(c.state), c.status) << c.state;
}

// Each request in the list becomes its own ShortLocateUpdate event, in list order, and an empty
// list yields no events.
TEST(ShortLocateOrder, ListsAndFailures) {
    const PushEvent e = decode("SHORT_LOCATE_ORDER", R"([{"orderId": 1, "symbol": "A"}, {"orderId": 2, "symbol": "B"}])");
    const auto requests = as<pe::ShortLocateOrders>(e).requests;
    ASSERT_EQ(requests.size(), 2u);
    auto events = to_broker_events(e);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(std::get<events::ShortLocateUpdate>(events[0]).request.id, "1");
    EXPECT_EQ(std::get<events::ShortLocateUpdate>(events[1]).request.id, "2");
    EXPECT_TRUE(to_broker_events(decode("SHORT_LOCATE_ORDER", "[]")).empty());

    // Rejected bodies include a list where one element lacks orderId, a numeric accountId, a null
    // symbol and an orderId that is null, written as 1.0 or text. Also rejected are a fractional
    // quantity, a text price, a numeric rejectReason, an empty positional array and a positional
    // array of 16 items, one more than the 15 keyed fields. A body that is not a list fails as
    // well.
    const char* bodies[] = {
        R"([{"orderId": 1}, {"symbol": "no id"}])",
        R"([{"orderId": 1, "accountId": 5005}])",
        R"([{"orderId": 1, "symbol": null}])",
        R"([{"orderId": null}])",
        R"([{"orderId": 1.0}])",
        R"([{"orderId": "1"}])",
        R"([{"orderId": 1, "offerQuantity": 1.5}])",
        R"([{"orderId": 1, "offerPrice": "0.02"}])",
        R"([{"orderId": 1, "rejectReason": 3}])",
        R"([[]])",
        R"([[1,"","",0,"","",0,0,0,0,0,0,"",0,null,"extra"]])",
        R"({"orderId": 1})",
        R"(null)",
    };
    for (const char* body : bodies) EXPECT_TRUE(unhandled(decode("SHORT_LOCATE_ORDER", body))) << body;
}

// In the update form, id wins over requestId, availableQuantity wins over quantity and
// ratePerShare wins over rate. A given totalCost is kept; otherwise the total is quantity times
// price (500 × 0.01 = 5.0, 300 × 0.02 = 6.0). quantity also fills requested_quantity when
// requestedQuantity is absent.
TEST(ShortLocateUpdate, UpdateFormBecomesRequest) {
    struct Case {
        const char* body;
        ShortLocateRequest expected;
    } cases[] = {
        {R"({"requestId": "R9", "status": "OFFER", "availableQuantity": 500, "rate": 0.01})",
         request("R9", "", "", kNow, "", 500, 0.01, 5.0, 0, S::Quoted)},
        {R"({"id": "L1", "requestId": "R9", "symbol": "XYZ", "destination": "P1", "requestedQuantity": 200,
             "quantity": 100, "status": "ACCEPTED", "availableQuantity": 150, "rate": 0.01, "ratePerShare": 0.03,
             "totalCost": 7.77, "expiresAt": "2024-05-06T13:00:00Z", "expirationTime": 0, "createdTime": 60000,
             "message": "ok"})",
         request("L1", "XYZ", "P1", "1970-01-01T00:01:00Z", "2024-05-06T13:00:00Z", 150, 0.03, 7.77, 200, S::Accepted)},
        {R"({"id": "a", "quantity": 300, "rate": 0.02})", request("a", "", "", kNow, "", 300, 0.02, 6.0, 300, S::Pending)},
        {R"({"id": "a", "totalCost": 5, "expiresAt": "x"})", request("a", "", "", kNow, std::nullopt, 0, 0.0, 0.0, 0, S::Pending)},
        {R"({"id": "a", "rate": 0.5, "expirationTime": 0})",
         request("a", "", "", kNow, "1970-01-01T00:00:00Z", 0, 0.5, 0.0, 0, S::Pending)},
        {R"({"id": "a", "rate": 0.5, "expirationTime": -1500})", request("a", "", "", kNow, "", 0, 0.5, 0.0, 0, S::Pending)},
        {R"({"id": "a", "availableQuantity": 3, "createdTime": -1500})",
         request("a", "", "", "", "", 3, 0.0, 0.0, 0, S::Pending)},
        {R"({"id": "a", "status": "pending", "createdTime": 0})",
         request("a", "", "", "1970-01-01T00:00:00Z", std::nullopt, 0, 0.0, 0.0, 0, S::Pending)},
        {R"(["id-1", null, "XYZ", 10])", request("id-1", "XYZ", "", kNow, std::nullopt, 0, 0.0, 0.0, 10, S::Pending)},
    };
    // For expiry, expiresAt text comes first, then expirationTime in epoch ms (0 gives the epoch,
    // -1500 gives empty text), and otherwise empty text. With neither quantity nor rate there is
    // no expiry and no total, which drops totalCost 5 and expiresAt "x". createdTime 0 gives the
    // epoch and -1500 gives empty text, unlike the order form's fallback to kNow.
    for (const Case& c : cases) EXPECT_EQ(from_update(c.body), c.expected) << c.body;
}

// Several synonyms map to each status. Unlike the order form, DECLINED maps to Declined here,
// while CANCELLED, lowercase text and empty text fall back to Pending.
TEST(ShortLocateUpdate, Statuses) {
    struct Case {
        const char* status;
        S expected;
    } cases[] = {
        {"PENDING", S::Pending},   {"SUBMITTED", S::Pending}, {"PROCESSING", S::Pending},
        {"QUOTED", S::Quoted},     {"OFFER", S::Quoted},      {"AVAILABLE", S::Quoted},
        {"ACCEPTED", S::Accepted}, {"FILLED", S::Accepted},   {"CONFIRMED", S::Accepted},
        {"DECLINED", S::Declined}, {"REJECTED_BY_USER", S::Declined},
        {"EXPIRED", S::Expired},   {"TIMEOUT", S::Expired},
        {"FAILED", S::Failed},     {"REJECTED", S::Failed},   {"ERROR", S::Failed},
        {"CANCELLED", S::Pending}, {"pending", S::Pending},   {"", S::Pending},
    };
    for (const Case& c : cases) EXPECT_EQ(short_locate_update_status(c.status), c.expected) << c.status;
}

// All four message kinds decode through the update reader. push_test::decode stamps the current
// clock, so created_at is bracketed by two short_locate_now_text readings compared as text and
// then cleared before the rest is compared (10 × 0.1 gives a total of 1.0).
TEST(ShortLocateUpdate, AllFourKindsShareOneReading) {
    const char* body = R"({"id": "L1", "symbol": "XYZ", "status": "QUOTED", "availableQuantity": 10, "rate": 0.1})";
    for (const char* kind : {"SHORT_LOCATE_UPDATE", "SHORT_LOCATE_QUOTE", "SHORT_LOCATE_STATUS", "SHORT_LOCATE_REQUEST"}) {
        const std::string before = short_locate_now_text();
        const PushEvent e = decode(kind, body);
        const std::string after = short_locate_now_text();
        ShortLocateRequest r = as<pe::ShortLocateUpdate>(e).request;
        EXPECT_TRUE(r.created_at >= before && r.created_at <= after) << r.created_at;
        r.created_at.clear();
        EXPECT_EQ(r, request("L1", "XYZ", "", "", "", 10, 0.1, 1.0, 0, S::Quoted)) << kind;
        auto events = to_broker_events(e);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(std::get<events::ShortLocateUpdate>(events[0]).request.id, "L1");
    }
}

// Rejected bodies are ones with no usable id or requestId, a numeric id, a fractional quantity, a
// text rate or a numeric message. An empty array, a positional array of 16 items and scalar bodies
// are rejected too.
TEST(ShortLocateUpdate, BodiesThatDoNotFit) {
    const char* bodies[] = {
        R"({"symbol": "no id"})",
        R"({"id": null, "requestId": null})",
        R"({"id": 7})",
        R"({"id": "a", "availableQuantity": 1.5})",
        R"({"id": "a", "rate": "0.01"})",
        R"({"id": "a", "message": 1})",
        R"([])",
        R"(["a", null, null, null, null, null, null, null, null, null, null, null, null, null, null, null])",
        R"("a")",
        R"(null)",
    };
    for (const char* body : bodies) EXPECT_TRUE(unhandled(decode("SHORT_LOCATE_UPDATE", body))) << body;
}

// The update with id "1" changes the order-form entry from orderId 1 in place, so three distinct
// ids give three entries and the later order 3 is appended at the end.
TEST(ShortLocateMessages, OrdersMergeRequestByRequest) {
    TradingState s = trading_state_new();
    apply_push_event(s, decode("SHORT_LOCATE_ORDER", R"([{"orderId": 1, "state": "PRICE_INQUIRED"}, {"orderId": 2}])"));
    apply_push_event(s, decode("SHORT_LOCATE_UPDATE", R"({"id": "1", "status": "OFFER", "rate": 0.1})"));
    apply_push_event(s, decode("SHORT_LOCATE_ORDER", R"([{"orderId": 3}])"));
    ASSERT_EQ(s.short_locates.size(), 3u);
    EXPECT_EQ(s.short_locates[0].status, S::Quoted);
    EXPECT_EQ(s.short_locates[2].id, "3");
}

}  // namespace
}  // namespace velquor
