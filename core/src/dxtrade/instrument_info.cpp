/*
 * Fetches one instrument's details by symbol with an authenticated GET and parses the body into an
 * Instrument.
 */
#include <fmt/format.h>

#include "read_answer.hpp"
#include "velquor/dxtrade/dxtrade_broker.hpp"
#include "velquor/model/json_read.hpp"
#include "velquor/net/url.hpp"

namespace velquor {

// timezoneOffset is fixed: it never follows the local zone.
Result<Instrument> DxTradeBroker::instrument_info(const std::string& symbol) {
    // The symbol is percent-encoded, and ex-dividend data is always asked for.
    const std::string url = fmt::format("{}/api/instruments/info?symbol={}&timezoneOffset=-300&withExDividends=true",
                                        base_url_, net::percent_encode(symbol));
    const auto answer = agent_.get(url, api_headers());
    auto body = answer_body(answer);
    if (!body) return unexpected(std::move(body).error());
    auto instrument = instrument_from_text(*body);
    // A body that reads but does not parse as an instrument turns into a JSON read failure.
    if (!instrument) return unexpected(json_read_failure(instrument.error()));
    return std::move(*instrument);
}

}  // namespace velquor
