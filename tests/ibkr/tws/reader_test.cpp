// The reader's watch over the link: a gateway that stops answering, or stops
// inside a message, is given up and every stream ends; a quiet gateway that
// answers is kept, and a busy one is never asked.
#include "velquor/ibkr/tws/client.hpp"

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "client_rig.hpp"
#include "fakes/tws_gateway.hpp"

namespace velquor::tws {
namespace {

using namespace rig;
using Clock = std::chrono::steady_clock;

Timings watchful() {
    Timings t = quick();
    t.quiet_before_probe = 300ms;
    t.probe_timeout = 300ms;
    t.message_timeout = 300ms;
    return t;
}

std::chrono::milliseconds since(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

TEST(TwsReader, AGatewayThatStallsIsGivenUpAndEveryStreamEnds) {
    const Timings t = watchful();
    const std::string position = fake::framed(fake::position("DU1", 1, "IBM", "10", "1"));
    struct Case {
        const char* name;
        std::string partial;  // sent before the gateway stops; empty: it just stops
        std::chrono::milliseconds earliest, latest;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"stopped between messages", "", t.quiet_before_probe + t.probe_timeout - 50ms,
         t.quiet_before_probe + t.probe_timeout + 3s, "stopped answering"},
        {"stopped inside a body", position.substr(0, position.size() / 2), t.message_timeout - 50ms,
         t.message_timeout + 3s, "middle of a message"},
        {"stopped inside a length", position.substr(0, 2), t.message_timeout - 50ms, t.message_timeout + 3s,
         "middle of a message"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TwsGateway gw;
        auto client = connect_to(gw, 2001, t);
        ASSERT_TRUE(client);
        auto updates = client->order_updates();
        auto pnl = client->pnl("DU111", "");
        ASSERT_TRUE(updates && pnl);
        ASSERT_FALSE(gw.wait_request(92).empty());
        // Timed from before the last message: the client's own clock starts
        // at it or later, however late a loaded machine hands the answer on.
        const auto stalled = Clock::now();
        ASSERT_TRUE(client->managed_accounts());  // the last message before the stall
        if (!c.partial.empty()) {
            ASSERT_TRUE(gw.send_raw(c.partial));
        }
        gw.freeze();

        EXPECT_FALSE(pnl->next_for(c.latest + 5s));  // wakes when the client gives the link up
        const auto took = since(stalled);
        EXPECT_TRUE(pnl->ended());
        EXPECT_GE(took, c.earliest);
        EXPECT_LE(took, c.latest);
        EXPECT_FALSE(updates->next_for(1s));
        EXPECT_TRUE(updates->ended());
        EXPECT_FALSE(client->connected());
        auto later = client->positions();
        ASSERT_FALSE(later);
        EXPECT_EQ(later.error().kind, TwsError::Kind::NotConnected);
        EXPECT_NE(later.error().message.find(c.reason), std::string::npos) << later.error().message;
    }
}

// The quiet spell is long beside the gaps between messages, and the probe's
// limit beside the gateway's answer, however slow the machine.
TEST(TwsReader, AQuietGatewayThatAnswersIsKeptAndABusyOneIsNeverAsked) {
    Timings t = quick();
    t.quiet_before_probe = 1s;
    t.probe_timeout = 2s;
    TwsGateway gw;
    auto client = connect_to(gw, 2001, t);
    ASSERT_TRUE(client);
    auto updates = client->order_updates();
    ASSERT_TRUE(updates);

    // Messages closer together than the quiet spell: no time request.
    for (int i = 0; i < 12; ++i) {
        ASSERT_TRUE(gw.send(fake::error_message(176, 12, 399, "Order message: warning")));
        std::this_thread::sleep_for(t.quiet_before_probe / 10);
    }
    EXPECT_TRUE(gw.requests(49).empty());

    // A quiet spell twice the probe's limits: each answer keeps it alive.
    std::this_thread::sleep_for(2 * (t.quiet_before_probe + t.probe_timeout));
    EXPECT_TRUE(client->connected());
    EXPECT_GE(gw.requests(49).size(), 3u);
    EXPECT_EQ(gw.requests(49).front(), (Fields{"49", "1"}));
    EXPECT_TRUE(client->managed_accounts());
    EXPECT_FALSE(updates->ended());
    EXPECT_TRUE(updates->try_next());  // the warnings of the busy spell
}

}  // namespace
}  // namespace velquor::tws
