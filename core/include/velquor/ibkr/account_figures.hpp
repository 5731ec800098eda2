#pragma once
// The account figures of one TWS account, read from its account summary.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "velquor/ibkr/tws/client.hpp"
#include "velquor/model/records.hpp"

namespace velquor {

// The 30 tags the summary asks for, joined with ",".
extern const std::string_view kAccountSummaryTags;

// Asks for a fresh summary of group "All" and folds the numeric rows of
// `account` into AccountMetrics; absent when no such row arrived. Rows of
// other accounts, values that are no number and TWS's "not computed" value
// are skipped; where ledger rows come per currency, the "BASE" row gives the
// figure. The summary is cancelled after its end marker. Waits at most
// `reply_timeout` for each row; a summary that fails or stalls gives what
// arrived until then. Never reports an error and writes nothing.
std::optional<AccountMetrics> ib_account_metrics(tws::TwsClient& client, const std::string& account,
                                                 std::chrono::milliseconds reply_timeout);

}  // namespace velquor
