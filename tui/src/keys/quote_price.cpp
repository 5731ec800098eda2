/*
 * Looks up the symbol's latest quote and takes its ask for a buy or its bid for a sell, falling
 * back to the last price.
 */
#include "keys/quote_price.hpp"

#include <string>

namespace velquor::keys {

std::optional<double> quote_price(const TradingState& state, std::string_view symbol, OrderSide side) {
    const auto it = state.quotes_by_symbol.find(std::string(symbol));
    if (it == state.quotes_by_symbol.end()) return std::nullopt;
    const PriceUpdate& quote = it->second;
    const auto& own = side == OrderSide::Buy ? quote.ask : quote.bid;
    if (own) return *own;
    return quote.last;
}

}  // namespace velquor::keys
