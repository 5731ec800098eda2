/*
 * Reads the shared run of contract fields into a Contract in wire order; con id, multiplier and
 * trading class are read only when the field set includes them, and otherwise those members of `c`
 * keep the values they had.
 */
#include "contract_fields.hpp"

namespace velquor::tws {

void read_contract_fields(FieldReader& r, Contract& c, ContractFieldSet fields) {
    if (fields.con_id) c.con_id = r.int32();
    c.symbol = r.text();
    c.sec_type = r.text();
    c.last_trade_date = r.text();
    c.strike = r.number();
    c.right = r.text();
    if (fields.multiplier) c.multiplier = r.text();
    c.exchange = r.text();
    c.currency = r.text();
    c.local_symbol = r.text();
    if (fields.trading_class) c.trading_class = r.text();
}

}  // namespace velquor::tws
