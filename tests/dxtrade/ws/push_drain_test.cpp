// The connect's drain after its account switch.
#include "velquor/dxtrade/ws/push_drain.hpp"

#include <gtest/gtest.h>

#include "push_rig.hpp"
#include "velquor/dxtrade/ws/push_request.hpp"

namespace velquor {
namespace {

using testing::short_timings;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Opens a push connection directly with build_push_request and net::WsClient, skipping connect_ws
// and its sync. drain_push_channel thus starts on a fresh socket with fresh trading state, and
// peer is the server side of that first session.
struct DrainRig {
    testing::PushServer s;
    std::optional<net::WsClient> client;
    std::shared_ptr<fake::WsSession> peer;
    TradingState state = trading_state_new();

    DrainRig() {
        auto request = build_push_request(s.base_url(), "");
        auto c = net::WsClient::connect(*request, {short_timings().ws, {}});
        EXPECT_TRUE(c) << c.error().text;
        client.emplace(std::move(*c));
        peer = s.push.wait_session(0);
    }
};

// With the server silent after its frames, the drain runs its whole drain time and reports
// Deadline. It applies the accounts message, making D2 current, and the destinations, and a ping
// among the frames does not end it. The client is left reading with drain_read_timeout and can
// still receive.
TEST(PushDrain, RunsItsTimeAndAppliesEveryFrame) {
    DrainRig r;
    DxTimings t = short_timings();
    ASSERT_TRUE(r.peer->send_text(fake::push_frame(
        {fake::opening_message("0ee6d4a6-5c9e-4a5b-9d3a-2f1e0c7b8a91"),
         fake::accounts_message("D2", {fake::account_json("D1", true), fake::account_json("D2", true)})})));
    ASSERT_TRUE(r.peer->send_ping("p"));
    ASSERT_TRUE(r.peer->send_text(fake::push_frame({fake::destinations_message({"L1"})})));
    const auto start = Clock::now();
    EXPECT_EQ(drain_push_channel(*r.client, r.state, t), DrainEnd::Deadline);
    EXPECT_GE(Clock::now() - start, t.drain);
    EXPECT_EQ(current_account_id(r.state), "D2");
    EXPECT_EQ(r.state.short_locate_destinations, std::vector<std::string>{"L1"});
    EXPECT_EQ(r.client->read_timeout(), t.drain_read_timeout);
    // Still usable.
    ASSERT_TRUE(r.peer->send_text("after"));
    auto m = r.client->read();
    ASSERT_TRUE(m) << m.error().text;
    EXPECT_EQ(m->payload, "after");
}

// A close ends the drain with Closed, and frames sent before it are still applied; a dropped
// connection ends it with ReadError instead.
TEST(PushDrain, CloseAndReadErrorEndItEarly) {
    DxTimings t = short_timings();
    t.drain = 60s;  // only the server ends these
    {
        DrainRig r;
        ASSERT_TRUE(r.peer->send_text(fake::push_frame({fake::destinations_message({"L1"})})));
        ASSERT_TRUE(r.peer->send_close());
        EXPECT_EQ(drain_push_channel(*r.client, r.state, t), DrainEnd::Closed);
        EXPECT_EQ(r.state.short_locate_destinations, std::vector<std::string>{"L1"});
    }
    {
        DrainRig r;
        r.peer->drop();
        EXPECT_EQ(drain_push_channel(*r.client, r.state, t), DrainEnd::ReadError);
    }
}

}  // namespace
}  // namespace velquor
