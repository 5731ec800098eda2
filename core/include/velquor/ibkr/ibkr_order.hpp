#pragma once
// TWS orders as the model's orders, and the key that tells them apart.

#include <compare>
#include <cstdint>
#include <string>

#include "velquor/ibkr/tws/records.hpp"
#include "velquor/model/records.hpp"

namespace velquor {

// Orders placed by hand in TWS all carry order id 0; their permanent id is
// what tells them apart.
struct OrderKey {
    std::int32_t order_id = 0;
    std::int64_t perm_id = 0;  // only for order id 0

    auto operator<=>(const OrderKey&) const = default;
};

OrderKey order_key(std::int32_t order_id, std::int64_t perm_id);

// order_from_ib, and what TWS sends that is no figure: a market order's limit
// price (0 or unset) is absent, and an order with id 0 gets the
// orderChainId "perm:{permanent id}" so that each keeps its own row.
Order ibkr_order(const tws::OpenOrder& open, const tws::OrderStatus* status = nullptr);

}  // namespace velquor
