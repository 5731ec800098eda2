/*
 * Asks the TWS client for an account summary, keeps the rows of one account and maps chosen tags
 * onto AccountMetrics. SummaryValues gathers the numbers by tag while the subscription streams
 * rows. ib_account_metrics stops at the first item that is not a row, or when a reply takes longer
 * than reply_timeout.
 */
#include "velquor/ibkr/account_figures.hpp"

#include <set>
#include <variant>

#include "velquor/ibkr/decimal_text.hpp"
#include "velquor/ibkr/tws/wire.hpp"
#include "velquor/model/tws_convert.hpp"

namespace velquor {

const std::string_view kAccountSummaryTags =
    "AccountType,NetLiquidation,TotalCashValue,SettledCash,AccruedCash,BuyingPower,EquityWithLoanValue,"
    "PreviousEquityWithLoanValue,GrossPositionValue,RegTEquity,RegTMargin,SMA,InitMarginReq,MaintMarginReq,"
    "AvailableFunds,ExcessLiquidity,Cushion,FullInitMarginReq,FullMaintMarginReq,FullAvailableFunds,"
    "FullExcessLiquidity,LookAheadNextChange,LookAheadInitMarginReq,LookAheadMaintMarginReq,"
    "LookAheadAvailableFunds,LookAheadExcessLiquidity,HighestSeverity,DayTradesRemaining,Leverage,$LEDGER:ALL";

namespace {

// Collected values by tag; a "BASE" ledger row outranks the per-currency rows.
class SummaryValues {
public:
    // A tag's BASE row wins whatever the order: USD 100, then BASE 90, then EUR 80 keeps 90.
    // Without a BASE row the last row wins.
    void add(const tws::AccountSummaryRow& row) {
        auto value = parse_decimal_text(row.value);
        if (!value || *value == tws::kUnsetDouble) return;  // no number, or TWS has not computed it
        const bool base = row.currency == "BASE";
        if (!base && from_base_.count(row.tag)) return;
        if (base) from_base_.insert(row.tag);
        values_[row.tag] = *value;
    }
    bool empty() const { return values_.empty(); }
    std::optional<double> operator[](std::string_view tag) const { return summary_lookup(values_, tag); }

private:
    AccountSummary values_;
    // Tags already set from a BASE row; std::less<> lets lookups use other string types without
    // building a std::string.
    std::set<std::string, std::less<>> from_base_;
};

}  // namespace

std::optional<AccountMetrics> ib_account_metrics(tws::TwsClient& client, const std::string& account,
                                                 std::chrono::milliseconds reply_timeout) {
    auto sub = client.account_summary("All", kAccountSummaryTags);
    if (!sub) return std::nullopt;
    SummaryValues values;
    // next_for yields nothing once a reply is late, which ends the loop with whatever was
    // gathered.
    while (auto item = sub->next_for(reply_timeout)) {
        if (auto* row = std::get_if<tws::AccountSummaryRow>(&*item)) {
            if (row->account == account) values.add(*row);
            continue;
        }
        // The end marker: cancel at once, since a gateway keeps at most two
        // summaries open. A notice or an error ends the stream.
        if (std::holds_alternative<tws::AccountSummaryEnd>(*item)) sub->cancel();
        break;
    }
    // No usable row at all means no metrics; otherwise each tag that never came stays empty in its
    // field.
    if (values.empty()) return std::nullopt;
    AccountMetrics m;
    m.availableFunds = values["AvailableFunds"];
    m.openPl = values["UnrealizedPnL"];
    m.equity = values["EquityWithLoanValue"];
    m.initialMargin = values["InitMarginReq"];
    m.maintenanceMargin = values["MaintMarginReq"];
    m.netLiquidation = values["NetLiquidation"];
    m.cashWithoutLoan = values["TotalCashValue"];
    m.stockBuyingPower = values["BuyingPower"];
    m.dayClosedPl = values["RealizedPnL"];
    return m;
}

}  // namespace velquor
