// A busy main screen drawn from App: 200x60 console, 1,000 orders in the
// history and 200 positions, through the diffing terminal.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <memory>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "connected_app.hpp"
#include "render/draw_ui.hpp"
#include "ui/terminal.hpp"

namespace {

using namespace velquor;

// Builds 1,000 orders over 50 instruments, SYM0 to SYM49 by i % 50: even i buys 100, odd i sells
// with quantity -100, every fifth is MARKET, and every fourth (i % 4 == 0) stays WORKING, so 250
// work and 750 are FILLED. Position effect flips every 50 orders, so orders 0 to 49 open and 50 to
// 99 close. Since i < 1000, the hour is always 09; for example, i = 125 gives 09:02:05.
App busy_app() {
    App app = bench::connected_app(200);
    std::vector<Order> orders;
    for (int i = 0; i < 1000; ++i) {
        Order o;
        o.orderId = fmt::format("ord-{}", i);
        o.orderChainId = fmt::format("chain-{}", i);
        o.instrument = fmt::format("SYM{}", i % 50);
        o.side = i % 2 == 0 ? "BUY" : "SELL";
        o.type = i % 5 == 0 ? "MARKET" : "LIMIT";
        o.quantity = i % 2 == 0 ? 100.0 : -100.0;
        o.limitPrice = 100.0 + (i % 50);
        const bool done = i % 4 != 0;
        o.status = done ? "FILLED" : "WORKING";
        if (done) {
            o.averagePrice = 100.0 + (i % 50) + (i % 7) * 0.1;
            o.filledQuantity = 100.0;
        }
        OrderLeg leg;
        leg.positionEffect = (i / 50) % 2 == 0 ? "OPENING" : "CLOSING";
        o.legs = std::vector<OrderLeg>{leg};
        o.transactionTime = fmt::format("2024-05-01T{:02}:{:02}:{:02}Z", 9 + i / 3600, (i / 60) % 60, i % 60);
        orders.push_back(std::move(o));
    }
    merge_order_history(app.order_history, orders);

    // Focuses the orders table with row 500 highlighted, mid-list among the 1,000 rows.
    app.active_symbol = "SYM7";
    app.focus_orders = true;
    app.orders_table.select(500);
    app.status = "Refreshed";
    return app;
}

// Whole frame as the main loop draws it: widgets rendered, the difference
// written.
void BM_DrawUi200x60(benchmark::State& state) {
    App app = busy_app();
    ui::StringSink sink;
    ui::Terminal term(sink, {200, 60});
    std::size_t turn = 0;
    for (auto _ : state) {
        // Flips SYM7's bid between two prices, so every frame carries a real change for the diff
        // to write.
        app.state.quotes_by_symbol["SYM7"].bid = (++turn % 2) ? 101.25 : 101.30;
        // Emptied each turn so the sink holds only this frame's output and does not grow over the
        // run.
        sink.bytes.clear();
        auto r = term.draw([&](ui::Frame& f) { draw_ui(f, app); });
        benchmark::DoNotOptimize(r);
        benchmark::DoNotOptimize(sink.bytes.data());
    }
}
BENCHMARK(BM_DrawUi200x60)->Unit(benchmark::kMicrosecond);

// Only the order history's share after a fill: one order merged, then the
// P&L pass of its instrument.
void BM_MergeAFillAndPnl(benchmark::State& state) {
    App app = busy_app();
    // Works on a copy of the first row, turned into a fill. The history keeps its own rows.
    Order fill = app.order_history.row(0);
    fill.status = "FILLED";
    fill.averagePrice = 101.0;
    fill.filledQuantity = 100.0;
    std::size_t turn = 0;
    for (auto _ : state) {
        // A new transaction time each turn, cycling through 60 seconds, so each merge brings a
        // changed update of the same order.
        fill.transactionTime = fmt::format("2024-05-02T00:00:{:02}Z", ++turn % 60);
        merge_order_history(app.order_history, {fill});
        // The P&L read of row 0's entry is the pass being timed. DoNotOptimize keeps it from being
        // dropped.
        benchmark::DoNotOptimize(app.order_history.realized(app.order_history.row_entry(0)));
    }
}
BENCHMARK(BM_MergeAFillAndPnl)->Unit(benchmark::kMicrosecond);

// Bytes written when one quote changes, against a full repaint.
void BM_QuoteChangeBytes(benchmark::State& state) {
    App app = busy_app();
    ui::StringSink sink;
    ui::Terminal term(sink, {200, 60});
    (void)term.draw([&](ui::Frame& f) { draw_ui(f, app); });
    const double full = static_cast<double>(sink.bytes.size());
    std::size_t changed = 0, turn = 0;
    for (auto _ : state) {
        app.state.quotes_by_symbol["SYM7"].bid = (++turn % 2) ? 101.30 : 101.25;
        sink.bytes.clear();
        (void)term.draw([&](ui::Frame& f) { draw_ui(f, app); });
        // Only the last turn's count survives, and each turn changes just the bid, so it reflects
        // one quote change.
        changed = sink.bytes.size();
    }
    state.counters["bytes_full_repaint"] = full;
    state.counters["bytes_quote_change"] = static_cast<double>(changed);
}
BENCHMARK(BM_QuoteChangeBytes)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
