// Symbol search against the stand-in gateway.
#include "velquor/ibkr/security_type.hpp"

#include "ibkr_fixture.hpp"

namespace velquor::ibkr_test {
namespace {

TEST(SymbolSearch, HitsByServerVersion) {
    // Both server versions return the same hits, but the description text only comes through at
    // 176 and above.
    for (int sv : {135, 176}) {
        SCOPED_TRACE(sv);
        GatewaySession s(gateway_at(sv));
        s.gw.on(81, [&](const Fields& req) {
            // The reply echoes the request id taken from req[1], so it belongs to this search.
            return std::vector<Fields>{fake::symbol_samples(
                sv, std::stoi(req[1]),
                {{265598, "AAPL", "STK", "NASDAQ", "USD", {"OPT"}, "APPLE INC"},
                 {-3, "AAPL", "XYZ", "", "USD", {}, ""}})};
        });
        auto broker = s.broker();
        auto hits = broker->search_symbols("aapl");
        ASSERT_TRUE(hits) << hits.error().display();
        // The search text goes out exactly as typed, without case changes.
        EXPECT_EQ(s.gw.wait_request(81)[2], "aapl");
        ASSERT_EQ(hits->size(), 2u);
        // Missing parts come back as nullopt. The second hit's empty exchange and empty
        // description give no value, and its unknown code XYZ is named Other("XYZ").
        SymbolMatch first{"265598", "AAPL", std::nullopt, "Stock", "NASDAQ", std::nullopt};
        if (sv >= 176) first.description = "APPLE INC";
        EXPECT_EQ((*hits)[0], first);
        EXPECT_EQ((*hits)[1], (SymbolMatch{"-3", "AAPL", std::nullopt, "Other(\"XYZ\")", std::nullopt, std::nullopt}));
        broker->disconnect();
    }
}

TEST(SymbolSearch, EmptyAndFailedSearches) {
    const int sv = 176;
    GatewaySession s(gateway_at(sv));
    s.gw.on(81, [&](const Fields& req) {
        const std::string& text = req[2];
        if (text == "none") return std::vector<Fields>{fake::symbol_samples(sv, std::stoi(req[1]), {})};
        if (text == "err") return std::vector<Fields>{fake::error_message(sv, std::stoi(req[1]), 321, "Error validating request")};
        if (text == "bad") return std::vector<Fields>{{"79", req[1], "2", "1"}};
        // The connection ends with no answer, and this search returns no hits rather than an
        // error. Only the next search fails, as not connected.
        s.gw.drop_client();  // the connection ends before any answer
        return std::vector<Fields>{};
    });
    auto broker = s.broker();
    auto none = broker->search_symbols("none");
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
    auto err = broker->search_symbols("err");
    ASSERT_FALSE(err);
    EXPECT_EQ(err.error().display(), "config error: Symbol search failed: Error validating request");
    auto bad = broker->search_symbols("bad");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().display().rfind("config error: Symbol search failed: unreadable reply (message 79)", 0), 0u);
    using namespace std::string_literals;
    // A NUL in the text is refused before anything is sent.
    EXPECT_EQ(broker->search_symbols("a\0b"s).error().display(),
              "config error: Symbol search failed: search text holds a NUL character");
    auto dropped = broker->search_symbols("drop");
    ASSERT_TRUE(dropped);
    EXPECT_TRUE(dropped->empty());
    auto gone = broker->search_symbols("x");
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().display().rfind("config error: Symbol search failed: not connected to TWS", 0), 0u);
    broker->disconnect();
    // After disconnect, the error comes from the broker itself, without the Symbol search failed
    // prefix.
    EXPECT_EQ(broker->search_symbols("x").error().display(), "config error: IBKR client disconnected");
}

TEST(SymbolSearch, ASilentGatewayEndsTheSearchAtTheBound) {
    auto t = quick_timings();
    // reply_timeout bounds how long a search waits for a silent gateway, and the same 200 appears
    // in the message.
    t.reply_timeout = 200ms;
    GatewaySession s(gateway_at(176), t);
    s.gw.on(81, [](const Fields&) { return std::vector<Fields>{}; });
    auto broker = s.broker();
    auto r = broker->search_symbols("x");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), "config error: Symbol search failed: TWS did not answer within 200 ms");
    broker->disconnect();
}

TEST(SecurityType, Names) {
    struct Case {
        std::string code, name;
    };
    std::vector<Case> cases = {
        {"STK", "Stock"},  {"OPT", "Option"},   {"FUT", "Future"},   {"IND", "Index"},         {"FOP", "FuturesOption"},
        {"CASH", "ForexPair"}, {"BAG", "Spread"}, {"WAR", "Warrant"}, {"BOND", "Bond"},       {"CMDTY", "Commodity"},
        {"NEWS", "News"},  {"FUND", "MutualFund"}, {"CRYPTO", "Crypto"}, {"CFD", "CFD"},
        {"stk", "Other(\"stk\")"}, {"", "Other(\"\")"}, {"A\"B\\C\x01", "Other(\"A\\\"B\\\\C\\u{1}\")"},
    };
    for (const auto& c : cases) EXPECT_EQ(security_type_name(c.code), c.name) << c.code;
}

}  // namespace
}  // namespace velquor::ibkr_test
