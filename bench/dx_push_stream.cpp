// The DXtrade push channel end to end on loopback: the stand-in server
// pushes QUOTE frames, the push reader thread decodes them and sends
// BrokerEvent values on the event channel. Throughput: the server writes
// frames as fast as it can; frames/s are counted when the last event of a
// batch has been received. Latency: one frame at a time, from the server's
// send to the event's arrival, as p50 and p99.

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "fakes/dxtrade_push.hpp"
#include "fakes/dxtrade_server.hpp"
#include "velquor/dxtrade/ws/push_request.hpp"
#include "velquor/dxtrade/ws/ws_reader.hpp"

namespace {

using namespace velquor;
using Clock = std::chrono::steady_clock;

// A frame as the server writes it: one QUOTE message with its length.
std::string quote_frame(int seq) {
    return fake::push_frame({fake::envelope(
        "QUOTE", fmt::format(R"([{{"symbol":"Q{}","bid":{}.25,"ask":{}.27,"markPrice":{}.26,"date":{},)"
                             R"("tradingStatus":"OPEN"}}])",
                             seq, 100 + seq % 50, 100 + seq % 50, 100 + seq % 50, 1714998600000 + seq))});
}

struct Stream {
    fake::DxTradeServer server;
    fake::PushChannel push{server};
    std::shared_ptr<fake::WsSession> peer;
    std::optional<Receiver<BrokerEvent>> events;
    std::thread reader;

    Stream() {
        auto client = net::WsClient::connect(*build_push_request(server.base_url(), ""));
        if (!client) throw std::runtime_error(client.error().text);
        peer = push.wait_session(0);
        DxTimings timings;
        timings.reader_read_timeout = std::chrono::milliseconds(200);  // so the teardown is quick and quiet
        (void)client->set_read_timeout(timings.reader_read_timeout);
        auto [tx, rx] = make_channel<BrokerEvent>();
        events.emplace(std::move(rx));
        reader = std::thread(run_ws_reader,
                             PushReaderContext{std::move(*client), std::move(tx), std::nullopt, timings, {}});
    }
    ~Stream() {
        events.reset();  // the reader ends at its next Tick
        reader.join();
    }

    // The next price update; Ticks are skipped.
    bool next_price() {
        for (;;) {
            auto got = events->recv_for(std::chrono::seconds(10));
            if (got.status != RecvStatus::Value) return false;
            if (std::holds_alternative<events::PriceUpdate>(*got.value)) return true;
        }
    }
};

void BM_PushStreamThroughput(benchmark::State& state) {
    const int batch = static_cast<int>(state.range(0));
    std::string bytes;
    for (int i = 0; i < batch; ++i) bytes += fake::WsSession::frame(0x1, quote_frame(i));
    Stream s;
    for (auto _ : state) {
        s.peer->send_raw(bytes);
        for (int i = 0; i < batch; ++i)
            if (!s.next_price()) {
                state.SkipWithError("the stream ended");
                return;
            }
    }
    state.SetItemsProcessed(state.iterations() * batch);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
    state.SetLabel("frames");
}
BENCHMARK(BM_PushStreamThroughput)->Arg(1000)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_PushStreamLatency(benchmark::State& state) {
    Stream s;
    std::vector<double> micros;
    int seq = 0;
    for (auto _ : state) {
        const std::string frame = quote_frame(seq++);
        const auto sent = Clock::now();
        s.peer->send_text(frame);
        if (!s.next_price()) {
            state.SkipWithError("the stream ended");
            return;
        }
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - sent).count());
    }
    std::sort(micros.begin(), micros.end());
    auto at = [&](double q) { return micros[static_cast<std::size_t>(q * static_cast<double>(micros.size() - 1))]; };
    state.counters["p50_us"] = at(0.50);
    state.counters["p99_us"] = at(0.99);
    state.SetLabel("send to BrokerEvent");
}
BENCHMARK(BM_PushStreamLatency)->Iterations(5000)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
