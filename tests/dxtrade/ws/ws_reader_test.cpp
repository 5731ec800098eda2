// The push reader thread against the stand-in's push channel.
#include "velquor/dxtrade/ws/ws_reader.hpp"

#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/child_process.hpp"
#include "push_rig.hpp"
#include "support/stderr_lines.hpp"
#include "velquor/dxtrade/ws/push_request.hpp"

namespace velquor {
namespace {

using fake::ClientMessage;
using fake::RecordedRequest;
using fake::Reply;
using testing::kLongWait;
using testing::next_event;
using testing::short_timings;
using testing::wait_closed;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A reader thread on a push connection of the stand-in; `peer` is the
// server's end. Dropping the rig drops the receiver and joins the thread.
struct ReaderRig {
    testing::PushServer s;
    std::shared_ptr<fake::WsSession> peer;
    // Optional so that a test or the destructor can drop the receiver while the reader still holds
    // the sender; the reader then ends on its own.
    std::optional<Receiver<BrokerEvent>> events;
    CookieJar jar{CookieMap{{"JSESSIONID", "s1"}}};
    Clock::time_point started;
    std::thread thread;

    // The refresh handler is registered before the reader exists, so its first refresh finds it.
    // The read time-out makes each silent wait end after `reader_read_timeout`, which is where
    // Ticks, keepalives and refreshes come from. With `with_session` false the reader gets no
    // PushSession and never sends a refresh.
    explicit ReaderRig(DxTimings t = short_timings(), bool with_session = true, Reply refresh_reply = Reply{200}) {
        s.server.on("GET", "/api/users/settings", [refresh_reply](const RecordedRequest&) { return refresh_reply; });
        auto request = build_push_request(s.base_url(), "");
        auto client = net::WsClient::connect(*request, {t.ws, {}});
        EXPECT_TRUE(client) << client.error().text;
        // The server's end of connection 0, the only push connection a rig opens.
        peer = s.push.wait_session(0);
        (void)client->set_read_timeout(t.reader_read_timeout);
        auto [tx, rx] = make_channel<BrokerEvent>();
        events.emplace(std::move(rx));
        std::optional<PushSession> session;
        if (with_session)
            session = PushSession{s.base_url(), "tok-1", "trk-1", jar, std::make_shared<CurrentAccount>("D1"), nullptr};
        // Taken just before the thread starts, so every elapsed-time check against it is a lower
        // bound on the reader's own schedule.
        started = Clock::now();
        thread = std::thread(run_ws_reader, PushReaderContext{std::move(*client), std::move(tx), std::move(session), t,
                                                              refresh_agent_settings(t.refresh_request_timeout)});
    }
    ~ReaderRig() {
        // The receiver goes first: the reader only finds it gone on its next send, for example the
        // Tick after a read time-out, so joining first could wait on a thread with nothing to end
        // it.
        events.reset();
        if (thread.joinable()) thread.join();
    }

