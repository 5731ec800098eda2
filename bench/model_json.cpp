// Reading push "ORDERS" bodies: straight from the text, and from a value
// that nlohmann has already parsed (parsing not timed).

#include <string>

#include <benchmark/benchmark.h>

#include "orders_body.hpp"
#include "velquor/model/json_read.hpp"

namespace {

using velquor::bench::orders_body;

// Counts the whole text per iteration as bytes, and count orders per iteration as a rate over
// elapsed time.
void report(benchmark::State& state, const std::string& text, int count) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
    state.counters["orders/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * count, benchmark::Counter::kIsRate);
}

// Times parsing and reading together, since the input is raw text.
void BM_OrdersFromText(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const std::string text = orders_body(count);
    for (auto _ : state) {
        auto orders = velquor::orders_from_text(text);
        // Checks that every record was read despite the unknown "extra" key each one carries.
        if (!orders || orders->size() != static_cast<std::size_t>(count)) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(orders);
    }
    report(state, text, count);
}

void BM_OrdersFromValue(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const std::string text = orders_body(count);
    // Parsed once, outside the loop, so only read_orders is timed.
    const auto value = nlohmann::json::parse(text);
    for (auto _ : state) {
        auto orders = velquor::read_orders(value);
        if (!orders || orders->size() != static_cast<std::size_t>(count)) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(orders);
    }
    report(state, text, count);
}

// For comparison: what nlohmann's own parse of the same text costs.
void BM_NlohmannParseOnly(benchmark::State& state) {
    // Same text and same counters as the two readers, so the three figures compare directly.
    const int count = static_cast<int>(state.range(0));
    const std::string text = orders_body(count);
    for (auto _ : state) {
        auto value = nlohmann::json::parse(text);
        benchmark::DoNotOptimize(value);
    }
    report(state, text, count);
}

}  // namespace

// Each benchmark runs at 100 and at 1,000 orders.
BENCHMARK(BM_OrdersFromText)->Arg(100)->Arg(1000);
BENCHMARK(BM_OrdersFromValue)->Arg(100)->Arg(1000);
BENCHMARK(BM_NlohmannParseOnly)->Arg(100)->Arg(1000);
BENCHMARK_MAIN();
