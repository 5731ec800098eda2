// Writes journal batches into the file named by argv[1] until it is killed.
// Batch n holds argv[2] orders under the account id "B<n>", so a reader can
// tell whole batches from cut ones.

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "journal/order_logger.hpp"

int main(int argc, char** argv) {
    using namespace velquor;
    if (argc != 3) return 2;
    const long size = std::atol(argv[2]);
    if (size <= 0) return 2;
    auto [tx, rx] = make_channel<JournalMsg>();
    std::thread writer(order_logger_main, std::move(rx), std::string(argv[1]), nullptr, JournalWriterSettings{});
    writer.detach();
    for (long n = 0;; ++n) {
        std::vector<Order> batch(static_cast<std::size_t>(size));
        for (std::size_t i = 0; i < batch.size(); ++i) {
            Order& o = batch[i];
            o.orderId = "c" + std::to_string(n) + "-" + std::to_string(i);
            o.version = 1;
            o.instrument = "AAPL";
            o.status = "WORKING";
            o.quantity = 100.0;
            o.limitPrice = 187.25;
            o.rejectReason = std::string(200, 'r');  // rows that span more of a page
        }
        // The writer is always busy, while the queue (and memory) stays short.
        while (tx.queued() > 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        journal_orders(tx, "B" + std::to_string(n), batch);
    }
}
