/*
 * Exercises the queue made by make_channel, where copies of one Sender feed one Receiver. The
 * tests cover try_recv telling an empty queue from a disconnected one, send failing once the
 * receiver is gone, per-producer ordering under blocking recv, recv_for timing out, and a take
 * hook whose count, read together with the queue through queued_sum, never loses a value.
 */
#include "velquor/channel.hpp"

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace velquor {
namespace {

// Disconnected is reported only once every Sender copy is gone and the queue has been drained.
// Until then the same empty state reads as Empty, and recv() returns nullopt only at Disconnected.
TEST(Channel, TryRecvTellsEmptyFromDisconnected) {
    auto [tx, rx] = make_channel<int>();
    EXPECT_EQ(rx.try_recv().status, RecvStatus::Empty);
    ASSERT_TRUE(tx.send(1));
    {
        // The copy counts as a second sender. Dropping it at the end of the block does not
        // disconnect the channel, because tx is still alive.
        Sender<int> second = tx;
        ASSERT_TRUE(second.send(2));
    }
    EXPECT_EQ(tx.queued(), 2u);
    auto r = rx.try_recv();
    ASSERT_EQ(r.status, RecvStatus::Value);
    EXPECT_EQ(*r.value, 1);
    EXPECT_EQ(tx.queued(), 1u);
    { auto gone = std::move(tx); }
    // Queued values are still delivered after the last sender is gone.
    r = rx.try_recv();
    ASSERT_EQ(r.status, RecvStatus::Value);
    EXPECT_EQ(*r.value, 2);
    EXPECT_EQ(rx.try_recv().status, RecvStatus::Disconnected);
    EXPECT_FALSE(rx.recv().has_value());
}

// Dropping the Receiver discards whatever was queued, so queued() falls from 1 to 0 and every
// later send returns false.
TEST(Channel, SendFailsOnceReceiverIsGone) {
    auto [tx, rx] = make_channel<std::string>();
    EXPECT_TRUE(tx.receiver_alive());
    ASSERT_TRUE(tx.send("queued"));
    { auto gone = std::move(rx); }
    EXPECT_FALSE(tx.receiver_alive());
    EXPECT_EQ(tx.queued(), 0u) << "what was queued went with the receiver";
    EXPECT_FALSE(tx.send("lost"));
}

// Each of the four producers sends p*1000+i for i in 0..999, so v/1000 recovers the producer and
// v%1000 its position. The loop ends only when all sender copies are gone, including the ones
// captured by the lambdas, which is why tx is dropped first.
TEST(Channel, BlockingReceiveKeepsOrderAcrossProducers) {
    auto [tx, rx] = make_channel<int>();
    std::vector<std::thread> producers;
    for (int p = 0; p < 4; ++p) {
        producers.emplace_back([tx = tx, p] {
            for (int i = 0; i < 1000; ++i) tx.send(p * 1000 + i);
        });
    }
    { auto drop = std::move(tx); }
    // The values start at -1 so that each producer's first value, 0, passes the greater-than
    // check.
    std::vector<int> last(4, -1);
    int count = 0;
    while (auto v = rx.recv()) {
        int p = *v / 1000;
        EXPECT_GT(*v % 1000, last[p]);  // each producer's values arrive in its order
        last[p] = *v % 1000;
        ++count;
    }
    for (auto& t : producers) t.join();
    EXPECT_EQ(count, 4000);
}

TEST(Channel, RecvForTimesOutThenSeesValue) {
    auto [tx, rx] = make_channel<int>();
    EXPECT_EQ(rx.recv_for(std::chrono::milliseconds(5)).status, RecvStatus::Empty);
    std::thread t([tx = tx] { tx.send(7); });
    auto r = rx.recv_for(std::chrono::seconds(10));
    t.join();
    ASSERT_EQ(r.status, RecvStatus::Value);
    EXPECT_EQ(*r.value, 7);
}

// A receiver that counts what it takes in its hook, read together with the
// queue, is never seen to have missed a value on the way between the two,
// whichever way it takes them.
TEST(Channel, ATakeHookCountsEachValueOnceWithTheQueue) {
    // 3000 values of weight 2 each, so the queue plus the taken count must always sum to 6000.
    constexpr std::size_t kValues = 3000;
    auto [tx, rx] = make_channel<std::size_t>();
    for (std::size_t i = 0; i < kValues; ++i) ASSERT_TRUE(tx.send(2));
    std::atomic<std::size_t> taken{0};
    rx.set_on_take([&](const std::size_t& weight) { taken += weight; });
    std::atomic<bool> done{false};
    // Cycling through recv, recv_for and a spinning try_recv makes each receive path run the hook.
    std::thread receiver([&, rx = std::move(rx)]() mutable {
        for (std::size_t i = 0; i < kValues; ++i) {
            if (i % 3 == 0)
                (void)rx.recv();
            else if (i % 3 == 1)
                (void)rx.recv_for(std::chrono::seconds(60));
            else
                while (rx.try_recv().status != RecvStatus::Value) std::this_thread::yield();
        }
        done = true;
    });
    const auto weight = [](const std::size_t& w) { return w; };
    std::size_t looks = 0, wrong = 0;
    while (!done) {
        ++looks;
        // This counts each look in which the value was missing from both the queue and the taken
        // total, or counted in both.
        if (tx.queued_sum(weight, [&] { return taken.load(); }) != 2 * kValues) ++wrong;
    }
    receiver.join();
    EXPECT_EQ(wrong, 0u) << "of " << looks << " looks";
    EXPECT_EQ(tx.queued_sum(weight, [&] { return taken.load(); }), 2 * kValues);
    // Without the taken callback, only the queue is summed, and it is empty once all 3000 values
    // have been received.
    EXPECT_EQ(tx.queued_sum(weight), 0u);
}

}  // namespace
}  // namespace velquor
