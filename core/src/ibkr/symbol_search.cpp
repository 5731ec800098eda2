/*
 * Implements IbkrBroker's symbol search. It takes the broker's TWS client, sends one
 * matching-symbols request and waits up to the reply timeout for a single reply. Each returned
 * contract description becomes a SymbolMatch. Notices and TWS errors become config BrokerErrors
 * prefixed "Symbol search failed".
 */
#include <variant>

#include <fmt/format.h>

#include "velquor/ibkr/ibkr_broker.hpp"
#include "velquor/ibkr/security_type.hpp"
#include "velquor/model/tws_convert.hpp"

namespace velquor {
namespace {

// Description and exchange stay unset when TWS sends them empty; the type is made readable through
// security_type_name.
SymbolMatch to_match(const tws::ContractDescription& d) {
    SymbolMatch m;
    m.id = int_to_text(d.contract.con_id);
    m.name = display_to_text(d.contract.symbol);
    if (!d.contract.description.empty()) m.description = d.contract.description;
    m.type = security_type_name(d.contract.sec_type);
    // The reply names the primary exchange only; TWS may leave it empty.
    if (!d.contract.primary_exchange.empty()) m.exchange = d.contract.primary_exchange;
    return m;
}

BrokerError search_failed(const std::string& text) {
    return BrokerError::config(fmt::format("Symbol search failed: {}", text));
}

}  // namespace

Result<std::vector<SymbolMatch>> IbkrBroker::search_symbols(const std::string& text) {
    auto client = ib_client();
    if (!client) return unexpected(client.error());
    auto sub = (*client)->matching_symbols(text);
    if (!sub) return unexpected(search_failed(sub.error().display()));
    // Only one item is read, because a search is answered by one list of descriptions or by one
    // notice or error.
    auto reply = sub->next_for(timings_.reply_timeout);
    if (!reply) {
        // A closed stream yields an empty list rather than an error, while a timeout is reported
        // as a failure.
        if (sub->ended()) return std::vector<SymbolMatch>{};  // the connection went away
        return unexpected(search_failed(fmt::format("TWS did not answer within {} ms", timings_.reply_timeout.count())));
    }
    if (auto* notice = std::get_if<tws::Notice>(&*reply)) return unexpected(search_failed(notice->message));
    if (auto* err = std::get_if<tws::TwsError>(&*reply)) return unexpected(search_failed(err->display()));
    std::vector<SymbolMatch> out;
    for (const auto& d : std::get<std::vector<tws::ContractDescription>>(*reply)) out.push_back(to_match(d));
    return out;
}

}  // namespace velquor
