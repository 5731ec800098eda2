// Instrument information against the stand-in gateway.
#include "ibkr_fixture.hpp"

namespace velquor::ibkr_test {
namespace {

// When the gateway answers with two contract details, only the first shapes the result: its
// multiplier and long name appear, and the second's con_id 1 does not.
TEST(InstrumentInfo, TheFirstDetailsOfTheStock) {
    const int sv = 176;
    GatewaySession s(gateway_at(sv));
    fake::FakeContractDetails first;
    first.multiplier = "100";
    first.long_name = "APPLE INC \\u00e9";
    fake::FakeContractDetails second;
    second.con_id = 1;
    s.gw.on(9, [&](const Fields& req) {
        // The handler reads the request id from field 2 so each answer matches the request it
        // belongs to.
        int id = std::stoi(req[2]);
        return std::vector<Fields>{fake::contract_data(sv, id, first), fake::contract_data(sv, id, second),
                                   fake::contract_data_end(id)};
    });
    auto broker = s.broker();
    auto i = broker->instrument_info("AAPL");
    ASSERT_TRUE(i) << i.error().display();
    // The details request carries the symbol, the security type STK, exchange SMART and currency
    // USD at fields 4, 5, 10 and 12.
    auto req = s.gw.wait_request(9);
    EXPECT_EQ(req[4], "AAPL");
    EXPECT_EQ(req[5], "STK");
    EXPECT_EQ(req[10], "SMART");
    EXPECT_EQ(req[12], "USD");
    Instrument want;
    want.id = "265598";
    want.symbol = "AAPL";
    want.description = "APPLE INC \xC3\xA9";  // no description: the long name, unescaped
    want.type = "Stock";
    want.currency = "USD";
    want.priceIncrement = 0.01;
    want.multiplier = 100.0;
    want.tradingHours = "20240102:0400-20240102:2000; 20240103:0400-20240103:2000";
    EXPECT_EQ(*i, want);
    broker->disconnect();
}

// Each case feeds one edge value per field: a multiplier of empty or x10, a tick of 0 or -1, and
// trading hours of empty or a lone semicolon all read as absent, while +2.5, 0.5 and A are kept.
TEST(InstrumentInfo, FieldsThatStayAbsent) {
    struct Case {
        std::string multiplier, min_tick, long_name, hours;
        OptF64 want_multiplier, want_increment;
        OptText want_hours;
    };
    std::vector<Case> cases = {
        {"", "0", "", "", std::nullopt, std::nullopt, std::nullopt},
        {"x10", "-1", "", ";", std::nullopt, std::nullopt, std::nullopt},
        {"+2.5", "0.5", "", "A", 2.5, 0.5, "A"},
    };
    const int sv = 176;
    for (const auto& c : cases) {
        GatewaySession s(gateway_at(sv));
        fake::FakeContractDetails d;
        d.multiplier = c.multiplier;
        d.min_tick = c.min_tick;
        d.long_name = c.long_name;
        d.trading_hours = c.hours;
        s.gw.on(9, [&](const Fields& req) {
            int id = std::stoi(req[2]);
            return std::vector<Fields>{fake::contract_data(sv, id, d), fake::contract_data_end(id)};
        });
        auto broker = s.broker();
        auto i = broker->instrument_info("AAPL");
        ASSERT_TRUE(i);
        EXPECT_EQ(i->multiplier, c.want_multiplier) << c.multiplier;
        EXPECT_EQ(i->priceIncrement, c.want_increment) << c.min_tick;
        EXPECT_EQ(i->tradingHours, c.want_hours) << c.hours;
        EXPECT_EQ(i->description, "");  // present even when the long name is empty
        broker->disconnect();
    }
}

TEST(InstrumentInfo, Failures) {
    const int sv = 176;
    auto t = quick_timings();
    // The request timeout is cut to 300 ms, so the symbol the handler never answers fails quickly
    // and the message names that limit.
    t.client.request_timeout = 300ms;
    GatewaySession s(gateway_at(sv), t);
    s.gw.on(9, [&](const Fields& req) {
        int id = std::stoi(req[2]);
        const std::string& symbol = req[4];
        // Error 200 for the request's id ends it with that code and text, which the broker passes
        // into its message.
        if (symbol == "NONE") return std::vector<Fields>{fake::error_message(sv, id, 200, "No security definition has been found for the request")};
        // An end marker with no details before it is its own failure: no contract found.
        if (symbol == "EMPTY") return std::vector<Fields>{fake::contract_data_end(id)};
        return std::vector<Fields>{};  // never answered
    });
    auto broker = s.broker();
    EXPECT_EQ(broker->instrument_info("EMPTY").error().display(), "config error: No contract found for EMPTY");
    EXPECT_EQ(broker->instrument_info("NONE").error().display(),
              "config error: Contract details failed: TWS error 200: No security definition has been found for the request");
    EXPECT_EQ(broker->instrument_info("SLOW").error().display(),
              "config error: Contract details failed: TWS did not finish the contract details within 300 ms");
    broker->disconnect();
    // After disconnect the lookup fails with the disconnected-client error.
    EXPECT_EQ(broker->instrument_info("AAPL").error().display(), "config error: IBKR client disconnected");
}

}  // namespace
}  // namespace velquor::ibkr_test
