// What a close that waits for the server costs: one quote event and one
// orders event applied while a close of MSFT waits, and the close key itself,
// with 1,000 to 1,000,000 orders of MSFT in the history. None of it may grow
// with the history: the screen stays live while a close waits.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "app/pending_row_actions.hpp"
#include "app/session.hpp"
#include "connected_app.hpp"
#include "keys/handle_key.hpp"

namespace {

using namespace velquor;

Order working_msft(std::size_t i) {
    Order o;
    o.orderId = fmt::format("{}", 1000000 + i);
    o.instrument = "MSFT";
    o.side = "SELL";  // the close's side and quantity: every one could be its order
    o.type = "LIMIT";
    o.quantity = 50;
    o.limitPrice = 400.0 + static_cast<double>(i % 100) * 0.01;
    o.status = "WORKING";
    o.transactionTime = fmt::format("2025-01-01T10:{:02}:{:02}Z", (i / 60) % 60, i % 60);
    return o;
}

// A session on account 1001 with a MSFT position of 50, highlighted, and
// `orders` working MSFT orders in the history.
App session_with_history(std::size_t orders) {
    App app = bench::connected_app(10);
    static_cast<fakes::FakeBroker&>(*app.broker).account = "1001";  // in step with the screen
    Position msft;
    msft.symbol = "MSFT";
    msft.uid = "p-msft";
    msft.quantity = 50;
    msft.cost = 400;
    app.state.position_list.insert(app.state.position_list.begin(), msft);
    app.positions_table.select(0);
    app.active_symbol = "MSFT";
    app.history_account = "1001";
    app.timings.row_update_wait = std::chrono::hours(1);  // no lapse during a run
    std::vector<Order> list;
    list.reserve(orders);
    for (std::size_t i = 0; i < orders; ++i) list.push_back(working_msft(i));
    merge_order_history(app.order_history, list);
    return app;
}

void close_msft(App& app) {
    (void)handle_key(app, console::KeyEvent{console::KeyKind::Press, console::KeyCode::character(U'x'), {}});
}

void BM_QuoteWhileCloseWaits(benchmark::State& state) {
    App app = session_with_history(static_cast<std::size_t>(state.range(0)));
    close_msft(app);
    if (app.pending_rows.closes.size() != 1) state.SkipWithError(app.status.c_str());
    PriceUpdate q;
    q.symbol = "MSFT";
    q.ask = 400.02;
    double bid = 400.0;
    for (auto _ : state) {
        q.bid = bid += 0.01;
        apply_app_event(app, events::PriceUpdate{q});
    }
    if (app.pending_rows.closes.size() != 1) state.SkipWithError("the close stopped waiting");
}

// An update of one working order, not the close's.
void BM_OrderUpdateWhileCloseWaits(benchmark::State& state) {
    const auto orders = static_cast<std::size_t>(state.range(0));
    App app = session_with_history(orders);
    close_msft(app);
    std::size_t turn = 0;
    for (auto _ : state) {
        Order o = working_msft(turn++ % orders);
        o.status = "REJECTED";  // ends unfilled, yet another order's end
        o.filledQuantity = 0;
        apply_app_event(app, events::Orders{"1001", {std::move(o)}});
    }
    if (app.pending_rows.closes.size() != 1) state.SkipWithError("another order ended the close's wait");
}

// The close key on the position, from the key press to the mark.
void BM_CloseKey(benchmark::State& state) {
    App app = session_with_history(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        close_msft(app);
        if (app.pending_rows.closes.size() != 1) state.SkipWithError(app.status.c_str());
        state.PauseTiming();
        clear_pending_row_actions(app);
        state.ResumeTiming();
    }
}

BENCHMARK(BM_QuoteWhileCloseWaits)->Arg(1000)->Arg(50000)->Arg(200000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OrderUpdateWhileCloseWaits)->Arg(1000)->Arg(50000)->Arg(200000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CloseKey)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
