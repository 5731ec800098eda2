// The stream start and the three event threads against the stand-in gateway.
#include "velquor/ibkr/event_threads.hpp"

#include <atomic>
#include <set>
#include <thread>

#include "connect_helpers.hpp"
#include "support/private_network.hpp"

namespace velquor::ibkr_test {
namespace {

const char* const kPoller = "[ibkr] position polling thread exited";
const char* const kOrders = "[ibkr] order stream thread exited";
const char* const kPnl = "[ibkr] P&L stream thread exited";

TEST(EventThreads, PositionsArePolledAndEachPnlUpdateBringsFigures) {
    Connected c;
    ASSERT_TRUE(c.connect());
    auto positions = c.events->next<events::Positions>();
    ASSERT_TRUE(positions);
    EXPECT_EQ(positions->account_id, "DU111");
    ASSERT_EQ(positions->positions.size(), 1u);
    EXPECT_EQ(positions->positions[0].uid, "DU111-265598");

    auto metrics = c.events->next<events::AccountMetrics>();  // the P&L request's first answer
    ASSERT_TRUE(metrics);
    EXPECT_EQ(metrics->account_id, "DU111");
    EXPECT_EQ(metrics->metrics.netLiquidation, 100000.0);
    EXPECT_EQ(metrics->metrics.dayNetPl, 12.5);
    EXPECT_EQ(metrics->metrics.openPl, -4.0);
    EXPECT_EQ(metrics->metrics.dayClosedPl, 2.5);
    c.trading.set_pnl({"20", "-1", "3"});
    c.trading.push_pnl();
    auto later = c.events->next<events::AccountMetrics>();
    ASSERT_TRUE(later);
    EXPECT_EQ(later->metrics.dayNetPl, 20.0);
    // Every update's summary was cancelled: a third one would be refused.
    for (int i = 0; i < 3; ++i) {
        c.trading.push_pnl();
        ASSERT_TRUE(c.events->next<events::AccountMetrics>());
    }
    EXPECT_EQ(c.trading.summaries_refused(), 0);
    c.broker->disconnect();
}

TEST(EventThreads, PnlFiguresByServerVersion) {
    struct Case {
        int sv;
        std::optional<double> open_pl, day_closed_pl;
    };
    // Below the realised-P&L version the update carries no realised figure:
    // the day's closed P&L reads 0.0, never "--".
    for (auto k : {Case{128, std::nullopt, 0.0}, Case{130, -4.0, 0.0}, Case{134, -4.0, 0.0}, Case{135, -4.0, 2.5}}) {
        SCOPED_TRACE(k.sv);
        Connected c(gateway_at(k.sv));
        ASSERT_TRUE(c.connect());
        auto m = c.events->next<events::AccountMetrics>();
        ASSERT_TRUE(m);
        EXPECT_EQ(m->metrics.openPl, k.open_pl);
        EXPECT_EQ(m->metrics.dayClosedPl, k.day_closed_pl);
        EXPECT_EQ(m->metrics.dayNetPl, 12.5);
        c.broker->disconnect();
    }
    // Sent but not computed yet (the unset value): absent, never a made-up 0.0.
    Connected c;
    c.trading.set_pnl({fake::kUnsetDouble, fake::kUnsetDouble, fake::kUnsetDouble});
    ASSERT_TRUE(c.connect());
    auto m = c.events->next<events::AccountMetrics>();
    ASSERT_TRUE(m);
    EXPECT_FALSE(m->metrics.openPl || m->metrics.dayClosedPl || m->metrics.dayNetPl);
    c.broker->disconnect();
}

TEST(EventThreads, ASummaryThatFailsLeavesThePnlFiguresAlone) {
    Connected c;
    ASSERT_TRUE(c.connect());
    ASSERT_TRUE(c.events->next<events::AccountMetrics>());  // the P&L request's first answer: it is known
    c.gw.on(62, [](const Fields& req) {
        return std::vector<Fields>{fake::error_message(176, std::stoi(req[2]), 322, "Maximum number exceeded")};
    });
    c.trading.push_pnl();
    auto m = c.events->next<events::AccountMetrics>();
    ASSERT_TRUE(m);
    AccountMetrics want;
    want.openPl = -4.0;
    want.dayClosedPl = 2.5;
    want.dayNetPl = 12.5;
    EXPECT_EQ(m->metrics, want);
    c.broker->disconnect();
}

TEST(EventThreads, AnAccountSwitchMovesThePollNotThePnl) {
    Connected c;
    ASSERT_TRUE(c.connect());
    ASSERT_TRUE(c.broker->switch_account("DU222"));
    auto switched = c.events->next<events::AccountSwitched>();
    ASSERT_TRUE(switched);
    EXPECT_EQ(switched->account_id, "DU222");
    for (;;) {
        auto p = c.events->next<events::Positions>();
        ASSERT_TRUE(p);
        if (p->account_id == "DU111") continue;  // a poll that began before the switch
        EXPECT_EQ(p->account_id, "DU222");
        ASSERT_EQ(p->positions.size(), 1u);
        EXPECT_EQ(p->positions[0].symbol, "IBM");
        break;
    }
    c.trading.push_pnl();
    auto m = c.events->next<events::AccountMetrics>();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->account_id, "DU111");
    c.broker->disconnect();
}

TEST(EventThreads, APollThatFailsKeepsTheLastList) {
    Connected c;
    std::atomic<int> asked{0};
    c.gw.on(61, [&](const Fields&) {
        ++asked;
        return std::vector<Fields>{fake::position("DU111", 1, "IBM", "10", "1"), {"61", "3", "DU111", "x"},
                                   fake::position_end()};
    });
    StderrLines err;
    ASSERT_TRUE(c.connect());  // the connect's own fetch fails too and leaves the list empty
    EXPECT_TRUE(c.state.position_list.empty());
    // The fifth request follows the fourth fetch's end; disconnect cuts the
    // link, and with it the fetch under way.
    for (int i = 0; i < 2000 && asked < 5; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_GE(asked, 5);
    c.broker->disconnect();
    ASSERT_TRUE(wait_closed(c.events->receiver()));
    EXPECT_EQ(c.events->count_of(BrokerEvent(events::Positions{}).index()), 0u) << "a cut-off list reached the screen";
    auto lines = err.take();
    EXPECT_GE(count_prefixed(lines, "[ibkr] failed to fetch positions: unreadable reply"), 4u);
}

TEST(EventThreads, DisconnectEndsEveryThreadOnceWithItsLine) {
    StderrLines err;
    {
        Connected c;
        ASSERT_TRUE(c.connect());
        ASSERT_TRUE(c.events->next<events::Positions>());
        c.broker->disconnect();
        EXPECT_TRUE(wait_closed(c.events->receiver()));
    }
    auto lines = err.take();
    for (const char* line : {kPoller, kOrders, kPnl}) EXPECT_EQ(count_lines(lines, line), 1u) << line;
}

// "q" in the middle of a burst: once disconnect returns, every order update
// TWS had sent is on the event channel, for the screen to journal, though
// the order stream was asleep and the reader perhaps still at the burst.
TEST(EventThreads, DisconnectReturnsOnceTheOrderStreamHasHandedOverWhatTwsSent) {
    IbkrTimings t = quick_timings();
    t.order_stream_idle = 1s;
    Connected c(gateway_at(176), t);
    ASSERT_TRUE(c.connect());
    constexpr int kBurst = 3000;
    std::vector<Fields> burst;
    for (int i = 0; i < kBurst; ++i) {
        auto o = order(1000 + i);
        o.perm_id = std::to_string(700000 + i);
        burst.push_back(fake::open_order(176, o));
    }
    ASSERT_TRUE(c.gw.send_burst(burst));
    ASSERT_TRUE(c.gw.wait_delivered());
    c.broker->disconnect();

    std::set<std::string> ids;  // taken without waiting, as the screen does
    auto& rx = c.events->receiver();
    for (auto e = rx.try_recv(); e.status == RecvStatus::Value; e = rx.try_recv())
        if (const auto* orders = std::get_if<events::Orders>(&*e.value))
            for (const auto& o : orders->orders) ids.insert(o.orderId.value_or(""));
    EXPECT_EQ(ids.size(), static_cast<std::size_t>(kBurst));
}

// "q" while the position poller waits on a positions list TWS never
// finishes, and TWS streams orders all the while: disconnect closes the link
// for the poller too, and when it returns every order the reader routed is
// on the event channel. A subscription of the test's own on the same client
// sees each message the reader routed: what the program read.
TEST(EventThreads, DisconnectHandsOverEveryOrderReadWhileAListIsUnanswered) {
    IbkrTimings t = quick_timings();
    t.list_timeout = 120s;  // the poller holds the client all through
    Connected c(gateway_at(176), t);
    ASSERT_TRUE(c.connect());
    c.gw.on(61, [](const Fields&) { return std::vector<Fields>{}; });
    std::optional<tws::Subscription<tws::OrderUpdate>> read;
    {
        auto client = c.broker->ib_client();
        ASSERT_TRUE(client);
        auto sub = (*client)->order_updates();
        ASSERT_TRUE(sub);
        read.emplace(std::move(*sub));
    }
    ASSERT_FALSE(c.gw.wait_request(61, 2).empty());  // the poller's, after the connect's

    // 60,000 orders over about 6 s; disconnect half a second in, once the
    // first 5,000 have reached the client's socket (a slow reader leaves
    // them in the gateway's send queue, where they are not the program's yet).
    constexpr int kStream = 60000, kChunk = 100, kBefore = 5000;
    std::atomic<int> sent{0};
    std::atomic<bool> go{false};
    std::thread stream([&] {
        for (int from = 0; from < kStream; from += kChunk) {
            if (from == kBefore)
                while (!go) std::this_thread::sleep_for(1ms);
            std::vector<Fields> chunk;
            for (int i = from; i < from + kChunk; ++i) {
                auto o = order(1000 + i);
                o.perm_id = std::to_string(700000 + i);
                chunk.push_back(fake::open_order(176, o));
            }
            if (!c.gw.send_burst(chunk)) return;  // the link is gone
            sent += kChunk;
            std::this_thread::sleep_for(10ms);
        }
    });
    while (sent < kBefore) std::this_thread::sleep_for(1ms);
    const bool delivered = c.gw.wait_delivered();
    go = true;
    EXPECT_TRUE(delivered);
    std::this_thread::sleep_for(20ms);  // the stream under way again
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    c.broker->disconnect();
    EXPECT_LT(Clock::now() - start, 10s);  // not the poller's list time-out

    std::set<std::string> handed;  // taken without waiting, as the screen does
    auto& rx = c.events->receiver();
    for (auto e = rx.try_recv(); e.status == RecvStatus::Value; e = rx.try_recv())
        if (const auto* orders = std::get_if<events::Orders>(&*e.value))
            for (const auto& o : orders->orders) handed.insert(o.orderId.value_or(""));
    std::set<std::string> routed;
    while (auto update = read->next_for(30s))
        if (const auto* open = std::get_if<tws::OpenOrder>(&*update)) routed.insert(std::to_string(open->order_id));
    EXPECT_TRUE(read->ended());
    EXPECT_GE(routed.size(), static_cast<std::size_t>(kBefore));
    EXPECT_EQ(handed.size(), routed.size());
    EXPECT_TRUE(handed == routed);
    read.reset();  // the last user of the socket: the gateway's sends fail
    stream.join();
}

// A broker whose order stream never ran, or has ended, has nothing to wait for.
TEST(EventThreads, DisconnectWaitsForNoOrderStreamThatDoesNotRun) {
    IbkrTimings t = quick_timings();
    using Clock = std::chrono::steady_clock;
    for (const bool ran : {false, true}) {
        SCOPED_TRACE(ran ? "ended with the connection" : "stream start released unrun");
        Connected c(gateway_at(176), t);
        std::shared_ptr<Broker> broker;
        if (ran) {
            ASSERT_TRUE(c.connect());
            c.gw.drop_client();
            ASSERT_TRUE(wait_closed(c.events->receiver()));
            broker = c.broker;
        } else {
            auto r = ibkr_connect(ibkr_config(c.gw.address()), c.timings, c.counter);
            ASSERT_TRUE(r);
            r->start_stream.reset();
            broker = r->broker;
        }
        const auto start = Clock::now();
        broker->disconnect();
        EXPECT_LT(Clock::now() - start, 30s);
    }
}

TEST(EventThreads, ADroppedReceiverEndsEachThreadAtItsNextSend) {
    StderrLines err;
    {
        Connected c;
        ASSERT_TRUE(c.connect());
        ASSERT_TRUE(c.events->next<events::AccountMetrics>());
        auto broker = c.broker;
        c.events.reset();
        c.trading.push_pnl();  // the P&L thread learns it at its next update
        c.gw.send(fake::open_order(176, {}));  // and the order stream at its next event
        // The poller at its next cycle; all three then let the broker go.
        for (int i = 0; i < 2000 && broker.use_count() > 2; ++i) std::this_thread::sleep_for(10ms);
        EXPECT_LE(broker.use_count(), 2) << "a thread still holds the broker";
        broker->disconnect();
    }
    auto lines = err.take();
    for (const char* line : {kPoller, kOrders, kPnl}) EXPECT_EQ(count_lines(lines, line), 1u) << line;
}

TEST(EventThreads, ALostConnectionClosesTheChannelWithTheRealTimings) {
    // The gateway drops the socket and nobody calls disconnect: every thread
    // ends by itself, so the screen can tell the connection is gone.
    StderrLines err;
    IbkrTimings real;
    real.client.connect_timeout = 5s;
    {
        Connected c(gateway_at(176), real);
        ASSERT_TRUE(c.connect());
        c.gw.drop_client();
        EXPECT_TRUE(wait_closed(c.events->receiver(), 12s)) << "some sender outlived the connection";
        c.broker->disconnect();
    }
    auto lines = err.take();
    for (const char* line : {kPoller, kOrders, kPnl}) EXPECT_EQ(count_lines(lines, line), 1u) << line;
}

TEST(EventThreads, AStartStreamReleasedUnrunStartsNothingAndCancelsThePnl) {
    Connected c;
    StderrLines err;
    {
        auto r = ibkr_connect(ibkr_config(c.gw.address()), c.timings, c.counter);
        ASSERT_TRUE(r);
        auto pnl_req = c.gw.wait_request(92);
        ASSERT_FALSE(pnl_req.empty());
        r->start_stream.reset();
        EXPECT_EQ(c.gw.wait_request(93), (Fields{"93", pnl_req[1]}));
        r->broker->disconnect();
    }
    auto lines = err.take();
    for (const char* line : {kPoller, kOrders, kPnl}) EXPECT_EQ(count_lines(lines, line), 0u) << line;
}

TEST(EventThreads, AStoppedGatewayClosesTheChannel) {
    // A gateway process that stops (SIGSTOP) keeps its socket open: the
    // client's question for the time goes unanswered and the threads end.
    IbkrTimings t = quick_timings();
    t.client.quiet_before_probe = 500ms;
    t.client.probe_timeout = 500ms;
    StderrLines err;
    {
        Connected c(gateway_at(176), t);
        ASSERT_TRUE(c.connect());
        ASSERT_TRUE(c.events->next<events::Positions>());
        c.gw.freeze();
        const auto stopped = std::chrono::steady_clock::now();
        EXPECT_TRUE(wait_closed(c.events->receiver(), 20s)) << "a thread outlived the dead link";
        EXPECT_LE(std::chrono::steady_clock::now() - stopped, t.client.quiet_before_probe + t.client.probe_timeout + 5s);
        EXPECT_FALSE(c.broker->ib_client().value()->connected());
    }
    auto lines = err.take();
    for (const char* line : {kPoller, kOrders, kPnl}) EXPECT_EQ(count_lines(lines, line), 1u) << line;
}

TEST(EventThreads, ANetworkDropClosesTheChannel) {
    // The link itself vanishes (packets to and from the gateway dropped in a
    // network of the test's own): the socket's probing notices, with the
    // probe of the gateway left out of the way.
    testing::PrivateNetwork net;
    if (!net.available()) GTEST_SKIP() << "no private network for this test: " << net.why_not();
    IbkrTimings t = quick_timings();
    t.client.quiet_before_probe = 1h;
    t.client.keepalive.idle = 1s;
    t.client.keepalive.interval = 1s;
    t.client.keepalive.probes = 2;
    t.client.keepalive.user_timeout = 3s;
    t.poll_steps = 1000000;  // no position requests: only the keepalive probes are sent
    Connected c(gateway_at(176), t);
    // The idle time counts from the link's last packet, which a loaded
    // machine may have sent well before the drop is in place, but never
    // before the connect began.
    const auto connecting = std::chrono::steady_clock::now();
    ASSERT_TRUE(c.connect());
    const auto address = c.gw.address();
    ASSERT_TRUE(net.drop_port(static_cast<std::uint16_t>(std::stoi(address.substr(address.rfind(':') + 1)))));
    EXPECT_TRUE(wait_closed(c.events->receiver(), 60s)) << "a thread outlived the dropped link";
    const auto took = std::chrono::steady_clock::now() - connecting;
    EXPECT_GE(took, t.client.keepalive.idle) << "closed before any probe could have gone unanswered";
    ::testing::Test::RecordProperty(
        "closed_after_connect_ms", std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
}

}  // namespace
}  // namespace velquor::ibkr_test
