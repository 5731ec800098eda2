#pragma once
// The run of contract fields that the open-order, position, execution and
// contract-details messages share.

#include "velquor/ibkr/tws/records.hpp"
#include "velquor/ibkr/tws/wire.hpp"

namespace velquor::tws {

// Which of the run's optional fields a message carries at its version.
struct ContractFieldSet {
    bool con_id = true;  // first, before the symbol
    bool multiplier = true;
    bool trading_class = true;
};

// Reads, in wire order: [con id], symbol, sec type, last trade date, strike,
// right, [multiplier], exchange, currency, local symbol, [trading class].
void read_contract_fields(FieldReader& r, Contract& c, ContractFieldSet fields);

}  // namespace velquor::tws
