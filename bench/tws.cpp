// Decoding open-order messages, the largest TWS layout.
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "fakes/tws_replies.hpp"
#include "velquor/ibkr/tws/messages.hpp"

namespace {

// Encodes 64 fake open orders for server version `sv`. `heavy` adds an Adaptive algo with two
// params, two conditions and two combo legs. Each field is followed by a NUL byte to form the
// payload.
std::vector<std::string> payloads(int sv, bool heavy) {
    std::vector<std::string> out;
    for (int i = 0; i < 64; ++i) {
        velquor::fake::FakeOpenOrder o;
        o.order_id = 1000 + i;
        o.symbol = "SYM" + std::to_string(i);
        if (heavy) {
            o.algo_strategy = "Adaptive";
            o.algo_params = 2;
            o.condition_types = {1, 3};
            o.combo_legs = 2;
        }
        std::string p;
        for (const auto& f : velquor::fake::open_order(sv, o)) {
            p += f;
            p.push_back('\0');
        }
        out.push_back(std::move(p));
    }
    return out;
}

void BM_DecodeOpenOrder(benchmark::State& state) {
    const int sv = static_cast<int>(state.range(0));
    const auto msgs = payloads(sv, state.range(1) != 0);
    std::size_t i = 0;
    for (auto _ : state) {
        // Cycles through the 64 payloads and decodes each with the same version it was encoded
        // for.
        auto m = velquor::tws::decode_message(msgs[i++ % msgs.size()], sv);
        benchmark::DoNotOptimize(m);
        if (!m) state.SkipWithError("decode failed");
    }
    // One item per iteration, since each decodes one message.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    state.SetLabel("messages");
}
// Each Args pair is (server version, heavy flag): version 176 light and heavy, and version 120
// light.
BENCHMARK(BM_DecodeOpenOrder)->Args({176, 0})->Args({176, 1})->Args({120, 0});

}  // namespace

BENCHMARK_MAIN();