    // True once the thread has ended.
    bool wait_ended(std::chrono::milliseconds timeout = kLongWait) {
        // Joins only once the channel reports closed, meaning the thread has dropped its sender,
        // so a time-out returns false without blocking.
        const bool closed = wait_closed(*events, timeout);
        if (closed) thread.join();
        return closed;
    }
};

template <class T>
bool is(const std::optional<BrokerEvent>& e) {
    // Also false when no event came in time and the optional is empty.
    return e && std::holds_alternative<T>(*e);
}

std::string quote(std::string_view symbol) { return fake::push_frame({fake::quote_message(symbol, 1.5, 1.6)}); }

// Five messages in one frame give five events, in the order of the messages. The orders event
// carries the envelope's account id.
TEST(WsReader, OneFrameGivesItsEventsInOrder) {
    ReaderRig r;
    ASSERT_TRUE(r.peer->send_text(fake::push_frame({
        fake::accounts_message("D1", {fake::account_json("D1", true)}),
        fake::envelope("ACCOUNT_METRICS", R"({"allMetrics":{"equity":5.0},"accountId":"D1"})", "D1"),
        fake::envelope("ORDERS", R"([{"orderId":1,"instrument":"AAPL"}])", "D1"),
        fake::envelope("POSITIONS", R"([{"uid":"p1"}])", "D1"),
        fake::quote_message("AAPL", 1.0, 2.0),
    })));
    EXPECT_TRUE(is<events::Accounts>(next_event(*r.events)));
    EXPECT_TRUE(is<events::AccountMetrics>(next_event(*r.events)));
    auto orders = next_event(*r.events);
    ASSERT_TRUE(is<events::Orders>(orders));
    EXPECT_EQ(std::get<events::Orders>(*orders).account_id, "D1");
    EXPECT_EQ(std::get<events::Orders>(*orders).orders.at(0).instrument, "AAPL");
    EXPECT_TRUE(is<events::Positions>(next_event(*r.events)));
    auto price = next_event(*r.events);
    ASSERT_TRUE(is<events::PriceUpdate>(price));
    EXPECT_EQ(std::get<events::PriceUpdate>(*price).update.bid, 1.0);
}

// Each of these is dropped without ending the stream: a truncated text, a binary frame even when
// it holds a valid quote, an unasked pong, a frame with an unknown kind and a QUOTE whose body is
// a bare number, and "|||12|". Only A, B and C come through, in order, and the 300 ms check shows
// nothing follows them.
TEST(WsReader, GarbageIsDroppedAndNothingElseLost) {
    ReaderRig r;
    ASSERT_TRUE(r.peer->send_text(quote("A")));
    ASSERT_TRUE(r.peer->send_text("garbage|{\"type\":"));
    ASSERT_TRUE(r.peer->send_binary(quote("BIN")));
    ASSERT_TRUE(r.peer->send_raw(fake::WsSession::frame(0xA, "unasked pong")));
    ASSERT_TRUE(r.peer->send_text(fake::push_frame({fake::envelope("NO_SUCH_KIND", "1"), fake::envelope("QUOTE", "7")})));
    ASSERT_TRUE(r.peer->send_text(quote("B")));
    ASSERT_TRUE(r.peer->send_text("|||12|"));
    ASSERT_TRUE(r.peer->send_text(quote("C")));
    for (const char* symbol : {"A", "B", "C"}) {
        auto e = next_event(*r.events);
        ASSERT_TRUE(is<events::PriceUpdate>(e)) << symbol;
        EXPECT_EQ(std::get<events::PriceUpdate>(*e).update.symbol, symbol);
    }
    EXPECT_FALSE(next_event(*r.events, 300ms)) << "nothing else came through";
}

// The client's next message other than a keepalive: on a loaded machine the
// keepalive's short interval may run out before the reader answers.
std::optional<ClientMessage> next_answer(fake::WsSession& peer) {
    auto m = peer.wait_message();
    while (m && m->kind == ClientMessage::Kind::Text && m->payload == "X") m = peer.wait_message();
    return m;
}

// The quote after the ping proves the reader went on past it. The pong echoes the ping's payload,
// and exactly one is sent.
TEST(WsReader, PingIsAnsweredWithItsPayloadAndNoEvent) {
    ReaderRig r;
    ASSERT_TRUE(r.peer->send_ping("hb-7"));
    ASSERT_TRUE(r.peer->send_text(quote("A")));
    auto e = next_event(*r.events);
    ASSERT_TRUE(is<events::PriceUpdate>(e)) << "the ping gave no event";
    auto pong = next_answer(*r.peer);
    ASSERT_TRUE(pong);
    EXPECT_EQ(pong->kind, ClientMessage::Kind::Pong);
    EXPECT_EQ(pong->payload, "hb-7");
    // One pong only: the next thing the server hears is the keepalive.
    auto next = r.peer->wait_message();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->kind, ClientMessage::Kind::Text);
    EXPECT_EQ(next->payload, "X");
}

TEST(WsReader, FrameSplitAcrossATimeOut) {
    ReaderRig r;
    const std::string frame = fake::WsSession::frame(0x1, quote("SPLIT"));
    // Nine bytes cut the frame in two. The rest is sent only after a Tick shows that a read timed
    // out while the first part was held.
    ASSERT_TRUE(r.peer->send_raw(frame.substr(0, 9)));
    // At least one read times out with half a frame held.
    auto tick = r.events->recv_for(kLongWait);
    ASSERT_EQ(tick.status, RecvStatus::Value);
    EXPECT_TRUE(std::holds_alternative<events::Tick>(*tick.value));
    ASSERT_TRUE(r.peer->send_raw(frame.substr(9)));
    auto e = next_event(*r.events);
    ASSERT_TRUE(is<events::PriceUpdate>(e));
    EXPECT_EQ(std::get<events::PriceUpdate>(*e).update.symbol, "SPLIT");
}

TEST(WsReader, CloseFrameEndsTheStreamWithOneLine) {
    // The capture starts before the rig, so the reader's line from its very end is caught.
    velquor::testing::StderrCapture err;
    ReaderRig r;
    ASSERT_TRUE(r.peer->send_text(quote("A")));
    ASSERT_TRUE(r.peer->send_close(1000, "bye"));
    (void)r.peer->send_text(quote("AFTER"));  // never read
    std::vector<std::string> kinds;
    for (;;) {
        auto got = r.events->recv_for(kLongWait);
        if (got.status != RecvStatus::Value) {
            // Disconnected, not a time-out, means the reader dropped its sender after the Close.
            // The quote sent after it never shows.
            EXPECT_EQ(got.status, RecvStatus::Disconnected) << "the channel closes";
            break;
        }
        if (auto* p = std::get_if<events::PriceUpdate>(&*got.value)) kinds.push_back(p->update.symbol);
    }
    r.thread.join();
    EXPECT_EQ(kinds, std::vector<std::string>{"A"});
    // Read after the join, so the single line is complete and nothing can follow it.
    EXPECT_EQ(err.finish(), "[ws] Server sent Close frame — stream ending\n");
    // The client answers the server's Close with a Close of its own, then the connection ends.
    auto answer = next_answer(*r.peer);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->kind, ClientMessage::Kind::Close);
    EXPECT_TRUE(r.peer->wait_disconnected());
}

