/*
 * Builds a fresh App wired to a FakeBroker, with one paper account, its metrics, a generated list
 * of positions and a single quote. The same Account value fills both the account list and the
 * current account. Positions follow a fixed pattern of index, sign and price, so every call with
 * the same count yields the same state.
 */
#pragma once
// A connected DXtrade session as the benchmarks draw it: one paper account
// with its figures, `positions` positions and a quote for SYM7.

#include <fmt/format.h>

#include <cstddef>
#include <memory>

#include "app/app.hpp"
#include "fakes/fake_broker.hpp"

namespace velquor::bench {

inline App connected_app(std::size_t positions) {
    App app;
    app.broker = std::make_shared<fakes::FakeBroker>("dxtrade");
    app.broker_name = "dxtrade";
    Account acc;
    acc.id = "1001";
    acc.account_code = "DEMO-1";
    acc.paper_money = true;
    app.state.account_list = {acc};
    app.state.current_account = acc;
    AccountMetrics m;
    m.equity = 250000.5;
    m.stockBuyingPower = 1000000;
    m.openPl = -1234.5;
    m.dayClosedPl = 567.25;
    m.initialMargin = 12345;
    app.state.current_metrics = m;
    for (std::size_t i = 0; i < positions; ++i) {
        Position p;
        p.symbol = fmt::format("SYM{}", i);
        // Every third index (0, 3, 6…) is short, and the size grows with the index: i=0 gives -10,
        // i=1 gives 11, i=3 gives -13.
        p.quantity = (i % 3 == 0 ? -1 : 1) * (10.0 + static_cast<double>(i));
        p.cost = 100.0 + static_cast<double>(i) * 0.25;
        // The basis keeps the quantity's sign, so shorts get a negative basis: i=0 gives 100.0 ×
        // -10 = -1000.
        p.costBasis = p.cost.value() * p.quantity.value();
        app.state.position_list.push_back(std::move(p));
    }
    PriceUpdate q;
    q.bid = 101.25;
    q.ask = 101.27;
    q.last = 101.26;
    // The quote's symbol matches a position only when `positions` is greater than 7.
    app.state.quotes_by_symbol["SYM7"] = q;
    return app;
}

}  // namespace velquor::bench
