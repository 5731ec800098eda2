/*
 * Maps a TWS security-type code to a readable name by linear search over a fixed table. Matching
 * is exact and case-sensitive, so "stk" falls through to Other with the code passed through
 * plain_quoted.
 */
#include "velquor/ibkr/security_type.hpp"

#include <utility>

#include "velquor/text_escape.hpp"

namespace velquor {

std::string security_type_name(std::string_view code) {
    static constexpr std::pair<std::string_view, std::string_view> kNames[] = {
        {"STK", "Stock"},    {"OPT", "Option"},     {"FUT", "Future"},     {"IND", "Index"},
        {"FOP", "FuturesOption"}, {"CASH", "ForexPair"}, {"BAG", "Spread"}, {"WAR", "Warrant"},
        {"BOND", "Bond"},    {"CMDTY", "Commodity"}, {"NEWS", "News"},     {"FUND", "MutualFund"},
        {"CRYPTO", "Crypto"}, {"CFD", "CFD"},
    };
    for (const auto& [tws, name] : kNames)
        if (code == tws) return std::string(name);
    return "Other(" + plain_quoted(code) + ")";
}

}  // namespace velquor
