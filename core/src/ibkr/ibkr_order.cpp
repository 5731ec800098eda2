#include "velquor/ibkr/ibkr_order.hpp"

#include "velquor/model/tws_convert.hpp"

namespace velquor {

OrderKey order_key(std::int32_t order_id, std::int64_t perm_id) {
    return order_id != 0 ? OrderKey{order_id, 0} : OrderKey{0, perm_id};
}

Order ibkr_order(const tws::OpenOrder& open, const tws::OrderStatus* status) {
    Order o = order_from_ib(open, status);
    // TWS sends a market order's limit price as 0.0: no price the trader set.
    if (open.order.order_type == "MKT") o.limitPrice.reset();
    if (open.order_id == 0) {
        std::int64_t perm = open.order.perm_id != 0 ? open.order.perm_id : (status ? status->perm_id : 0);
        o.orderChainId = "perm:" + std::to_string(perm);
    }
    return o;
}

}  // namespace velquor
