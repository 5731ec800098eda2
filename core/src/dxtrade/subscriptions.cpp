/*
 * Builds the JSON request bodies for the quote, market-depth and time-and-sales subscriptions and
 * sends each with a PUT whose outcome is ignored, so every subscribe method returns success.
 */
#include "velquor/dxtrade/dxtrade_broker.hpp"
#include "velquor/model/json_text.hpp"

namespace velquor {
namespace {

std::string text_array(const std::vector<std::string>& symbols) {
    std::string out = "[";
    for (const auto& s : symbols) {
        // A comma goes before each element but the first: {"A","B"} gives ["A","B"], and no
        // symbols give [].
        if (out.size() > 1) out += ',';
        append_json_quoted(out, s);
    }
    return out + "]";
}

// Two books per symbol: the order book first, then the composite one.
std::string depth_array(const std::vector<std::string>& symbols) {
    std::string out = "[";
    for (const auto& s : symbols) {
        // Symbol X yields
        // [{"modelFilter":"ORDER","symbol":"X"},{"modelFilter":"COMPOSITE_REGIONAL","symbol":"X"}].
        for (const char* filter : {"ORDER", "COMPOSITE_REGIONAL"}) {
            if (out.size() > 1) out += ',';
            out += "{\"modelFilter\":\"";
            out += filter;
            out += "\",\"symbol\":";
            append_json_quoted(out, s);
            out += '}';
        }
    }
    return out + "]";
}

std::string add_remove(const std::string& add, const std::string& remove) {
    // Both arguments must already be JSON arrays; they are pasted in unchanged.
    return "{\"symbolsToAdd\":" + add + ",\"symbolsToRemove\":" + remove + "}";
}

}  // namespace

// The data itself comes by push; a failed subscription is dropped silently.
void DxTradeBroker::put_quietly(const std::string& path, std::string body) {
    (void)agent_.put(base_url_ + path, api_headers(), std::move(body));
}

Result<void> DxTradeBroker::subscribe_quotes(const std::vector<std::string>& symbols) {
    // Quotes take two PUTs in this order: first the instrument subscription, then a market-data
    // add that removes nothing.
    put_quietly("/api/instruments/subscribeInstrumentSymbols", "{\"instruments\":" + text_array(symbols) + "}");
    put_quietly("/api/marketdata", add_remove(text_array(symbols), "[]"));
    return {};
}

Result<void> DxTradeBroker::subscribe_depth(const std::vector<std::string>& add,
                                            const std::vector<std::string>& remove) {
    put_quietly("/api/marketdepth", add_remove(depth_array(add), depth_array(remove)));
    return {};
}

Result<void> DxTradeBroker::subscribe_time_and_sales(const std::vector<std::string>& add,
                                                     const std::vector<std::string>& remove) {
    put_quietly("/api/timeandsale", add_remove(text_array(add), text_array(remove)));
    return {};
}

}  // namespace velquor
