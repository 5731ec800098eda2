// Reading push "ORDERS" bodies: straight from the text, and from a value
// that nlohmann has already parsed (parsing not timed).

#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "velquor/model/json_read.hpp"

namespace {

std::string orders_text(int count) {
    std::string out = "[";
    for (int i = 0; i < count; ++i) {
        if (i) out += ",";
        out += fmt::format(
            R"({{"account":"default:dxtrade-1234","orderId":{},"orderCode":"01HX{:06}","version":{},)"
            R"("clientOrderId":"gwt-uid-{}-9f1c2e7a","actionCode":"NEW","legCount":1,"type":"LIMIT",)"
            R"("instrument":"AAPL","status":"WORKING","finalStatus":false,"side":"BUY","tif":"DAY",)"
            R"("legs":[{{"instrument":"AAPL","positionEffect":"OPENING","price":187.25,"legRatio":1,)"
            R"("quantity":100,"filledQuantity":0,"remainingQuantity":100,"averagePrice":0}}],)"
            R"("issueTime":"2024-05-06T14:30:00Z","transactionTime":"2024-05-06T14:30:01Z",)"
            R"("orderChainId":{},"quantity":100,"limitPrice":187.25,"averagePrice":0,"filledQuantity":0,)"
            R"("remainingQuantity":100,"rejectReason":null,"timeInForce":"DAY",)"
            R"("instruments":{{"AAPL":{{"id":3412,"symbol":"AAPL","currency":"USD"}}}},)"
            R"("createdTime":1714998600000,"modifiedTime":1714998601000,"lastFillTime":null,)"
            R"("extra":{{"note":"ignored","tags":["a","b"]}}}})",
            1000000 + i, i, i % 7, 1000 + i % 9000, 1000000 + i);
    }
    out += "]";
    return out;
}

void report(benchmark::State& state, const std::string& text, int count) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
    state.counters["orders/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * count, benchmark::Counter::kIsRate);
}

void BM_OrdersFromText(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const std::string text = orders_text(count);
    for (auto _ : state) {
        auto orders = velquor::orders_from_text(text);
        if (!orders || orders->size() != static_cast<std::size_t>(count)) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(orders);
    }
    report(state, text, count);
}

void BM_OrdersFromValue(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const std::string text = orders_text(count);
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
    const int count = static_cast<int>(state.range(0));
    const std::string text = orders_text(count);
    for (auto _ : state) {
        auto value = nlohmann::json::parse(text);
        benchmark::DoNotOptimize(value);
    }
    report(state, text, count);
}

}  // namespace

BENCHMARK(BM_OrdersFromText)->Arg(100)->Arg(1000);
BENCHMARK(BM_OrdersFromValue)->Arg(100)->Arg(1000);
BENCHMARK(BM_NlohmannParseOnly)->Arg(100)->Arg(1000);
BENCHMARK_MAIN();
