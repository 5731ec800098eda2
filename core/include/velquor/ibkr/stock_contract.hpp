#pragma once

#include <string>

#include "velquor/ibkr/tws/records.hpp"

namespace velquor {

// The contract of a US stock by its symbol: security type "STK", exchange
// "SMART", currency "USD", every other field at the client's default.
inline tws::Contract stock_contract(const std::string& symbol) {
    tws::Contract c;
    c.symbol = symbol;
    c.sec_type = "STK";
    c.exchange = "SMART";
    c.currency = "USD";
    return c;
}

}  // namespace velquor
