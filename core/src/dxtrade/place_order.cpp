/*
 * Places one order through the broker's HTTP API. The order arguments become a single JSON
 * payload, and that payload is posted twice: first to a prospective-metrics endpoint as a
 * pre-check, then to the order endpoint. The pre-check answer is only logged, as one line built by
 * precheck_line, and never stops the order. Only the order request's answer, passed through
 * order_answer, becomes the result.
 */
#include <fmt/format.h>

#include "answer_text.hpp"
#include "order_answer.hpp"
#include "velquor/dxtrade/dxtrade_broker.hpp"
#include "velquor/dxtrade/order_bodies.hpp"
#include "velquor/dxtrade/request_id.hpp"
#include "velquor/log.hpp"

namespace velquor {

// Builds one log line from the pre-check answer. A transport failure or an error status gives a
// failure line. A JSON object with a numeric resultingBP gives the buying-power summary. Anything
// else logs the body, cut by first_chars to 500.
std::string precheck_line(const net::HttpResult& answer) {
    if (!answer || answer->error_status()) return "[order] pre-check failed (continuing): " + net::failure_text(answer);
    const auto text = answer->text();
    const std::string body = text ? *text : std::string();
    const auto json = json_of(body);
    if (json && json->is_object()) {
        const auto bp = json->find("resultingBP");
        if (bp != json->end() && bp->is_number()) {
            const auto effect = json->find("estimatedBPEffect");
            // A missing or non-numeric estimatedBPEffect counts as 0. For example, {"resultingBP":
            // 1234.5} alone logs resultingBP=1234.50, estimatedBPEffect=0.0000, PDT=false.
            const double bp_effect = effect != json->end() && effect->is_number() ? effect->get<double>() : 0.0;
            bool pdt = false;
            if (const auto metrics = json->find("metrics"); metrics != json->end() && metrics->is_object()) {
                const auto flag = metrics->find("potentialDayTrader");
                // PDT is true only when metrics is an object holding a boolean potentialDayTrader
                // that is true.
                pdt = flag != metrics->end() && flag->is_boolean() && flag->get<bool>();
            }
            return fmt::format("[order] pre-check: resultingBP={:.2f}, estimatedBPEffect={:.4f}, PDT={}",
                               bp->get<double>(), bp_effect, pdt);
        }
    }
    return fmt::format("[order] pre-check response: {}", first_chars(body, 500));
}

Result<std::string> DxTradeBroker::place_order(const std::string& symbol, const std::string& side,
                                               const std::string& order_type, double quantity,
                                               std::optional<double> limit_price, std::optional<double> stop_price,
                                               const std::string& tif, const OptText& position_effect,
                                               const OptText& instrument_id) {
    // An unset current account becomes an empty account text, not an error. The request id is
    // derived from the broker's tracking id.
    const std::string account = current_account_->get().value_or("");
    const std::string request_id = place_order_request_id(tracking_id_);
    const PlaceOrderArgs args{symbol,     side, order_type,      quantity,     limit_price,
                              stop_price, tif,  position_effect, instrument_id};
    // The pre-check and the order share this payload and these headers, so the pre-check judges
    // exactly the order that is then sent.
    const std::string payload = place_order_body(args, account, route_, request_id);
    const net::HttpHeaders headers = api_headers();
    const std::string precheck_url = base_url_ + "/api/prospectiveMetrics/orders/single";
    const std::string order_url = base_url_ + "/api/orders/single";

    plain_line("[order] payload: " + payload);
    plain_line(fmt::format("[order] POST {} (pre-check)", precheck_url));
    // The pre-check answer is logged and dropped; whatever it says, the order below is still sent.
    plain_line(precheck_line(agent_.post(precheck_url, headers, payload)));
    plain_line(fmt::format("[order] POST {} (order)", order_url));
    // Only this answer decides the returned Result, through order_answer.
    return order_answer(agent_.send(order_request("POST", order_url, headers, payload)));
}

}  // namespace velquor
