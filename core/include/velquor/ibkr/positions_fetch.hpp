#pragma once
// The positions of one TWS account.

#include <chrono>
#include <string>
#include <vector>

#include "velquor/expected.hpp"
#include "velquor/ibkr/tws/client.hpp"
#include "velquor/model/records.hpp"

namespace velquor {

// The account's non-zero positions, in TWS's order; a later reply for the
// same contract replaces the earlier one in place (a later zero removes it).
// Only a whole list counts: a request that cannot be sent, a list that ends
// before its end marker and a list not finished within `list_timeout` of its
// request going out give an error text, after the line
// "[ibkr] failed to fetch positions: {}" on standard error.
Expected<std::vector<Position>, std::string> ib_positions(tws::TwsClient& client, const std::string& account,
                                                          std::chrono::milliseconds list_timeout);

}  // namespace velquor
