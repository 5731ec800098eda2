// apply_event on the two hot paths: a quote update, and a large instrument
// list merged into a state that already holds as many instruments.

#include <malloc.h>

#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "velquor/model/trading_state.hpp"

namespace velquor {
namespace {

std::vector<std::string> symbols(int n) {
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) out.push_back("SYM" + std::to_string(i));
    return out;
}

void BM_PriceUpdate(benchmark::State& bench) {
    const auto syms = symbols(500);
    TradingState s = trading_state_new();
    std::size_t i = 0;
    for (auto _ : bench) {
        PriceUpdate u;
        u.symbol = syms[i++ % syms.size()];
        u.bid = 100.25;
        u.last = 100.5;
        apply_event(s, events::PriceUpdate{std::move(u)});
    }
    benchmark::DoNotOptimize(s.quotes_by_symbol.size());
    bench.SetItemsProcessed(bench.iterations());
}
BENCHMARK(BM_PriceUpdate);

std::vector<Instrument> instrument_list(int from, int to) {
    std::vector<Instrument> out;
    out.reserve(static_cast<std::size_t>(to - from));
    for (int i = from; i < to; ++i) {
        Instrument x;
        x.id = std::to_string(i);
        x.symbol = "SYM" + std::to_string(i);
        x.description = "instrument";
        out.push_back(std::move(x));
    }
    return out;
}

// N instruments into a state holding N: half replace, half append.
void BM_InstrumentsMerge(benchmark::State& bench) {
    const int n = static_cast<int>(bench.range(0));
    for (auto _ : bench) {
        bench.PauseTiming();
        TradingState s = trading_state_new();
        apply_event(s, events::Instruments{instrument_list(0, n)});
        BrokerEvent event = events::Instruments{instrument_list(n / 2, n / 2 + n)};
        bench.ResumeTiming();
        apply_event(s, std::move(event));
        benchmark::DoNotOptimize(s.instrument_list.data());
        bench.PauseTiming();
        s = TradingState{};
        event = events::Tick{};
        bench.ResumeTiming();
    }
    bench.SetComplexityN(n);
    bench.SetItemsProcessed(bench.iterations() * n);
}
BENCHMARK(BM_InstrumentsMerge)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMicrosecond)->Complexity();

}  // namespace
}  // namespace velquor

int main(int argc, char** argv) {
    // Keep freed memory in the heap: on this kind of VM a first-touch page
    // fault costs ~20 us and would swamp the merge itself.
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
