/*
 * Looks up a stock symbol's contract details through the broker's client and converts the first
 * match into an Instrument. A disconnected client, a failed request and an empty result each
 * return an error instead.
 */
#include <fmt/format.h>

#include "velquor/ibkr/decimal_text.hpp"
#include "velquor/ibkr/ibkr_broker.hpp"
#include "velquor/ibkr/security_type.hpp"
#include "velquor/ibkr/stock_contract.hpp"
#include "velquor/model/tws_convert.hpp"

namespace velquor {
namespace {

Instrument to_instrument(const tws::ContractDetails& d) {
    Instrument i;
    const auto& c = d.contract;
    i.id = int_to_text(c.con_id);
    i.symbol = display_to_text(c.symbol);
    // If the contract has no description of its own, the long name from the details is used.
    i.description = c.description.empty() ? d.long_name : c.description;
    i.type = security_type_name(c.sec_type);
    i.currency = display_to_text(c.currency);
    // A tick of zero or less leaves the price increment unset.
    if (d.min_tick > 0) i.priceIncrement = d.min_tick;
    // An unparsable multiplier leaves the field empty, because the parser returns nullopt.
    if (!c.multiplier.empty()) i.multiplier = parse_decimal_text(c.multiplier);
    if (!d.trading_hours.empty()) {
        std::string hours;
        // Entries are joined with "; ", so "A" and "B" become "A; B".
        for (const auto& entry : d.trading_hours) {
            if (!hours.empty()) hours += "; ";
            hours += entry;
        }
        i.tradingHours = std::move(hours);
    }
    return i;
}

}  // namespace

Result<Instrument> IbkrBroker::instrument_info(const std::string& symbol) {
    auto client = ib_client();
    if (!client) return unexpected(client.error());
    auto details = (*client)->contract_details(stock_contract(symbol));
    if (!details)
        return unexpected(BrokerError::config(fmt::format("Contract details failed: {}", details.error().display())));
    if (details->empty()) return unexpected(BrokerError::config(fmt::format("No contract found for {}", symbol)));
    // When several contracts match, only the first is used.
    return to_instrument(details->front());
}

}  // namespace velquor
