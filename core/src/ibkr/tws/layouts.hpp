#pragma once
// The per-message decoders behind decode_message, and the text forms of the
// order enums.

#include <optional>
#include <string_view>

#include "velquor/ibkr/tws/messages.hpp"
#include "velquor/ibkr/tws/wire.hpp"

namespace velquor::tws {

// A payload being decoded; `id` is set as soon as the request or order id
// has been read, for routing a failure.
struct Decoding {
    FieldReader r;
    int server_version;
    std::optional<std::int32_t> id;
};

OrderStatus decode_order_status(Decoding& d);
Notice decode_error(Decoding& d);
OpenOrder decode_open_order(Decoding& d);
NextValidId decode_next_valid_id(Decoding& d);
ContractDetailsReply decode_contract_data(Decoding& d);
ExecutionReport decode_execution_data(Decoding& d);
ManagedAccounts decode_managed_accounts(Decoding& d);
ContractDetailsEnd decode_contract_data_end(Decoding& d);
OpenOrdersEnd decode_open_order_end(Decoding& d);
CommissionReport decode_commission_report(Decoding& d);
Position decode_position(Decoding& d);
PositionEnd decode_position_end(Decoding& d);
AccountSummaryReply decode_account_summary(Decoding& d);
AccountSummaryEnd decode_account_summary_end(Decoding& d);
SymbolSamples decode_symbol_samples(Decoding& d);
PnlReply decode_pnl(Decoding& d);

std::string_view action_text(Action a);
std::optional<Action> parse_action(std::string_view s);
std::string_view tif_text(TimeInForce t);
TimeInForce parse_tif(std::string_view s);

}  // namespace velquor::tws