TEST(WsReader, StreamErrorEndsTheStreamWithItsLine) {
    velquor::testing::StderrCapture err;
    ReaderRig r;
    r.peer->drop();
    ASSERT_TRUE(r.wait_ended());
    const auto lines = testing::stderr_lines(err.finish());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_THAT(lines[0], ::testing::StartsWith("[ws] Stream error (closing): "));
    // Longer than the prefix alone, so the error's reason text is not empty.
    EXPECT_GT(lines[0].size(), std::string("[ws] Stream error (closing): ").size());
}

TEST(WsReader, ProtocolViolationEndsTheStream) {
    velquor::testing::StderrCapture err;
    ReaderRig r;
    // A masked frame from the server breaks the framing rules.
    ASSERT_TRUE(r.peer->send_raw(std::string("\x81\x81\x01\x02\x03\x04x", 7)));
    ASSERT_TRUE(r.wait_ended());
    EXPECT_THAT(err.finish(), ::testing::StartsWith("[ws] Stream error (closing): "));
}

// Nothing is pushed: with 10 s refresh answers and short timings, each read time-out yields a
// Tick, and the keepalive and refresh intervals are each checked only as lower bounds measured
// from `started`.
TEST(WsReader, SilentServerGetsTicksKeepalivesAndRefreshes) {
    const DxTimings t = short_timings();
    ReaderRig r(t);
    // A Tick after every read time-out.
    int ticks = 0;
    while (ticks < 3) {
        auto got = r.events->recv_for(kLongWait);
        ASSERT_EQ(got.status, RecvStatus::Value);
        ASSERT_TRUE(std::holds_alternative<events::Tick>(*got.value));
        ++ticks;
    }
    // Each Tick follows a whole read time-out, so three take at least three of them.
    EXPECT_GE(Clock::now() - r.started, 3 * t.reader_read_timeout);

    // The keepalive, no sooner than its interval.
    auto x = r.peer->wait_message();
    ASSERT_TRUE(x);
    EXPECT_EQ(x->kind, ClientMessage::Kind::Text);
    EXPECT_EQ(x->payload, "X");
    EXPECT_GE(Clock::now() - r.started, t.keepalive_every);
    auto x2 = r.peer->wait_message();
    ASSERT_TRUE(x2);
    EXPECT_EQ(x2->payload, "X");
    EXPECT_GE(Clock::now() - r.started, 2 * t.keepalive_every);

    // The first refresh after first_refresh, the next refresh_every after it.
    auto first = r.s.server.wait_request("/api/users/settings", 1);
    ASSERT_TRUE(first);
    const auto first_at = Clock::now();
    EXPECT_GE(first_at - r.started, t.first_refresh);
    auto second = r.s.server.wait_request("/api/users/settings", 2);
    ASSERT_TRUE(second);
    EXPECT_GE(Clock::now() - r.started, t.first_refresh + t.refresh_every);
    // The second refresh still sends the session's tracking id and the jar's cookie, unchanged,
    // since the 200 answer set none.
    EXPECT_EQ(second->header("X-Atmosphere-tracking-id"), "trk-1");
    EXPECT_EQ(second->header("Cookie"), "JSESSIONID=s1");
}

