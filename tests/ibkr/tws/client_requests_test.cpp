// Each request of the client: what goes out and what its stream brings back.
#include "velquor/ibkr/tws/client.hpp"

#include <atomic>
#include <future>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "client_rig.hpp"
#include "fakes/tws_gateway.hpp"

namespace velquor::tws {
namespace {

using namespace rig;

TEST(TwsClient, ManagedAccountsRequestTimesOut) {
    TwsGateway gw;
    // The handler never answers, so the call must end at the short request timeout with a Timeout
    // error.
    gw.on(17, [](const Fields&) { return std::vector<Fields>{}; });
    auto client = connect_to(gw, 2001, short_requests());
    ASSERT_TRUE(client);
    auto r = client->managed_accounts();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, TwsError::Kind::Timeout);
}

TEST(TwsClient, AccountSummaryRowsEndAndCancel) {
    TwsGateway gw;
    gw.on(62, [](const Fields& req) {
        // req[2] carries the request id and req[4] the tags. A Refused tag is answered with error
        // 322 instead of rows.
        int id = std::stoi(req[2]);
        if (req[4] == "Refused") return std::vector<Fields>{fake::error_message(176, id, 322, "Maximum number")};
        return std::vector<Fields>{fake::account_summary(id, "DU111", "NetLiquidation", "1000.5", "USD"),
                                   fake::account_summary(id, "DU111", "AccountType", "INDIVIDUAL", ""),
                                   fake::account_summary_end(id)};
    });
    auto client = connect_to(gw);
    ASSERT_TRUE(client);
    {
        auto sub = client->account_summary("All", "NetLiquidation,AccountType");
        ASSERT_TRUE(sub);
        auto req = gw.wait_request(62);
        EXPECT_EQ(req[1], "1");
        EXPECT_EQ(req[2], std::to_string(sub->id()));
        EXPECT_EQ(req[3], "All");
        EXPECT_EQ(req[4], "NetLiquidation,AccountType");
        // get<T> checks that each item is of the expected kind.
        auto row = get<AccountSummaryRow>(sub->next());
        EXPECT_EQ(row.tag, "NetLiquidation");
        EXPECT_EQ(row.value, "1000.5");
        EXPECT_EQ(get<AccountSummaryRow>(sub->next()).value, "INDIVIDUAL");
        get<AccountSummaryEnd>(sub->next());
        // After the end item, next returns nothing and ended reports true. Cancel still sends one
        // 63 request carrying the subscription id.
        EXPECT_FALSE(sub->next());
        EXPECT_TRUE(sub->ended());
        sub->cancel();
        EXPECT_EQ(gw.wait_request(63), (Fields{"63", "1", std::to_string(sub->id())}));
    }
    EXPECT_EQ(gw.requests(63).size(), 1u);  // released after cancel: not twice

    {
        // The 322 notice ends this subscription on TWS's side, so leaving the scope sends no
        // cancel for it.
        auto sub = client->account_summary("All", "Refused");
        ASSERT_TRUE(sub);
        EXPECT_EQ(get<Notice>(sub->next()).code, 322);
        EXPECT_FALSE(sub->next());
    }
    // TWS already ended that one: no cancel goes out for it.
    EXPECT_TRUE(client->managed_accounts());  // a round trip, so any cancel would have arrived
    EXPECT_EQ(gw.requests(63).size(), 1u);
}

TEST(TwsClient, ConcurrentSummariesGetOnlyTheirOwnRows) {
    TwsGateway gw;
    gw.on(62, [](const Fields& req) {
        int id = std::stoi(req[2]);
        std::vector<Fields> out;
        // Each reply holds 50 rows tagged with the request's own tag, valued 0 to 49.
        for (int i = 0; i < 50; ++i) out.push_back(fake::account_summary(id, "DU111", req[4], std::to_string(i), "USD"));
        out.push_back(fake::account_summary_end(id));
        return out;
    });
    auto client = connect_to(gw);
    ASSERT_TRUE(client);
    // Returns -1 at the first row that has another tag or breaks the order 0, 1, 2 and so on;
    // otherwise it returns the count of rows.
    auto run = [&](std::string tag) {
        auto sub = client->account_summary("All", tag);
        if (!sub) return -1;
        int rows = 0;
        while (auto item = sub->next()) {
            if (auto* r = std::get_if<AccountSummaryRow>(&*item)) {
                if (r->tag != tag || r->value != std::to_string(rows)) return -1;
                ++rows;
            }
        }
        return rows;
    };
    auto a = std::async(std::launch::async, run, "A");
    auto b = std::async(std::launch::async, run, "B");
    EXPECT_EQ(a.get(), 50);
    EXPECT_EQ(b.get(), 50);
}

TEST(TwsClient, PositionsOneRequestAtATime) {
    TwsGateway gw;
    gw.on(61, [](const Fields&) {
        return std::vector<Fields>{fake::position("DU1", 8314, "IBM", "10", "120.5"),
                                   fake::position("DU2", 265598, "AAPL", "-100", "25.5"), fake::position_end()};
    });
    auto client = connect_to(gw);
    ASSERT_TRUE(client);
    auto opened = client->positions();
    ASSERT_TRUE(opened);
    // The subscription is held in an optional so reset can release it at a chosen moment.
    std::optional<Subscription<PositionItem>> first(std::move(*opened));
    EXPECT_EQ(get<Position>(first->next()).contract.symbol, "IBM");
    auto p2 = get<Position>(first->next());
    EXPECT_EQ(p2.account, "DU2");
    EXPECT_EQ(p2.contract.con_id, 265598);
    EXPECT_EQ(p2.position, -100.0);
    EXPECT_EQ(p2.average_cost, 25.5);
    get<PositionEnd>(first->next());
    EXPECT_FALSE(first->next());

    // A second request waits until the first is released; its request goes
    // out after the first one's cancel.
    auto second = std::async(std::launch::async, [&] {
        auto sub = client->positions();
        int n = 0;
        while (sub && sub->next()) ++n;
        return n;
    });
    // No result after 200 ms, with still only one 61 request, shows that the second call is
    // blocked rather than refused.
    EXPECT_EQ(second.wait_for(200ms), std::future_status::timeout);
    EXPECT_EQ(gw.requests(61).size(), 1u);
    first.reset();
    // Three items: the two positions and the end marker.
    EXPECT_EQ(second.get(), 3);
    // Two cancels arrived, one for each subscription that was released.
    EXPECT_EQ(gw.wait_request(64, 2).size(), 2u);
    EXPECT_EQ(gw.requests(61).size(), 2u);
}

TEST(TwsClient, WireOrderOfPositionsRequests) {
    // The gateway sees request, cancel, request, cancel: a cancel never
    // overtakes the next request's start.
    TwsGateway gw;
    gw.on(61, [](const Fields&) { return std::vector<Fields>{fake::position_end()}; });
    auto client = connect_to(gw);
    ASSERT_TRUE(client);
    auto worker = [&] {
        for (int i = 0; i < 5; ++i) {
            auto sub = client->positions();
            if (sub) while (sub->next()) {}
        }
    };
    std::thread a(worker), b(worker);
    a.join();
    b.join();
    EXPECT_EQ(gw.wait_request(64, 10).size(), 2u);
    std::string seq;
    // Each positions request is written as R and each cancel as C. Strict alternation of RC ten
    // times means no cancel arrived after the next request had started.
    for (auto& f : gw.log())
        if (f[0] == "61" || f[0] == "64") seq += f[0] == "61" ? 'R' : 'C';
    std::string want;
    for (int i = 0; i < 10; ++i) want += "RC";
    EXPECT_EQ(seq, want);
}

TEST(TwsClient, PnlByServerVersion) {
    struct Case {
        int sv;
        bool refused;
        std::optional<double> unrealized, realized;
    };
    // Below 128 the request is refused locally, and at 128 only the daily value is read; from 135
    // on, unrealized and realized come through as well.
    std::vector<Case> cases = {
        {120, true, {}, {}},
        {128, false, std::nullopt, std::nullopt},
        {135, false, -4.0, 2.5},
        {176, false, -4.0, 2.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sv);
        TwsGateway gw(at(c.sv));
        gw.on(92, [&](const Fields& req) {
            int id = std::stoi(req[1]);
            return std::vector<Fields>{fake::pnl(c.sv, id, "12.5", "-4", "2.5"),
                                       fake::pnl(c.sv, id, fake::kUnsetDouble, fake::kUnsetDouble, fake::kUnsetDouble)};
        });
        auto client = connect_to(gw);
        ASSERT_TRUE(client);
        auto sub = client->pnl("DU111", "");
        if (c.refused) {
            ASSERT_FALSE(sub);
            EXPECT_EQ(sub.error().kind, TwsError::Kind::Unsupported);
            // The round trip makes sure a 92 request, had one been sent, would already show in the
            // log.
            EXPECT_TRUE(client->managed_accounts());
            EXPECT_TRUE(gw.requests(92).empty());
            continue;
        }
        ASSERT_TRUE(sub);
        auto id = std::to_string(sub->id());
        EXPECT_EQ(gw.wait_request(92), (Fields{"92", id, "DU111", ""}));
        auto p = get<Pnl>(sub->next());
        EXPECT_EQ(p.daily, 12.5);
        EXPECT_EQ(p.unrealized, c.unrealized);
        EXPECT_EQ(p.realized, c.realized);
        auto unset = get<Pnl>(sub->next());
        EXPECT_FALSE(unset.daily || unset.unrealized || unset.realized);
        { auto gone = std::move(*sub); }
        EXPECT_EQ(gw.wait_request(93), (Fields{"93", id}));
    }
}

TEST(TwsClient, PlaceOrderSendsTheEncodedOrder) {
    for (int sv : {120, 176}) {
        SCOPED_TRACE(sv);
        TwsGateway gw(at(sv));
        auto client = connect_to(gw);
        ASSERT_TRUE(client);
        Contract c;
        c.symbol = "AAPL";
        c.sec_type = "STK";
        c.exchange = "SMART";
        c.currency = "USD";
        Order o;
        o.order_type = "MKT";
        o.total_quantity = 10;
        o.account = "DU111";
        auto id = client->next_order_id();
        ASSERT_TRUE(client->place_order(id, c, o));
        auto got = gw.wait_request(3);
        auto want = *encode_place_order(id, c, o, sv);
        std::string joined;
        // The gateway's fields, each followed by a NUL, must rebuild exactly the bytes that
        // encode_place_order produces for this server version.
        for (auto& f : got) joined += f + '\0';
        EXPECT_EQ(joined, want);
        Order bad = o;
        // An infinite limit price is refused by place_order.
        bad.limit_price = std::numeric_limits<double>::infinity();
        EXPECT_FALSE(client->place_order(client->next_order_id(), c, bad));
    }
}

TEST(TwsClient, CancelOrderStreamsThatOrdersReplies) {
    struct Case {
        int sv;
        std::size_t fields;
    };
    // Cancel requests carry three fields below server version 169 and four from 169 on.
    for (auto c : {Case{168, 3u}, Case{169, 4u}, Case{176, 4u}}) {
        SCOPED_TRACE(c.sv);
        TwsGateway gw(at(c.sv));
        gw.on(4, [&](const Fields& req) {
            int id = std::stoi(req[2]);
            if (id == 99)
                return std::vector<Fields>{fake::error_message(c.sv, id, 10147, "OrderId 99 that needs to be cancelled is not found.")};
            // The status for order 5 comes first and must not reach order 1001's stream.
            return std::vector<Fields>{fake::order_status(c.sv, 5, "Submitted", "0", "1", "0"),  // another order
                                       fake::order_status(c.sv, id, "PendingCancel", "0", "1", "0"),
                                       fake::order_status(c.sv, id, "Cancelled", "0", "1", "0"),
                                       fake::error_message(c.sv, id, 202, "Order Canceled - reason:")};
        });
        auto client = connect_to(gw);
        ASSERT_TRUE(client);
        auto sub = client->cancel_order(1001);
        ASSERT_TRUE(sub);
        EXPECT_EQ(gw.wait_request(4).size(), c.fields);
        EXPECT_EQ(get<OrderStatus>(sub->next_for(10s)).status, "PendingCancel");
        EXPECT_EQ(get<OrderStatus>(sub->next_for(10s)).status, "Cancelled");
        EXPECT_EQ(get<Notice>(sub->next_for(10s)).code, 202);
        auto refused = client->cancel_order(99);
        ASSERT_TRUE(refused);
        EXPECT_EQ(get<Notice>(refused->next_for(10s)).code, 10147);
        // try_next finds nothing left, so neither order 5's status nor order 99's notice went into
        // this stream.
        EXPECT_FALSE(sub->try_next());
    }
}

TEST(TwsClient, MatchingSymbols) {
    for (int sv : {135, 176}) {
        SCOPED_TRACE(sv);
        TwsGateway gw(at(sv));
        gw.on(81, [&](const Fields& req) {
            int id = std::stoi(req[1]);
            if (req[2] == "err") return std::vector<Fields>{fake::error_message(sv, id, 321, "Error validating request")};
            // Message 79 with too few fields is delivered in the stream as a Protocol error item,
            // and the stream then ends.
            if (req[2] == "bad") return std::vector<Fields>{{"79", req[1], "2", "1"}};
            return std::vector<Fields>{fake::symbol_samples(sv, id, {{265598, "AAPL", "STK", "NASDAQ", "USD", {"OPT"}, "APPLE INC"}})};
        });
        auto client = connect_to(gw);
        ASSERT_TRUE(client);
        auto sub = client->matching_symbols("app");
        ASSERT_TRUE(sub);
        EXPECT_EQ(gw.wait_request(81)[2], "app");
        auto hits = get<std::vector<ContractDescription>>(sub->next());
        ASSERT_EQ(hits.size(), 1u);
        EXPECT_EQ(hits[0].contract.con_id, 265598);
        // The description is only carried from 176 on.
        EXPECT_EQ(hits[0].contract.description, sv >= 176 ? "APPLE INC" : "");
        EXPECT_FALSE(sub->next());

        auto err = client->matching_symbols("err");
        ASSERT_TRUE(err);
        EXPECT_EQ(get<Notice>(err->next()).code, 321);
        EXPECT_FALSE(err->next());
        auto bad = client->matching_symbols("bad");
        ASSERT_TRUE(bad);
        EXPECT_EQ(get<TwsError>(bad->next()).kind, TwsError::Kind::Protocol);
        EXPECT_FALSE(bad->next());
    }
}

TEST(TwsClient, ContractDetails) {
    for (int sv : {120, 176}) {
        SCOPED_TRACE(sv);
        TwsGateway gw(at(sv));
        gw.on(9, [&](const Fields& req) {
            int id = std::stoi(req[2]);
            const auto& symbol = req[4];
            if (symbol == "NONE")
                return std::vector<Fields>{fake::error_message(sv, id, 200, "No security definition has been found for the request")};
            if (symbol == "EMPTY") return std::vector<Fields>{fake::contract_data_end(id)};
            if (symbol == "BAD") {
                Fields bad{"10", req[2], "X"};
                if (sv < 164) bad.insert(bad.begin() + 1, "8");  // message version
                return std::vector<Fields>{bad};
            }
            fake::FakeContractDetails second;
            second.con_id = 1;
            // The first reply uses default details, which the checks below show carry con_id
            // 265598.
            return std::vector<Fields>{fake::contract_data(sv, id, {}), fake::contract_data(sv, id, second),
                                       fake::contract_data_end(id)};
        });
        auto client = connect_to(gw);
        ASSERT_TRUE(client);
        Contract c;
        c.symbol = "AAPL";
        c.sec_type = "STK";
        c.exchange = "SMART";
        c.currency = "USD";
        auto details = client->contract_details(c);
        ASSERT_TRUE(details) << details.error().message;
        ASSERT_EQ(details->size(), 2u);
        EXPECT_EQ((*details)[0].contract.con_id, 265598);
        EXPECT_EQ((*details)[1].contract.con_id, 1);

        c.symbol = "EMPTY";
        auto empty = client->contract_details(c);
        ASSERT_TRUE(empty);
        EXPECT_TRUE(empty->empty());
        c.symbol = "NONE";
        auto none = client->contract_details(c);
        ASSERT_FALSE(none);
        // Error 200 fails the call with that code instead of giving an empty list; only EMPTY
        // yields an empty list.
        EXPECT_EQ(none.error().code, 200);
        EXPECT_NE(none.error().message.find("No security definition"), std::string::npos);
        c.symbol = "BAD";
        auto bad = client->contract_details(c);
        ASSERT_FALSE(bad);
        EXPECT_EQ(bad.error().kind, TwsError::Kind::Protocol);
    }
}

TEST(TwsClient, BlockingCallsEndAtTheRequestTimeout) {
    TwsGateway gw;
    gw.on(9, [](const Fields&) { return std::vector<Fields>{}; });  // contract details never answered
    gw.on(61, [](const Fields&) { return std::vector<Fields>{fake::position_end()}; });
    std::atomic<int> open_orders_asked{0};
    // Only the first open-orders request gets its marker, so the second stays unfinished and keeps
    // its slot.
    gw.on(16, [&](const Fields&) {  // only the first request is answered
        if (open_orders_asked++ > 0) return std::vector<Fields>{};
        return std::vector<Fields>{fake::open_order_end()};
    });
    auto client = connect_to(gw, 2001, short_requests());
    ASSERT_TRUE(client);
    Contract c;
    c.symbol = "AAPL";
    auto details = client->contract_details(c);
    ASSERT_FALSE(details);
    EXPECT_EQ(details.error().kind, TwsError::Kind::Timeout);
    EXPECT_NE(details.error().message.find("contract details"), std::string::npos) << details.error().message;

    // A second list request while the first one's stream is held.
    auto first_positions = client->positions();
    ASSERT_TRUE(first_positions);
    auto second_positions = client->positions();
    ASSERT_FALSE(second_positions);
    // The second positions call waits for the slot the first still holds and ends with Timeout.
    EXPECT_EQ(second_positions.error().kind, TwsError::Kind::Timeout);
    auto first_orders = client->all_open_orders();
    ASSERT_TRUE(first_orders);
    get<OpenOrdersEnd>(first_orders->next());
    auto second_orders = client->all_open_orders();  // the first ended at its marker: the slot is free
    ASSERT_TRUE(second_orders);
    // second_orders is still held and never got its marker, so a third call times out.
    auto third_orders = client->all_open_orders();
    ASSERT_FALSE(third_orders);
    EXPECT_EQ(third_orders.error().kind, TwsError::Kind::Timeout);
    // Only one 61 and two 16 requests arrived, so the calls that timed out sent nothing.
    EXPECT_EQ(gw.requests(61).size(), 1u);
    EXPECT_EQ(gw.requests(16).size(), 2u);
}

TEST(TwsClient, TextsHoldingANulAreRefusedAndNothingIsSent) {
    using namespace std::string_literals;
    TwsGateway gw;
    auto client = connect_to(gw);
    ASSERT_TRUE(client);
    Contract c;
    c.symbol = "AAPL\0MSFT"s;
    c.sec_type = "STK";
    Order o;
    o.order_type = "MKT";
    o.total_quantity = 1;
    // A NUL in the symbol is refused as Invalid, with the field named in the message.
    auto placed = client->place_order(client->next_order_id(), c, o);
    ASSERT_FALSE(placed);
    EXPECT_EQ(placed.error().kind, TwsError::Kind::Invalid);
    EXPECT_NE(placed.error().message.find("symbol"), std::string::npos);
    c.symbol = "AAPL";
    o.account = "DU1\0"s;
    EXPECT_EQ(client->place_order(client->next_order_id(), c, o).error().kind, TwsError::Kind::Invalid);
    EXPECT_EQ(client->matching_symbols("ap\0p"s).error().kind, TwsError::Kind::Invalid);
    EXPECT_EQ(client->pnl("DU1\0DU2"s, "").error().kind, TwsError::Kind::Invalid);
    EXPECT_EQ(client->account_summary("All", "NetLiquidation\0X"s).error().kind, TwsError::Kind::Invalid);
    c.symbol = "\0"s;
    EXPECT_EQ(client->contract_details(c).error().kind, TwsError::Kind::Invalid);

    EXPECT_TRUE(client->managed_accounts());  // a round trip: anything sent would have arrived
    // None of the refused requests reached the gateway, each checked by its message id.
    for (int id : {3, 81, 92, 62, 9}) EXPECT_TRUE(gw.requests(id).empty()) << id;
}

}  // namespace
}  // namespace velquor::tws
