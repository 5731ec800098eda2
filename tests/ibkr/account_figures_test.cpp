// The account summary, read from the stand-in gateway.
#include "velquor/ibkr/account_figures.hpp"

#include <cmath>
#include <thread>

#include "ibkr_fixture.hpp"

namespace velquor::ibkr_test {
namespace {

using Row = fake::TwsTrading::SummaryRow;

// Each call builds a fresh session, so rows given to one call never reach another, and the result
// is what `ib_account_metrics` folds for the named account, by default "DU111".
std::optional<AccountMetrics> metrics_of(std::vector<Row> rows, const std::string& account = "DU111") {
    GatewaySession s;
    s.trading.set_summary(std::move(rows));
    return ib_account_metrics(*s.client, account, s.timings.reply_timeout);
}

// The tag list counts exactly thirty entries, the last being `$LEDGER:ALL`.
TEST(AccountFigures, RequestCarriesTheThirtyTags) {
    GatewaySession s;
    // The returned metrics are ignored here; only the request the gateway logged is checked.
    ib_account_metrics(*s.client, "DU111", s.timings.reply_timeout);
    auto req = s.gw.wait_request(62);
    ASSERT_EQ(req.size(), 5u);
    EXPECT_EQ(req[3], "All");
    // Tags are compared as one exact string, so any change of order, spelling or count fails this
    // test.
    EXPECT_EQ(req[4],
              "AccountType,NetLiquidation,TotalCashValue,SettledCash,AccruedCash,BuyingPower,EquityWithLoanValue,"
              "PreviousEquityWithLoanValue,GrossPositionValue,RegTEquity,RegTMargin,SMA,InitMarginReq,"
              "MaintMarginReq,AvailableFunds,ExcessLiquidity,Cushion,FullInitMarginReq,FullMaintMarginReq,"
              "FullAvailableFunds,FullExcessLiquidity,LookAheadNextChange,LookAheadInitMarginReq,"
              "LookAheadMaintMarginReq,LookAheadAvailableFunds,LookAheadExcessLiquidity,HighestSeverity,"
              "DayTradesRemaining,Leverage,$LEDGER:ALL");
}

TEST(AccountFigures, RowsFoldIntoTheMetrics) {
    // These rows show how the tags map to fields. TotalCashValue goes to cashWithoutLoan,
    // BuyingPower to stockBuyingPower, EquityWithLoanValue to equity, UnrealizedPnL to openPl and
    // RealizedPnL to dayClosedPl.
    auto m = metrics_of({
        {"DU111", "AccountType", "INDIVIDUAL", ""},
        {"DU111", "NetLiquidation", "100000.5", "USD"},
        {"DU111", "TotalCashValue", "+5e4", "USD"},
        {"DU111", "SettledCash", "42", "USD"},
        {"DU111", "BuyingPower", "400000", "USD"},
        {"DU111", "EquityWithLoanValue", "99000", "USD"},
        {"DU111", "InitMarginReq", "1e3", "USD"},
        {"DU111", "MaintMarginReq", "800", "USD"},
        {"DU111", "AvailableFunds", "98000", "USD"},
        {"DU111", "AvailableFunds", "", "USD"},          // not a number: the earlier value stays
        {"DU111", "UnrealizedPnL", "-12.5", "USD"},
        {"DU111", "RealizedPnL", "7", "USD"},
        {"DU222", "NetLiquidation", "1", "USD"},         // another account
        {"du111", "BuyingPower", "2", "USD"},            // another account too
    });
    ASSERT_TRUE(m);
    EXPECT_EQ(m->netLiquidation, 100000.5);
    // The text "+5e4" becomes 50000.0, so a leading plus and an exponent are both read.
    EXPECT_EQ(m->cashWithoutLoan, 50000.0);
    // The lowercase "du111" row with "2" is ignored, so the account match is case-sensitive.
    EXPECT_EQ(m->stockBuyingPower, 400000.0);
    EXPECT_EQ(m->equity, 99000.0);
    EXPECT_EQ(m->initialMargin, 1000.0);
    EXPECT_EQ(m->maintenanceMargin, 800.0);
    EXPECT_EQ(m->availableFunds, 98000.0);
    EXPECT_EQ(m->openPl, -12.5);
    EXPECT_EQ(m->dayClosedPl, 7.0);
    // A SettledCash row of "42" arrived, yet settledFunds stays absent: that tag fills no field.
    EXPECT_FALSE(m->settledFunds);
    // No summary tag feeds dayNetPl or dayOpenPl, so they stay absent whatever rows arrive.
    EXPECT_FALSE(m->dayNetPl);
    EXPECT_FALSE(m->dayOpenPl);
}

TEST(AccountFigures, PresenceAndTheValuesThatAreNoFigures) {
    // No row of the account, only words, or only TWS's "not computed": absent.
    EXPECT_FALSE(metrics_of({}));
    // A row whose value is no number, such as "INDIVIDUAL", does not make the result present.
    EXPECT_FALSE(metrics_of({{"DU111", "AccountType", "INDIVIDUAL", ""}}));
    EXPECT_FALSE(metrics_of({{"DU222", "NetLiquidation", "5", "USD"}}));
    // The gateway's unset value is not counted as a number, so a row holding only that leaves the
    // result absent.
    EXPECT_FALSE(metrics_of({{"DU111", "UnrealizedPnL", fake::kUnsetDouble, "USD"}}));
    // A numeric row outside the mapped tags: present, every field absent.
    auto cushion = metrics_of({{"DU111", "Cushion", "0.98", ""}});
    ASSERT_TRUE(cushion);
    // Equality with a default AccountMetrics checks that every optional field is empty at once.
    EXPECT_EQ(*cushion, AccountMetrics{});
    // Without ledger rows the two P&L fields stay absent.
    auto no_ledger = metrics_of({{"DU111", "NetLiquidation", "5", "USD"}});
    ASSERT_TRUE(no_ledger);
    EXPECT_FALSE(no_ledger->openPl);
    EXPECT_FALSE(no_ledger->dayClosedPl);
    // Not computed after a figure leaves the figure.
    auto kept = metrics_of({{"DU111", "RealizedPnL", "3", "BASE"}, {"DU111", "RealizedPnL", fake::kUnsetDouble, "BASE"}});
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->dayClosedPl, 3.0);
    // The text "NaN" is a number to the parser, so the field is present and holds NaN. std::isnan
    // is needed because NaN never compares equal.
    auto nan = metrics_of({{"DU111", "NetLiquidation", "NaN", "USD"}});
    ASSERT_TRUE(nan && nan->netLiquidation);
    EXPECT_TRUE(std::isnan(*nan->netLiquidation));
}

// Per-currency ledger rows: a BASE row wins whichever order it comes in. Without a BASE row the
// later row wins, so EUR 10 then USD 11 gives 11.
TEST(AccountFigures, LedgerRowsPerCurrencyTakeTheBaseRow) {
    struct Case {
        std::vector<Row> rows;
        double want;
    };
    std::vector<Case> cases = {
        {{{"DU111", "UnrealizedPnL", "10", "EUR"}, {"DU111", "UnrealizedPnL", "12", "BASE"}}, 12.0},
        {{{"DU111", "UnrealizedPnL", "12", "BASE"}, {"DU111", "UnrealizedPnL", "10", "EUR"}}, 12.0},
        {{{"DU111", "UnrealizedPnL", "10", "EUR"}, {"DU111", "UnrealizedPnL", "11", "USD"}}, 11.0},  // no BASE: the later
    };
    for (const auto& c : cases) {
        auto m = metrics_of(c.rows);
        ASSERT_TRUE(m);
        EXPECT_EQ(m->openPl, c.want);
    }
}

TEST(AccountFigures, EachSummaryIsCancelledAfterItsEndMarker) {
    GatewaySession s;
    s.trading.set_summary({{"DU111", "NetLiquidation", "5", "USD"}});
    // A gateway refuses a third open summary: calls in a row all succeed
    // only when each one is cancelled.
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(ib_account_metrics(*s.client, "DU111", s.timings.reply_timeout)) << i;
    // This waits for the fourth request of that kind to be logged; its field count is three.
    EXPECT_EQ(s.gw.wait_request(63, 4).size(), 3u);
    // Zero refusals shows that no call left its summary open for the next one.
    EXPECT_EQ(s.trading.summaries_refused(), 0);
}

TEST(AccountFigures, FailuresGiveWhatArrivedOrNothing) {
    GatewaySession s;
    s.gw.on(62, [](const Fields& req) {
        // Field 2 of the request carries the id that both replies must echo to be matched.
        int id = std::stoi(req[2]);
        return std::vector<Fields>{fake::account_summary(id, "DU111", "NetLiquidation", "5", "USD"),
                                   fake::error_message(176, id, 322, "Maximum number of account summary requests")};
    });
    // The error reply after a row still yields a result, holding the rows read before the error.
    auto partial = ib_account_metrics(*s.client, "DU111", s.timings.reply_timeout);
    ASSERT_TRUE(partial);
    EXPECT_EQ(partial->netLiquidation, 5.0);

    s.gw.on(62, [](const Fields&) { return std::vector<Fields>{}; });  // never answered
    // The short 200ms bound keeps the test quick. With no rows and no end marker, the call gives
    // nothing once the bound passes.
    EXPECT_FALSE(ib_account_metrics(*s.client, "DU111", 200ms));  // a stalled summary ends at the bound
}

TEST(AccountFigures, ClosedConnectionGivesNothing) {
    GatewaySession s;
    s.gw.drop_client();
    // The loop waits up to 200 × 10ms = 2s for the client to see the drop, so the call below meets
    // a closed connection.
    for (int i = 0; i < 200 && s.client->connected(); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(ib_account_metrics(*s.client, "DU111", s.timings.reply_timeout));
}

}  // namespace
}  // namespace velquor::ibkr_test
