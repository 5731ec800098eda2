// Journal throughput: the writer thread as the program runs it (set-up, every
// waiting batch in one transaction, close) for one batch of 10,000 orders, for
// 200 whole-list batches growing from 1 to 200 orders (a server that pushes
// the whole list after each order) and for 30,000 one-order batches (a
// back-end that sends one order per message), beside the same rows each
// committed by itself and the one-order batches each in a transaction of its
// own (the costs before batches, and then queues, became transactions, kept
// here as baselines); and what journal_orders costs the UI thread for a batch
// of 100 orders.

#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "journal/order_logger.hpp"
#include "journal/journal_fixture.hpp"
#include "journal/order_row.hpp"

namespace velquor {
namespace {

Order bench_order(long id) { return testing_journal::working_order(std::to_string(id), 2); }

using Batches = std::vector<std::vector<Order>>;

// One batch of `n` new orders.
Batches one_batch(long n, long& next_id) {
    Batches b(1);
    for (long i = 0; i < n; ++i) b[0].push_back(bench_order(next_id++));
    return b;
}

// `k` batches, batch j holding orders 1..j of the same list: each push
// rewrites every order seen so far.
Batches whole_lists(long k, long& next_id) {
    std::vector<Order> list;
    Batches b;
    for (long j = 0; j < k; ++j) {
        list.push_back(bench_order(next_id++));
        b.push_back(list);
    }
    return b;
}

// `n` batches of one new order each.
Batches one_order_batches(long n, long& next_id) {
    Batches b;
    for (long i = 0; i < n; ++i) b.push_back({bench_order(next_id++)});
    return b;
}

std::int64_t rows_of(const Batches& b) {
    std::int64_t n = 0;
    for (const auto& batch : b) n += static_cast<std::int64_t>(batch.size());
    return n;
}

struct ScratchDir : velquor::testing::TempDir {
    ScratchDir() : velquor::testing::TempDir("velquor-journal-bench") {}
};

// The writer thread on a fresh file: every batch, then Stop. At most
// `per_transaction` waiting batches share a transaction (0: all of them).
void run_writer(benchmark::State& state, Batches (*make)(long, long&), std::size_t per_transaction = 0) {
    long next_id = 0;
    std::int64_t rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ScratchDir dir;
        auto [tx, rx] = make_channel<JournalMsg>();
        Batches batches = make(state.range(0), next_id);
        rows += rows_of(batches);
        for (auto& b : batches) journal_orders(tx, "ACC-7", std::move(b));
        tx.send(JournalMsg{JournalMsg::Stop{}});
        state.ResumeTiming();
        JournalWriterSettings settings;
        settings.batches_per_transaction = per_transaction;
        std::thread writer(order_logger_main, std::move(rx), dir.file("orders.db"), nullptr, std::move(settings));
        writer.join();
    }
    state.SetItemsProcessed(rows);
}

// The same rows through the same statement on a connection set up as the
// writer's, without a transaction: one commit, and one sync, per row.
void run_row_by_row(benchmark::State& state, Batches (*make)(long, long&)) {
    long next_id = 0;
    std::int64_t rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ScratchDir dir;
        Batches batches = make(state.range(0), next_id);
        rows += rows_of(batches);
        state.ResumeTiming();
        auto db = SqliteConnection::open(dir.file("orders.db"), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE |
                                                                    SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE);
        if (!db || !db->busy_timeout(kJournalBusyTimeoutMs) || !db->exec_batch("PRAGMA journal_mode=WAL;") ||
            !db->exec_batch(kOrdersTableSql)) {
            state.SkipWithError("set-up failed");
            return;
        }
        auto row = db->prepare(kOrderRowSql, SQLITE_PREPARE_PERSISTENT);
        if (!row) {
            state.SkipWithError("prepare failed");
            return;
        }
        for (const auto& batch : batches)
            for (const Order& o : batch) benchmark::DoNotOptimize(write_order_row(*row, "ACC-7", o).has_value());
    }
    state.SetItemsProcessed(rows);
}

void BM_WriterOneBatch(benchmark::State& state) { run_writer(state, one_batch); }
void BM_WriterWholeLists(benchmark::State& state) { run_writer(state, whole_lists); }
void BM_RowByRowOneBatch(benchmark::State& state) { run_row_by_row(state, one_batch); }
void BM_RowByRowWholeLists(benchmark::State& state) { run_row_by_row(state, whole_lists); }
void BM_WriterOneOrderBatches(benchmark::State& state) { run_writer(state, one_order_batches); }
void BM_TransactionPerBatchOneOrderBatches(benchmark::State& state) { run_writer(state, one_order_batches, 1); }

BENCHMARK(BM_WriterOneBatch)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_RowByRowOneBatch)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_WriterWholeLists)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_RowByRowWholeLists)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_WriterOneOrderBatches)->Arg(30000)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_TransactionPerBatchOneOrderBatches)
    ->Arg(30000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

// The UI thread's side: copying 100 orders into a batch and queueing it.
void BM_JournalOrdersBatchOf100(benchmark::State& state) {
    long next_id = 0;
    const std::vector<Order> orders = one_batch(100, next_id)[0];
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
