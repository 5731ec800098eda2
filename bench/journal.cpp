// Journal throughput: the writer thread's one-statement-per-row commits in WAL
// mode beside the same rows in one transaction (the ceiling), and what
// journal_orders costs the UI thread for a batch of 100 orders.

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <unistd.h>

#include "journal/order_logger.hpp"
#include "support/temp_dir.hpp"
#include "journal/order_row.hpp"

namespace velquor {
namespace {

constexpr int kBatches = 5;
constexpr int kBatchSize = 100;

std::vector<Order> make_batch(long& next_id) {
    std::vector<Order> orders;
    orders.reserve(kBatchSize);
    for (int i = 0; i < kBatchSize; ++i) {
        Order o;
        o.account = "ACC-7";
        o.orderId = std::to_string(next_id++);
        o.orderCode = "OC-" + *o.orderId;
        o.version = 2;
        o.type = "LIMIT";
        o.instrument = "AAPL";
        o.status = "WORKING";
        o.finalStatus = false;
        o.side = "BUY";
        o.tif = "DAY";
        o.legs = std::vector<OrderLeg>{{"AAPL", "OPENING", 187.25, 1.0, 100.0, 40.0, 60.0, 187.2}};
        o.issueTime = "2024-03-05T14:30:01.123Z";
        o.transactionTime = "2024-03-05T14:30:02.456Z";
        o.orderChainId = o.orderId;
        o.quantity = 100.0;
        o.limitPrice = 187.25;
        o.averagePrice = 187.2;
        o.filledQuantity = 40.0;
        o.remainingQuantity = 60.0;
        o.timeInForce = "DAY";
        orders.push_back(std::move(o));
    }
    return orders;
}

struct ScratchDir : velquor::testing::TempDir {
    ScratchDir() : velquor::testing::TempDir("velquor-journal-bench") {}
};

// The writer thread as the program runs it: set-up, then every queued batch
// with one committed statement per row, until Stop.
void BM_WriterThreadRowPerRow(benchmark::State& state) {
    ScratchDir dir;
    const std::string path = dir.file("orders.db");
    long next_id = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto [tx, rx] = make_channel<JournalMsg>();
        for (int b = 0; b < kBatches; ++b) journal_orders(tx, "ACC-7", make_batch(next_id));
        tx.send(JournalMsg{JournalMsg::Stop{}});
        state.ResumeTiming();
        std::thread writer(order_logger_main, std::move(rx), path);
        writer.join();
    }
    state.SetItemsProcessed(state.iterations() * kBatches * kBatchSize);
}
BENCHMARK(BM_WriterThreadRowPerRow)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// The same rows through the same statement, in one transaction.
void BM_OneTransactionCeiling(benchmark::State& state) {
    ScratchDir dir;
    auto db = SqliteConnection::open(dir.file("orders.db"),
                                     SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX);
    if (!db || !db->exec_batch("PRAGMA journal_mode=WAL;") || !db->exec_batch(kOrdersTableSql)) {
        state.SkipWithError("set-up failed");
        return;
    }
    auto row = db->prepare(kOrderRowSql, SQLITE_PREPARE_PERSISTENT);
    if (!row) {
        state.SkipWithError("prepare failed");
        return;
    }
    long next_id = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::vector<Order>> batches;
        for (int b = 0; b < kBatches; ++b) batches.push_back(make_batch(next_id));
        state.ResumeTiming();
        (void)db->exec_batch("BEGIN");
        for (const auto& batch : batches)
            for (const Order& o : batch) benchmark::DoNotOptimize(write_order_row(*row, "ACC-7", o).has_value());
        (void)db->exec_batch("COMMIT");
    }
    state.SetItemsProcessed(state.iterations() * kBatches * kBatchSize);
}
BENCHMARK(BM_OneTransactionCeiling)->Unit(benchmark::kMillisecond)->UseRealTime();

// The UI thread's side: copying 100 orders into a batch and queueing it.
void BM_JournalOrdersBatchOf100(benchmark::State& state) {
    long next_id = 0;
    const std::vector<Order> orders = make_batch(next_id);
    auto [tx, rx] = make_channel<JournalMsg>();
    int queued = 0;
    for (auto _ : state) {
        journal_orders(tx, "ACC-7", orders);
        if (++queued == 256) {  // keep the queue (and memory) small
            state.PauseTiming();
            while (rx.try_recv().status == RecvStatus::Value) {
            }
            queued = 0;
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_JournalOrdersBatchOf100)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace velquor

BENCHMARK_MAIN();
