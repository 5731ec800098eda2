// Encoder of the place-order request. Only the fields our Order and Contract
// records hold are taken from them; every other field goes out at the value
// TWS reads as "not set".
#include <cmath>
#include <string>

#include "layouts.hpp"
#include "velquor/ibkr/tws/messages.hpp"
#include "velquor/ibkr/tws/wire.hpp"

namespace velquor::tws {

namespace {
constexpr int kPlaceOrder = 3;
constexpr int kPlaceOrderVersion = 45;  // sent only before order containers
// Some unset doubles go out in their Java text, as TWS's own clients send them.
constexpr std::string_view kUnsetDoubleText = "1.7976931348623157E308";

TwsError bad_order(std::string text) { return {TwsError::Kind::Protocol, std::move(text), 0}; }
}  // namespace

TwsResult<std::string> encode_place_order(std::int32_t order_id, const Contract& c, const Order& o,
                                          int server_version) {
    if (c.sec_type == "BAG") return unexpected(bad_order("combination orders are not supported"));
    if (o.order_type == "PEG BENCH") return unexpected(bad_order("pegged-to-benchmark orders are not supported"));
    if (!std::isfinite(o.total_quantity)) return unexpected(bad_order("order quantity is not a finite number"));
    if ((o.limit_price && !std::isfinite(*o.limit_price)) || (o.aux_price && !std::isfinite(*o.aux_price)) ||
        !std::isfinite(c.strike))
        return unexpected(bad_order("order price is not a finite number"));
    if (auto r = check_contract_texts(c); !r) return unexpected(r.error());
    if (auto r = check_text("order type", o.order_type); !r) return unexpected(r.error());
    if (auto r = check_text("account", o.account); !r) return unexpected(r.error());
    bool whole_quantity = std::trunc(o.total_quantity) == o.total_quantity && std::fabs(o.total_quantity) < 2147483647.0;
    if (server_version < sv::kFractionalPositions && !whole_quantity)
        return unexpected(TwsError{TwsError::Kind::Unsupported,
                                   "fractional quantities need server version " +
                                       std::to_string(sv::kFractionalPositions) + ", connected server has " +
                                       std::to_string(server_version),
                                   0});

    FieldWriter w;
    w.integer(kPlaceOrder);
    if (server_version < sv::kOrderContainer) w.integer(kPlaceOrderVersion);
    w.integer(order_id);

    // contract
    w.integer(c.con_id).text(c.symbol).text(c.sec_type).text(c.last_trade_date).number(c.strike).text(c.right);
    w.text(c.multiplier).text(c.exchange).text(c.primary_exchange).text(c.currency).text(c.local_symbol);
    w.text(c.trading_class);
    w.text("").text("");  // sec id type, sec id

    // main fields
    w.text(action_text(o.action));
    if (server_version >= sv::kFractionalPositions)
        w.number(o.total_quantity);
    else
        w.integer(static_cast<std::int64_t>(o.total_quantity));
    w.text(o.order_type).optional_number(o.limit_price).optional_number(o.aux_price);

    // extended fields
    w.text(tif_text(o.tif)).text("").text(o.account);  // tif, oca group, account
    w.text("").integer(0).text("");                    // open/close, origin (customer), order ref
    w.boolean(o.transmit).integer(0);                  // transmit, parent id
    w.boolean(false).boolean(false).integer(0).integer(0);  // block order, sweep to fill, display size, trigger method
    w.boolean(o.outside_rth).boolean(false);               // outside RTH, hidden
    w.text("");                                            // shares allocation, no longer used
    w.integer(0).text("").text("");                        // discretionary amount, good after, good till
    w.text("").text("").text("");                          // FA group, method, percentage
    if (server_version < sv::kFaProfileDesupport) w.text("");  // FA profile
    if (server_version >= sv::kModelsSupport) w.text("");      // model code
    w.integer(0).text("").integer(-1);                     // short sale slot, designated location, exempt code
    w.integer(0);                                          // OCA type
    w.text("").text("").boolean(false);                    // rule 80A, settling firm, all or none
    w.text("").text("");                                   // min quantity, percent offset
    w.boolean(false).boolean(false);                       // eTradeOnly, firmQuoteOnly: TWS rejects either when set
    w.text("").integer(0);                                 // NBBO price cap, auction strategy
    w.text("").text("").text("").text("").text("");        // starting price, stock ref price, delta, stock range
    w.boolean(false);                                      // override percentage constraints
    w.text("").text("").text("").text("");                 // volatility, its type, delta-neutral order type, aux price
    w.boolean(false).text("");                             // continuous update, reference price type
    w.text("").text("");                                   // trail stop price, trailing percent
    w.text("").text("").text("");                          // scale init/subs level size, price increment
    w.text("").text("").text("");                          // scale table, active start, active stop
    w.text("");                                            // hedge type
    w.boolean(false);                                      // opt out smart routing
    w.text("").text("");                                   // clearing account, clearing intent
    w.boolean(false);                                      // not held
    w.boolean(false);                                      // no delta-neutral contract
    w.text("").text("");                                   // algo strategy, algo id
    w.boolean(false).text("");                             // what-if, misc options
    w.boolean(false);                                      // solicited
    w.boolean(false).boolean(false);                       // randomize size, price
    if (server_version >= sv::kPeggedToBenchmark) {
        w.integer(0);  // conditions
        w.text("");    // adjusted order type
        for (int i = 0; i < 5; ++i) w.text(kUnsetDoubleText);  // trigger, limit offset, adjusted stop/stop limit/trailing
        w.integer(0);  // adjustable trailing unit
    }
    if (server_version >= sv::kExtOperator) w.text("");
    if (server_version >= sv::kSoftDollarTier) w.text("").text("");
    if (server_version >= sv::kCashQty) w.text("");
    if (server_version >= sv::kDecisionMaker) w.text("").text("");
    if (server_version >= sv::kMifidExecution) w.text("").text("");
    if (server_version >= sv::kAutoPriceForHedge) w.boolean(true);  // don't use auto price for hedge
    if (server_version >= sv::kOrderContainer) w.boolean(false);    // OMS container
    if (server_version >= sv::kDPegOrders) w.boolean(false);        // discretionary up to limit price
    if (server_version >= sv::kPriceMgmtAlgo) w.text("");
    if (server_version >= sv::kDuration) w.text("");
    if (server_version >= sv::kPostToAts) w.text("");
    if (server_version >= sv::kAutoCancelParent) w.boolean(false);
    if (server_version >= sv::kAdvancedOrderReject) w.text("");  // advanced error override
    if (server_version >= sv::kManualOrderTime) w.text("");      // manual order time
    if (server_version >= sv::kPegBestPegMidOffsets) {
        if (c.exchange == "IBKRATS") w.text("");  // min trade quantity
        bool mid_offsets = o.order_type == "PEG MID";
        if (o.order_type == "PEG BEST") w.text("").text("");  // min compete size, compete against best offset
        if (mid_offsets) w.text("").text("");                 // mid offset at whole, at half
    }
    return w.take();
}

}  // namespace velquor::tws
