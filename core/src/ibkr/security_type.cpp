#include "velquor/ibkr/security_type.hpp"

#include <fmt/format.h>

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
    std::string out = "Other(\"";
    for (char c : code) {
        auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(c);
        } else if (u < 0x20 || u == 0x7F) {
            out += fmt::format("\\u{{{:x}}}", u);
        } else {
            out.push_back(c);
        }
    }
    out += "\")";
    return out;
}

}  // namespace velquor