TEST(WsReader, RefreshCookiesReachTheSharedJar) {
    velquor::testing::StderrCapture err;
    // The refresh answer sets two cookies. The second request then carrying "JSESSIONID=s2; b=1"
    // shows the reader merged them into the same jar its next request reads.
    ReaderRig r(short_timings(), true, Reply{200, {{"Set-Cookie", "JSESSIONID=s2"}, {"Set-Cookie", "b=1"}}});
    ASSERT_TRUE(r.s.server.wait_request("/api/users/settings", 1));
    ASSERT_TRUE(r.s.server.wait_request("/api/users/settings", 2)) << "the second goes out with the new cookie";
    EXPECT_EQ(r.s.server.requests("/api/users/settings")[1].header("Cookie"), "JSESSIONID=s2; b=1");
    // Ending the reader before `finish` makes the capture hold every refresh's line. The first
    // refresh's line comes first.
    r.events.reset();
    r.thread.join();
    const auto lines = testing::stderr_lines(err.finish());
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "[ws] HTTP session refresh: 2 Set-Cookie headers merged");
}

TEST(WsReader, WithoutSessionNoRefresh) {
    const DxTimings t = short_timings();
    ReaderRig r(t, false);
    // Long enough for two refreshes; each keepalive marks time on the server.
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(r.peer->wait_message());
    ASSERT_GE(Clock::now() - r.started, t.first_refresh + t.refresh_every);
    EXPECT_TRUE(r.s.server.requests("/api/users/settings").empty());
}

// The reader ends at its next Tick, writes nothing to standard error, and closes with a Close
// frame that carries no code.
TEST(WsReader, ReceiverGoneWhileSilentEndsQuietly) {
    velquor::testing::StderrCapture err;
    ReaderRig r;
    ASSERT_EQ(r.events->recv_for(kLongWait).status, RecvStatus::Value);  // running
    r.events.reset();
    r.thread.join();  // at the next read time-out's Tick
    EXPECT_EQ(err.finish(), "");
    auto close = next_answer(*r.peer);
    ASSERT_TRUE(close);
    EXPECT_EQ(close->kind, ClientMessage::Kind::Close);
    EXPECT_FALSE(close->close_code) << "closed without a code";
}

TEST(WsReader, ReceiverGoneWhilePushesKeepComing) {
    std::atomic<bool> pushing{true};
    DxTimings t = short_timings();
    // With a 60 s read time-out and keepalive and no session, only a send of a pushed event can
    // find the receiver gone.
    t.reader_read_timeout = 60s;  // no Tick could end it
    t.keepalive_every = 60s;
    ReaderRig r(t, false);
    std::thread pusher([&] {
        while (pushing && r.peer->send_text(quote("A"))) std::this_thread::sleep_for(5ms);
    });
    ASSERT_TRUE(next_event(*r.events));
    // Started after the first event, so it holds only what the shutdown writes, which must be
    // nothing.
    velquor::testing::StderrCapture err;
    r.events.reset();
    r.thread.join();
    // Cleared only after the join, so pushes keep coming for the whole shutdown.
    pushing = false;
    pusher.join();
    EXPECT_EQ(err.finish(), "");
}

}  // namespace
}  // namespace velquor
