#pragma once
// The price a quote offers for one side: the ask to buy, the bid to sell,
// the last price when that one is missing.

#include <optional>
#include <string_view>

#include "app/forms.hpp"
#include "velquor/model/trading_state.hpp"

namespace velquor::keys {

// Nothing when the symbol has no quote (looked up exactly as written) or the
// quote has neither the side's value nor a last price.
std::optional<double> quote_price(const TradingState& state, std::string_view symbol, OrderSide side);

}  // namespace velquor::keys
