#pragma once
// The open orders of the TWS login.

#include <chrono>
#include <string>
#include <vector>

#include "velquor/expected.hpp"
#include "velquor/ibkr/tws/client.hpp"
#include "velquor/model/records.hpp"

namespace velquor {

// Every open order of every account, in TWS's order, each converted once the
// list is complete with the latest status TWS sent for it (TWS sends an order
// before its status). Afterwards the client's next order id lies above every
// id seen, so a new order never reuses one. Only a whole list counts, as for
// positions; a failure writes "[ibkr] failed to fetch open orders: {}".
Expected<std::vector<Order>, std::string> fetch_open_orders(tws::TwsClient& client,
                                                            std::chrono::milliseconds list_timeout);

// The orders of `account` and those that name no account.
std::vector<Order> orders_of_account(std::vector<Order> orders, const std::string& account);

}  // namespace velquor
