/*
 * Exercises the session logic of App by driving update_turn by hand: Harness swaps the connection
 * thread and the journal writer for channels whose other ends the test holds. A connect goes
 * begin_connect, then a ConnectResult sent on the stored sender, then update_turn, which installs
 * the broker, runs the stream starter and starts a journal. Broker events then go through the
 * FakeStartStream's shared sender and take effect on the next update_turn. Later tests swap in the
 * real journal writer on temporary SQLite files. Together they check status texts, order history,
 * table selection, account changes, disconnecting and how the journal reports unsaved updates.
 */
#include "app/session.hpp"

#include <cstdlib>
#include <chrono>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/connection_thread.hpp"
#include "app/debug_log.hpp"
#include "fakes/fake_broker.hpp"
#include "journal/journal_fixture.hpp"
#include "support/temp_dir.hpp"

namespace velquor {
namespace {

using fakes::FakeBroker;
using fakes::FakeStartStream;

// Builds a minimal order with only id, instrument, transaction time and status "WORKING" set. The
// times are ISO strings, so later times sort as newer where rows are drawn newest first.
Order working_order(std::string id, std::string symbol, std::string time) {
    Order o;
    o.orderId = std::move(id);
    o.instrument = std::move(symbol);
    o.transactionTime = std::move(time);
    o.status = "WORKING";
    return o;
}

// Builds a position with only the symbol set; uid and positionKey stay default, so such rows can
// be told apart by symbol alone.
Position position(std::string symbol) {
    Position p;
    p.symbol = std::move(symbol);
    return p;
}

// An App whose connects are answered by the test and whose journal is a
// channel the test reads.
struct Harness {
    // The App under test; its starters are replaced in the constructor before any connect begins.
    App app;
    // Resetting this closes the connect channel, which update_turn reports as a thread that ended
    // without a result.
    std::optional<Sender<ConnectResult>> pending;  // the running "connection thread"
    // Replaced on each start_journal call, so after a second connect only the newer journal's
    // messages can be read here.
    std::optional<Receiver<JournalMsg>> journal_rx;
    // Counts journal starts; it stays 0 when a connect fails before the session is installed.
    int journals_started = 0;

    // All three replacements must be in place before begin_connect or connect. The lambdas capture
    // this, so they act on this Harness object.
    Harness() {
        app.credentials = std::make_shared<MemoryCredentialStore>();
        // Stores the sender instead of starting a thread; the Config argument is ignored, and the
        // test decides when and what the "thread" answers.
        app.start_connect = [this](Sender<ConnectResult> tx, Config) { pending.emplace(std::move(tx)); };
        // Each call opens a fresh channel and hands its sender to the App as the journal. The
        // default OrderLoggerExit means no writer thread stands behind it.
        app.start_journal = [this]() -> Expected<OrderLogger, std::string> {
            ++journals_started;
            auto [tx, rx] = make_channel<JournalMsg>();
            journal_rx.emplace(std::move(rx));
            return OrderLogger{std::move(tx), OrderLoggerExit{}};
        };
    }

    // Mirrors how the App starts an attempt: a new result channel, connect_rx set, connecting
    // raised, then start_connect, which here only fills pending. Tests must call this before
    // touching pending.
    void begin_connect() {
        auto [tx, rx] = make_channel<ConnectResult>();
        app.connect_rx.emplace(std::move(rx));
        app.connecting = true;
        app.start_connect(std::move(tx), app.config);
    }

    // Connects to `broker`; returns the stream start's shared record.
    std::shared_ptr<FakeStartStream::Shared> connect(std::shared_ptr<FakeBroker> broker, TradingState first = {}) {
        // Created before the stream starter so the test keeps a handle on it after the App takes
        // ownership of the FakeStartStream.
        auto shared = std::make_shared<FakeStartStream::Shared>();
        begin_connect();
        // The result is queued before the sender is dropped, so update_turn reads the Connection
        // first and does not see a dead thread.
        pending->send(Connection{std::move(first), broker, std::make_unique<FakeStartStream>(shared)});
        pending.reset();
        // This single turn takes in the connection, starts the journal and runs the stream starter
        // once.
        update_turn(app);
        return shared;
    }
};

// Three fresh harnesses cover the outcomes of one attempt: an error result, a thread that ends
// with nothing sent, and a success.
TEST(SessionConnect, OutcomesOfAnAttempt) {
    {
        Harness h;
        h.begin_connect();
        // The expected status shows the error's own text after a "Connection failed: " prefix; no
        // journal is started for a failed attempt.
        h.pending->send(unexpected(BrokerError::login("bad password")));
        update_turn(h.app);
        EXPECT_EQ(h.app.status, "Connection failed: login failed: bad password");
        EXPECT_FALSE(h.app.connecting);
        EXPECT_FALSE(h.app.connect_rx);
        EXPECT_EQ(h.journals_started, 0);
    }
    {
        Harness h;
        h.begin_connect();
        // A turn with nothing queued and the sender still alive leaves the attempt running.
        update_turn(h.app);
        EXPECT_TRUE(h.app.connecting) << "nothing arrived yet";
        h.pending.reset();  // the thread ended without a result
        update_turn(h.app);
        EXPECT_EQ(h.app.status, "Connection thread died");
        EXPECT_FALSE(h.app.connecting);
        EXPECT_FALSE(h.app.connect_rx);
    }
    {
        Harness h;
        // The name given to FakeBroker becomes both broker_name and the "Connected to" status.
        auto broker = std::make_shared<FakeBroker>("dxtrade");
        TradingState first = trading_state_new();
        first.position_list.push_back(position("AAPL"));
        // The first TradingState of the Connection becomes app.state as it is, here with its one
        // position.
        auto stream = h.connect(broker, std::move(first));
        EXPECT_EQ(h.app.status, "Connected to dxtrade");
        EXPECT_EQ(h.app.broker_name, "dxtrade");
        EXPECT_EQ(stream->runs, 1);
        EXPECT_EQ(h.app.state.position_list.size(), 1u);
        EXPECT_TRUE(h.app.events && h.app.journal);
        EXPECT_FALSE(h.app.connecting);
        EXPECT_EQ(h.journals_started, 1);
        // A second turn must not run the stream starter again.
        update_turn(h.app);
        EXPECT_EQ(stream->runs, 1) << "the stream starts once";
    }
}

// Two orders events in one turn: each is journalled as its own batch in arrival order (sizes 1
// then 2). The state keeps only the second list, while the history merges both by id, so order
// "1", sent twice, counts once and the history has 2 entries.
TEST(SessionEvents, OrdersAreJournalledThenApplied) {
    Harness h;
    auto stream = h.connect(std::make_shared<FakeBroker>());
    stream->sender->send(events::Orders{"", {working_order("1", "AAPL", "2025-01-01T10:00:00Z")}});
    stream->sender->send(events::Orders{"", {working_order("1", "AAPL", "2025-01-01T10:00:00Z"),
                                            working_order("2", "MSFT", "2025-01-01T11:00:00Z")}});
    update_turn(h.app);
    ASSERT_EQ(h.app.state.order_list.size(), 2u);
    EXPECT_EQ(h.app.order_history.size(), 2u);
    // Batches arrive in the order the events were sent, so the first carries one order and the
    // second two.
    for (std::size_t expected : {1u, 2u}) {
        auto msg = h.journal_rx->try_recv();
        ASSERT_EQ(msg.status, RecvStatus::Value);
        auto* batch = std::get_if<JournalMsg::Batch>(&msg.value->body);
        ASSERT_TRUE(batch);
        EXPECT_EQ(batch->orders.size(), expected);
    }
    // While connected nothing else is sent to the journal, no Stop in particular.
    EXPECT_EQ(h.journal_rx->try_recv().status, RecvStatus::Empty);
}

// A journal that cannot start leaves app.journal empty, yet orders still reach the state and the
// status stays the plain connected message. "fake" is FakeBroker's default name.
TEST(SessionEvents, OrdersWithoutJournalStillApply) {
    Harness h;
    // Must be replaced before connect, since the journal is started when the connection is taken
    // in.
    h.app.start_journal = []() -> Expected<OrderLogger, std::string> { return unexpected(std::string("no thread")); };
    auto stream = h.connect(std::make_shared<FakeBroker>());
    EXPECT_FALSE(h.app.journal);
    stream->sender->send(events::Orders{"", {working_order("1", "AAPL", "t")}});
    update_turn(h.app);
    EXPECT_EQ(h.app.state.order_list.size(), 1u);
    EXPECT_EQ(h.app.status, "Connected to fake");
}

// TWS sends one order per event: a fill and a new order can arrive in one
// turn, and the fill must not stay WORKING in the history.
TEST(SessionEvents, EveryOrderUpdateOfATurnReachesTheHistory) {
    // The first turn puts order "1" in the history as WORKING. The second turn carries two events:
    // the fill of "1" and a new order "2".
    Harness h;
    auto stream = h.connect(std::make_shared<FakeBroker>());
    stream->sender->send(events::Orders{"", {working_order("1", "AAPL", "2025-01-01T10:00:00Z")}});
    update_turn(h.app);
    Order filled = working_order("1", "AAPL", "2025-01-01T10:00:05Z");
    filled.status = "FILLED";
    stream->sender->send(events::Orders{"", {filled}});
    stream->sender->send(events::Orders{"", {working_order("2", "MSFT", "2025-01-01T10:00:06Z")}});
    update_turn(h.app);
    // Both updates of the turn reach the history: "1" is overwritten as FILLED and "2" is added.
    ASSERT_EQ(h.app.order_history.size(), 2u);
    EXPECT_EQ(h.app.order_history.at("1").status, "FILLED");
    EXPECT_EQ(h.app.order_history.at("2").status, "WORKING");
    EXPECT_EQ(h.app.state.order_list.size(), 1u) << "the state holds the last list only";

    // Another account's orders change neither the list nor the history.
    Account acc;
    // The Accounts event makes A1 the current account, so orders tagged with any other account id
    // are not applied.
    acc.id = "A1";
    stream->sender->send(events::Accounts{{acc}, acc});
    stream->sender->send(events::Orders{"A2", {working_order("3", "IBM", "2025-01-01T10:00:07Z")}});
    update_turn(h.app);
    EXPECT_EQ(h.app.order_history.count("3"), 0u);
}

// Counts non-overlapping matches, since each search resumes just past the previous match; "aaaa"
// with "aa" gives 2.
std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// Reads the whole file in binary mode so line ends stay as written; a file that cannot be opened
// reads as an empty string.
std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every sender of the event channel gone while connected: the last picture
// stays, marked lost, with the status and debug line said once.
TEST(SessionLostConnection, ClosedStreamIsShownOnceAndANewConnectClearsIt) {
    // The debug log goes to a file in a temporary directory so the test can count its lines.
    velquor::testing::TempDir dir("velquor-session");
    const std::string log = dir.file("debug.log");
    open_debug_log(log);
    Harness h;
    auto broker = std::make_shared<FakeBroker>();
    auto stream = h.connect(broker);
    // A quiet turn on an open stream must not count as a loss.
    update_turn(h.app);
    EXPECT_FALSE(h.app.connection_lost) << "an open, quiet stream is not lost";

    // The orders event is queued before the last sender goes away, so the same turn applies it and
    // then sees the channel closed.
    stream->sender->send(events::Orders{"", {working_order("1", "AAPL", "t")}});
    stream->sender.reset();
    update_turn(h.app);
    EXPECT_EQ(h.app.order_history.size(), 1u) << "what came before the end still applies";
    EXPECT_TRUE(h.app.connection_lost);
    EXPECT_EQ(h.app.status, "Connection lost — press d, then c to reconnect");
    EXPECT_TRUE(h.app.broker && h.app.events && h.app.journal) << "the session itself is kept";

    // Overwriting the status shows whether later turns report the loss again.
    h.app.status = "Refreshed";
    update_turn(h.app);
    update_turn(h.app);
    EXPECT_EQ(h.app.status, "Refreshed") << "said once";
    // One debug line for the one loss, however many turns follow.
    EXPECT_EQ(count_of(read_text(log), "connection lost\n"), 1u);
    // broker_name() is the only broker call, made when the connection was taken in; nothing
    // reconnects after the loss.
    EXPECT_EQ(broker->calls(), std::vector<std::string>{"broker_name()"}) << "nothing reconnects by itself";

    // A new connect clears the mark, with or without a disconnect first.
    auto again = h.connect(broker);
    EXPECT_FALSE(h.app.connection_lost);
    EXPECT_EQ(h.app.status, "Connected to fake");
    update_turn(h.app);
    EXPECT_FALSE(h.app.connection_lost);
    // Dropping the new stream's sender marks a second loss, which writes a second debug line.
    again->sender.reset();
    update_turn(h.app);
    EXPECT_TRUE(h.app.connection_lost);
    // disconnect_session clears the mark and sets "Disconnected"; the turn after it must not bring
    // the lost message back.
    disconnect_session(h.app);
    EXPECT_FALSE(h.app.connection_lost);
    EXPECT_EQ(h.app.status, "Disconnected");
    update_turn(h.app);
    EXPECT_EQ(h.app.status, "Disconnected");
    EXPECT_EQ(count_of(read_text(log), "connection lost\n"), 2u);
}

// A back-end whose event thread could not start: no thread, a closed channel.
class ThreadlessStartStream : public StartStream {
public:
    // The sender tx is destroyed when run returns, so the receiver it hands back is closed from
    // the start. The default-constructed std::thread is not joinable.
    StartedStream run() override {
        auto [tx, rx] = make_channel<BrokerEvent>();
        return {std::move(rx), std::thread()};
    }
};

// The connection is installed even though its stream has no thread; the closed channel then counts
// as a lost connection within the two turns the test runs.
TEST(SessionLostConnection, StreamWithoutAThreadIsALostConnectionNotACrash) {
    Harness h;
    auto broker = std::make_shared<FakeBroker>();
    h.begin_connect();
    h.pending->send(Connection{TradingState{}, broker, std::make_unique<ThreadlessStartStream>()});
    h.pending.reset();
    update_turn(h.app);
    update_turn(h.app);
    EXPECT_TRUE(h.app.broker != nullptr);
    EXPECT_TRUE(h.app.connection_lost);
    EXPECT_EQ(h.app.status, "Connection lost — press d, then c to reconnect");
}

// Selecting a row sets the active symbol and subscribes quotes for it once. Rows without a symbol
// and lists that shrink leave the active symbol alone.
TEST(SessionSelection, ClampsAndFollowsTheActiveSymbol) {
    Harness h;
    auto broker = std::make_shared<FakeBroker>();
    auto stream = h.connect(broker);
    // Calls made during connect are cleared so only subscriptions made by selection are counted.
    broker->clear_calls();
    // The third position has no symbol and is the row selected later to show it changes nothing.
    stream->sender->send(events::Positions{"", {position("AAPL"), position("MSFT"), Position{}}});
    update_turn(h.app);

    // Row 1 is MSFT; two turns run to show the subscription is not repeated.
    h.app.positions_table.select(1);
    update_turn(h.app);
    update_turn(h.app);
    EXPECT_EQ(h.app.active_symbol, "MSFT");
    EXPECT_EQ(broker->calls(), std::vector<std::string>{"subscribe_quotes([MSFT])"}) << "once, however many turns";

    // A row without a symbol leaves the active symbol alone.
    h.app.positions_table.select(2);
    update_turn(h.app);
    EXPECT_EQ(h.app.active_symbol, "MSFT");

    // The list shrinks below the selection: the highlighted row is gone and
    // no other row takes its place; the active symbol stays.
    stream->sender->send(events::Positions{"", {position("AAPL")}});
    // The list now has one row while row 2 was selected, so the selection becomes empty.
    update_turn(h.app);
    EXPECT_EQ(h.app.positions_table.selected(), std::nullopt);
    EXPECT_EQ(h.app.active_symbol, "MSFT");

    h.app.positions_table.select(0);
    update_turn(h.app);
    EXPECT_EQ(h.app.active_symbol, "AAPL");
    // An offset past an empty list is reset to 0 together with the empty selection.
    h.app.positions_table.set_offset(3);
    stream->sender->send(events::Positions{"", {}});
    update_turn(h.app);
    EXPECT_EQ(h.app.positions_table.selected(), std::nullopt);
    EXPECT_EQ(h.app.positions_table.offset(), 0u);

    // Orders focus follows the newest-first rows of the history.
    stream->sender->send(events::Orders{"", {working_order("1", "OLD", "2025-01-01T09:00:00Z"),
                                            working_order("2", "NEW", "2025-01-01T10:00:00Z")}});
    // With the orders table focused, row 0 is the newest order: NEW at 10:00 is later than OLD at
    // 09:00.
    h.app.focus_orders = true;
    h.app.orders_table.select(0);
    update_turn(h.app);
    EXPECT_EQ(h.app.active_symbol, "NEW");
}

// Like working_order but with a chosen status, for fills and cancels.
Order order_at(std::string id, std::string symbol, std::string time, std::string status = "WORKING") {
    Order o = working_order(std::move(id), std::move(symbol), std::move(time));
    o.status = std::move(status);
    return o;
}

// Builds a position that may lack a symbol. A code fills only the second part of a PositionKey;
// with no code the position has no key at all.
Position coded(std::optional<std::string> symbol, std::optional<std::string> code,
               std::optional<std::string> uid = std::nullopt) {
    Position p;
    p.symbol = std::move(symbol);
    p.uid = std::move(uid);
    if (code) p.positionKey = PositionKey{std::nullopt, std::move(code)};
    return p;
}

// Rows are drawn newest first and positions in the broker's order, so a
// change re-sorts the rows under a fixed index: the selection must stay on
// the order (by key) or the position (uid, else position code, else
// symbol) the trader chose, and the active symbol with it.
TEST(SessionSelection, StaysOnTheChosenOrderOrPosition) {
    // Each case sets up the screen, selects a row, sends the change in one turn, then checks the
    // selected row and the active symbol.
    struct Case {
        const char* name;
        bool orders;                      // which table is focused
        std::vector<BrokerEvent> before;  // what the screen shows first
        std::size_t selected;
        std::vector<BrokerEvent> change;
        std::optional<std::size_t> expected;
        std::string active;
    };
    // Each order's time sets its row: MSFT at 10:00 is newest, then TSLA at 09:00, then AAPL at
    // 08:00.
    const auto msft = order_at("m", "MSFT", "2025-01-01T10:00:00Z");
    const auto tsla = order_at("t", "TSLA", "2025-01-01T09:00:00Z");
    const auto aapl = order_at("a", "AAPL", "2025-01-01T08:00:00Z");
    const BrokerEvent three{events::Orders{"", {msft, tsla, aapl}}};  // rows: MSFT, TSLA, AAPL
    // Worked example, "several events in one turn": AAPL is selected at row 2; NVDA arrives at
    // 11:00 and TSLA's fill moves it to 12:00, giving rows TSLA, NVDA, MSFT, AAPL, so the
    // selection follows AAPL to row 3. In "position code outlives", the selected row 0 has code P1
    // and no symbol; after the change P1 is AAPL at row 1.
    const std::vector<Case> cases = {
        {"new order newer than the selected one", true, {three}, 1,
         {events::Orders{"", {order_at("n", "NVDA", "2025-01-01T11:00:00Z")}}}, 2, "TSLA"},
        {"new order older than the selected one", true, {three}, 1,
         {events::Orders{"", {order_at("o", "ORCL", "2025-01-01T07:00:00Z")}}}, 1, "TSLA"},
        {"cancel of the selected order moves it to the top", true, {three}, 1,
         {events::Orders{"", {order_at("t", "TSLA", "2025-01-01T12:00:00Z", "CANCELLED")}}}, 0, "TSLA"},
        {"fill of another order moves it above the selection", true, {three}, 1,
         {events::Orders{"", {order_at("a", "AAPL", "2025-01-01T12:00:00Z", "FILLED")}}}, 2, "TSLA"},
        {"fill of the selected order keeps it at the top", true, {three}, 0,
         {events::Orders{"", {order_at("m", "MSFT", "2025-01-01T12:00:00Z", "FILLED")}}}, 0, "MSFT"},
        {"several events in one turn", true, {three}, 2,
         {events::Orders{"", {order_at("n", "NVDA", "2025-01-01T11:00:00Z")}},
          events::Orders{"", {order_at("t", "TSLA", "2025-01-01T12:00:00Z", "FILLED")}}},
         3, "AAPL"},
        {"the selected order changes symbol", true, {three}, 1,
         {events::Orders{"", {order_at("t", "TSL2", "2025-01-01T09:00:00Z")}}}, 1, "TSL2"},
        {"position added before the selected one", false,
         {events::Positions{"", {position("AAPL"), position("MSFT")}}}, 1,
         {events::Positions{"", {position("IBM"), position("AAPL"), position("MSFT")}}}, 2, "MSFT"},
        {"position removed before the selected one", false,
         {events::Positions{"", {position("AAPL"), position("MSFT"), position("TSLA"), position("IBM")}}}, 2,
         {events::Positions{"", {position("MSFT"), position("TSLA"), position("IBM")}}}, 1, "TSLA"},
        // A row that leaves takes the highlight with it; the symbol stays.
        {"selected position gone from the end: no row", false,
         {events::Positions{"", {position("AAPL"), position("MSFT"), position("TSLA")}}}, 2,
         {events::Positions{"", {position("AAPL"), position("MSFT")}}}, std::nullopt, "TSLA"},
        {"selected position gone from the middle: no row", false,
         {events::Positions{"", {position("AAPL"), position("MSFT"), position("TSLA")}}}, 1,
         {events::Positions{"", {position("AAPL"), position("TSLA")}}}, std::nullopt, "MSFT"},
        {"all positions gone", false, {events::Positions{"", {position("AAPL")}}}, 0,
         {events::Positions{"", {}}}, std::nullopt, "AAPL"},
        {"position code outlives a symbol filled in later", false,
         {events::Positions{"", {coded(std::nullopt, "P1"), coded("MSFT", "P2")}}}, 0,
         {events::Positions{"", {coded("MSFT", "P2"), coded("AAPL", "P1")}}}, 1, "AAPL"},
        {"uid tells apart two positions of one symbol", false,
         {events::Positions{"", {coded("AAPL", "C", "u1"), coded("AAPL", "C", "u2")}}}, 1,
         {events::Positions{"", {coded("AAPL", "C", "u0"), coded("AAPL", "C", "u1"), coded("AAPL", "C", "u2")}}}, 2,
         "AAPL"},
    };
    // A fresh Harness per case keeps selection, history and the broker's recorded calls apart.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        auto broker = std::make_shared<FakeBroker>();
        auto stream = h.connect(broker);
        // Cases are const, so each event is copied into a BrokerEvent before sending.
        for (const auto& e : c.before) stream->sender->send(BrokerEvent(e));
        update_turn(h.app);
        // Focus and selection are set only after the first turn has filled the table; the next
        // turn sets the active symbol from the chosen row.
        h.app.focus_orders = c.orders;
        (c.orders ? h.app.orders_table : h.app.positions_table).select(c.selected);
        update_turn(h.app);
        const auto active_before = h.app.active_symbol;

        for (const auto& e : c.change) stream->sender->send(BrokerEvent(e));
        update_turn(h.app);
        EXPECT_EQ((c.orders ? h.app.orders_table : h.app.positions_table).selected(), c.expected);
        EXPECT_EQ(h.app.active_symbol, c.active);
        // The subscription count is checked only when the active symbol did not change; in the
        // case whose symbol changes, the check is skipped.
        if (c.active == active_before) {
            const auto calls = broker->calls();
            EXPECT_EQ(std::count(calls.begin(), calls.end(), "subscribe_quotes([" + c.active + "])"), 1)
                << "no second subscription while the selection stays";
        }
    }
}

// Collects the keys in the history's own iteration order, which the expected lists below are
// compared against.
std::vector<std::string> history_keys(const OrderHistory& history) {
    std::vector<std::string> keys;
    for (const auto& entry : history) keys.push_back(entry.first);
    return keys;
}

// The history only ever lists the account the state follows: whatever event
// moves the state to another account empties it, and the selection with it.
TEST(SessionAccount, AnotherCurrentAccountEmptiesTheHistory) {
    Account a1, a2;
    a1.id = "DU111111";
    a2.id = "DU333333";
    const std::vector<Account> both = {a1, a2};
    const auto old_order = order_at("7", "AAPL", "2025-01-01T10:00:00Z");
    const auto new_order = order_at("8", "MSFT", "2025-01-01T11:00:00Z");
    struct Case {
        const char* name;
        std::vector<BrokerEvent> change;
        std::vector<std::string> keys;
    };
    // Only a different current account empties the history. A switch to an unlisted account
    // changes nothing. A period with no current account keeps the history, and orders of no
    // account apply meanwhile, so returning to DU111111 leaves both "7" and "8".
    const std::vector<Case> cases = {
        {"switched by the back-end", {events::AccountSwitched{"DU333333"}}, {}},
        {"another current account in an accounts list", {events::Accounts{both, a2}}, {}},
        {"the new account's orders follow",
         {events::AccountSwitched{"DU333333"}, events::Orders{"DU333333", {new_order}}}, {"8"}},
        {"the same account again", {events::Accounts{both, a1}, events::AccountSwitched{"DU111111"}}, {"7"}},
        {"a switch to an account not listed changes nothing", {events::AccountSwitched{"DU999999"}}, {"7"}},
        {"no account for a while, then the same one",
         {events::Accounts{both, std::nullopt}, events::Orders{"", {new_order}}, events::Accounts{both, a1}},
         {"7", "8"}},
        {"no account for a while, then another one",
         {events::Accounts{both, std::nullopt}, events::Accounts{both, a2}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        auto stream = h.connect(std::make_shared<FakeBroker>());
        // Setup: DU111111 is current, its order "7" is the whole history, and row 0 of the orders
        // table is selected.
        stream->sender->send(events::Accounts{both, a1});
        stream->sender->send(events::Orders{"DU111111", {old_order}});
        update_turn(h.app);
        h.app.focus_orders = true;
        h.app.orders_table.select(0);
        ASSERT_EQ(history_keys(h.app.order_history), std::vector<std::string>{"7"});

        for (const auto& e : c.change) stream->sender->send(BrokerEvent(e));
        // Two turns run after the change before the history is checked.
        update_turn(h.app);
        update_turn(h.app);
        EXPECT_EQ(history_keys(h.app.order_history), c.keys);
        // The selection is checked only where the history was emptied.
        if (h.app.order_history.empty()) {
            EXPECT_EQ(h.app.orders_table.selected(), std::nullopt);
        }
    }
}

// Disconnecting clears the session's data and UI mode but keeps focus_orders, popup_index and the
// config form.
TEST(SessionDisconnect, ResetsTheSessionAndKeepsSettings) {
    Harness h;
    auto broker = std::make_shared<FakeBroker>();
    auto stream = h.connect(broker);
    stream->sender->send(events::Orders{"", {working_order("1", "AAPL", "t")}});
    update_turn(h.app);
    h.app.positions_table.select(0);
    h.app.order_form.symbol = "AAPL";
    h.app.mode = UiMode::OrderEntry;
    h.app.focus_orders = true;
    h.app.popup_index = 2;
    h.app.config_form.url = "https://kept";

    disconnect_session(h.app);

    // The broker is told to disconnect, and the App then drops it.
    EXPECT_EQ(broker->calls().back(), "disconnect()");
    EXPECT_FALSE(h.app.broker);
    // recv returns queued messages in order: first the batch from the earlier orders event, then
    // Stop.
    auto stop = h.journal_rx->recv();
    ASSERT_TRUE(stop);
    ASSERT_TRUE(std::holds_alternative<JournalMsg::Batch>(stop->body));
    stop = h.journal_rx->recv();
    ASSERT_TRUE(stop);
    EXPECT_TRUE(std::holds_alternative<JournalMsg::Stop>(stop->body));
    // send fails because the App has dropped the event receiver.
    EXPECT_FALSE(stream->sender->send(BrokerEvent{events::Tick{}})) << "event receiver dropped";
    EXPECT_EQ(h.app.status, "Disconnected");
    EXPECT_TRUE(h.app.broker_name.empty());
    EXPECT_TRUE(h.app.state.order_list.empty());
    EXPECT_TRUE(h.app.order_history.empty());
    EXPECT_EQ(h.app.positions_table.selected(), std::nullopt);
    EXPECT_EQ(h.app.order_form, OrderEntryForm{});
    EXPECT_EQ(h.app.mode, UiMode::Main);
    EXPECT_FALSE(h.app.active_symbol);
    EXPECT_TRUE(h.app.focus_orders);
    EXPECT_EQ(h.app.popup_index, 2u);
    EXPECT_EQ(h.app.config_form.url, "https://kept");
}

// Disconnecting during an attempt drops connect_rx, so the thread's send fails and its stream is
// never run.
TEST(SessionDisconnect, DuringConnectTheLateResultIsNeverInstalled) {
    Harness h;
    h.begin_connect();
    disconnect_session(h.app);
    auto shared = std::make_shared<FakeStartStream::Shared>();
    EXPECT_FALSE(h.pending->send(Connection{trading_state_new(), std::make_shared<FakeBroker>(),
                                            std::make_unique<FakeStartStream>(shared)}));
    update_turn(h.app);
    EXPECT_EQ(shared->runs, 0);
    EXPECT_EQ(h.app.status, "Disconnected");
}

// "q" or "d" after a connect finished but before a turn took it in: the
// key takes it in first, so the orders it read and those its stream had
// routed reach the journal, and its broker is disconnected, not leaked.
TEST(SessionDisconnect, AFinishedConnectNoTurnTookInIsJournalledAndClosed) {
    // The Connection's fourth part is the list of orders events seen while connecting, here one
    // event for account D1.
    Harness h;
    h.begin_connect();
    auto broker = std::make_shared<FakeBroker>();
    auto shared = std::make_shared<FakeStartStream::Shared>();
    // The receiver is still held by the App at this point, so the send succeeds.
    ASSERT_TRUE(h.pending->send(Connection{trading_state_new(), broker, std::make_unique<FakeStartStream>(shared),
                                           {{"D1", {working_order("1", "AAPL", "t")}}}}));
    h.pending.reset();

    disconnect_session(h.app);
    EXPECT_EQ(shared->runs, 1);
    // broker_name() comes from taking the connection in, disconnect() from the disconnect that
    // follows it.
    EXPECT_EQ(broker->calls(), (std::vector<std::string>{"broker_name()", "disconnect()"}));
    EXPECT_EQ(h.app.status, "Disconnected");
    EXPECT_FALSE(h.app.broker);
    ASSERT_EQ(h.journals_started, 1);
    auto first = h.journal_rx->try_recv();
    ASSERT_EQ(first.status, RecvStatus::Value);
    const auto& batch = std::get<JournalMsg::Batch>(first.value->body);
    EXPECT_EQ(batch.account_id, "D1");
    ASSERT_EQ(batch.orders.size(), 1u);
    EXPECT_EQ(batch.orders[0].orderId, "1");
    auto stop = h.journal_rx->try_recv();
    ASSERT_EQ(stop.status, RecvStatus::Value);
    EXPECT_TRUE(std::holds_alternative<JournalMsg::Stop>(stop.value->body));
}

// The real journal writer on a file of the test's own; the test keeps a
// copy of each writer's exit handle to see it end.
struct JournalledHarness : Harness {
    // The database path sits in a subfolder of the temporary directory.
    velquor::testing::TempDir dir{"velquor-session-journal"};
    std::string path = dir.file("journal/orders.db");
    // Each copied exit handle lets the test ask, with wait_for, whether that writer has ended.
    std::vector<OrderLoggerExit> writers;

    JournalledHarness() {
        // Starts the real writer; only a successful start records an exit handle, and the result
        // is returned either way.
        app.start_journal = [this] {
            auto logger = start_order_logger(path);
            if (logger) writers.push_back(logger->exit);
            return logger;
        };
    }
};

// Ids run "0" to "n-1" with one symbol and time, so separate calls repeat ids; n of 0 gives an
// empty list.
std::vector<Order> numbered_orders(int n) {
    std::vector<Order> orders;
    orders.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) orders.push_back(working_order(std::to_string(i), "AAPL", "2025-01-01T10:00:00Z"));
    return orders;
}

// The connect hands over every orders event it applied: each reaches the
// journal in arrival order and, when it was the current account's list, the
// history, as the stream's events do.
TEST(SessionConnect, OrdersSeenWhileConnectingAreJournalledAndKept) {
    // D1 is current. The seen events give orders 1 and 2, the fill of 1, an order of L1, an order
    // of no account, then D1's final list with 3. The history keeps 1 (FILLED), 2 and 3, so 3
    // entries, while 9 and 8 are left out.
    Account d1;
    d1.id = "D1";
    TradingState first = trading_state_new();
    first.account_list = {d1};
    first.current_account = d1;
    first.order_list = {working_order("3", "MSFT", "2025-01-01T10:00:03Z")};
    Order filled = working_order("1", "AAPL", "2025-01-01T10:00:02Z");
    filled.status = "FILLED";
    std::vector<events::Orders> seen = {
        {"D1", {working_order("1", "AAPL", "2025-01-01T10:00:01Z"), working_order("2", "IBM", "2025-01-01T10:00:01Z")}},
        {"D1", {filled}},
        {"L1", {working_order("9", "TSLA", "2025-01-01T10:00:02Z")}},  // another account's
        {"", {working_order("8", "NFLX", "2025-01-01T10:00:02Z")}},    // no account while D1 is current
        {"D1", first.order_list},
    };
    // The same Connection is taken in with and without a journal, so the history does not depend
    // on the journal.
    for (const bool journalled : {true, false}) {
        SCOPED_TRACE(journalled ? "with a journal" : "without one");
        Harness h;
        if (!journalled)
            h.app.start_journal = []() -> Expected<OrderLogger, std::string> { return unexpected(std::string("no")); };
        h.begin_connect();
        h.pending->send(Connection{first, std::make_shared<FakeBroker>(),
                                   std::make_unique<FakeStartStream>(std::make_shared<FakeStartStream::Shared>()), seen});
        h.pending.reset();
        update_turn(h.app);

        ASSERT_EQ(h.app.order_history.size(), 3u);
        EXPECT_EQ(h.app.order_history.at("1").status, "FILLED");
        EXPECT_EQ(h.app.order_history.count("2"), 1u);
        EXPECT_EQ(h.app.order_history.count("3"), 1u);
        EXPECT_EQ(h.app.state.order_list, first.order_list);
        if (!journalled) continue;
        // Every seen event, another account's included, becomes one batch with its own account id,
        // in the order seen.
        for (const auto& e : seen) {
            auto msg = h.journal_rx->try_recv();
            ASSERT_EQ(msg.status, RecvStatus::Value);
            const auto& batch = std::get<JournalMsg::Batch>(msg.value->body);
            EXPECT_EQ(batch.account_id, e.account_id);
            EXPECT_EQ(batch.orders, e.orders);
        }
        EXPECT_EQ(h.journal_rx->try_recv().status, RecvStatus::Empty);
    }
    // Without a current account only orders of no account reach the list.
    Harness h;
    h.begin_connect();
    h.pending->send(Connection{trading_state_new(), std::make_shared<FakeBroker>(),
                               std::make_unique<FakeStartStream>(std::make_shared<FakeStartStream::Shared>()),
                               {{"D1", {working_order("1", "AAPL", "t")}}, {"", {working_order("2", "IBM", "t")}}}});
    h.pending.reset();
    update_turn(h.app);
    ASSERT_EQ(h.app.order_history.size(), 1u);
    EXPECT_EQ(h.app.order_history.count("2"), 1u);
}

// Quitting is disconnect_session, then the wait; with the real wait time.
TEST(SessionJournal, QuitRightAfterABigOrdersEventKeepsEveryRow) {
    // The real writer must save all 10,000 rows of one event even though disconnect comes in the
    // very next step.
    JournalledHarness h;
    auto stream = h.connect(std::make_shared<FakeBroker>());
    ASSERT_EQ(h.writers.size(), 1u);
    stream->sender->send(events::Orders{"", numbered_orders(10000)});
    update_turn(h.app);
    ASSERT_EQ(h.app.order_history.size(), 10000u);

    disconnect_session(h.app);
    ASSERT_TRUE(h.app.journal_stopping) << "a running writer is waited for";
    // wait_for_journal returns the number of updates left unsaved; 0 here, and journal_stopping is
    // cleared.
    EXPECT_EQ(wait_for_journal(h.app), 0u);
    EXPECT_FALSE(h.app.journal_stopping);
    EXPECT_TRUE(h.writers[0].wait_for(std::chrono::milliseconds(0))) << "the writer has ended";
    EXPECT_EQ(testing_journal::count_rows(h.path), 10000);
    // A second wait with the writer already gone returns 0 at once.
    EXPECT_EQ(wait_for_journal(h.app), 0u) << "nothing more to wait for";
}

// "q" or "d" before any turn took in what the back-end sent: every order
// update on the event channel reaches the journal all the same, under its
// account, or is counted like any other row when the journal cannot save.
TEST(SessionJournal, OrdersNoTurnTookInAreJournalledAtDisconnect) {
    // The same events are sent to a writer that can save and to one whose database cannot be
    // opened.
    for (const bool can_save : {true, false}) {
        SCOPED_TRACE(can_save ? "written" : "cannot save");
        JournalledHarness h;
        if (!can_save) std::filesystem::create_directories(h.path);  // a folder where the database should be
        ::testing::internal::CaptureStderr();
        auto stream = h.connect(std::make_shared<FakeBroker>());
        ASSERT_EQ(h.writers.size(), 1u);
        // Rows count per update, not per id: 500 one-order events for ACC-1 (all id "0") plus 3
        // later make 503. With ACC-2's 10,000, the total is 10,503 updates when nothing can be
        // saved.
        for (int i = 0; i < 500; ++i) stream->sender->send(events::Orders{"ACC-1", numbered_orders(1)});
        stream->sender->send(events::Positions{"ACC-1", {position("AAPL")}});
        stream->sender->send(events::Orders{"ACC-2", numbered_orders(10000)});
        stream->sender->send(events::Tick{});
        stream->sender->send(events::Orders{"ACC-1", numbered_orders(3)});

        disconnect_session(h.app);
        EXPECT_EQ(wait_for_journal(h.app), 0u);
        // The turn after the wait takes in the writer's failure reports, which fill
        // journal_unsaved.
        update_turn(h.app);
        const std::string log = ::testing::internal::GetCapturedStderr();
        if (can_save) {
            EXPECT_EQ(testing_journal::query(h.path, "SELECT account_id, count(*) FROM orders GROUP BY account_id"),
                      (std::vector<testing_journal::Row>{{std::string("ACC-1"), std::int64_t{503}},
                                                         {std::string("ACC-2"), std::int64_t{10000}}}));
            EXPECT_EQ(h.app.journal_unsaved.updates, 0u);
        } else {
            EXPECT_EQ(h.app.journal_unsaved.updates, 10503u);
            // The closing text prints the count with thousands separators and the database's error
            // text.
            EXPECT_EQ(journal_closing_text(h.app, 0),
                      "Order journal: 10,503 updates not saved — unable to open database file")
                << log;
        }
    }
}

// Held up by another program's lock, the writer writes nothing: the wait
// gives up and counts in updates what it had not saved, not the row saved
// before. When the lock goes, the writer saves them after all, and the
// status line that said they were not saved hears so.
TEST(SessionJournal, WaitGivesUpOnAWriterThatWritesNothingAndCountsTheUpdatesLeft) {
    JournalledHarness h;
    // The wait time is cut to 100 ms so giving up is fast; it also shows as "0.1 s" in the closing
    // text.
    h.app.timings.journal_save = std::chrono::milliseconds(100);
    auto stream = h.connect(std::make_shared<FakeBroker>());
    stream->sender->send(events::Orders{"ACC-1", numbered_orders(1)});
    update_turn(h.app);
    // Polls up to 600 times 50 ms, about 30 s, for the first row to be committed before taking the
    // lock.
    for (int i = 0; i < 600 && testing_journal::count_rows_or_zero(h.path) < 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(testing_journal::count_rows_or_zero(h.path), 1);

    // Another program holds the write lock: the writer waits in its busy time-out.
    // That program waits its turn too, should the writer still hold the lock.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(h.path.c_str(), &other), SQLITE_OK);
    sqlite3_busy_timeout(other, 60'000);
    // BEGIN IMMEDIATE takes the write lock at once, so the writer blocks in its busy time-out on
    // the next updates.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    stream->sender->send(events::Orders{"ACC-1", numbered_orders(2)});
    stream->sender->send(events::Orders{"ACC-1", numbered_orders(3)});
    update_turn(h.app);
    disconnect_session(h.app);

    const auto start = std::chrono::steady_clock::now();
    const std::size_t left = wait_for_journal(h.app);
    // The 2 + 3 updates sent under the lock are the ones left; the row saved before is not
    // counted.
    EXPECT_EQ(left, 2u + 3u);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
    h.app.status = *journal_closing_text(h.app, left);
    EXPECT_EQ(h.app.status, "Order journal: nothing written in 0.1 s, 5 updates not saved");

    // Once the lock goes, the writer finishes on its own.
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    // After COMMIT the writer saves the held updates and ends on its own within 60 s.
    ASSERT_TRUE(h.writers[0].wait_for(std::chrono::seconds(60)));
    EXPECT_EQ(testing_journal::count_rows(h.path), 1 + 2 + 3);
    // This turn reads the writer's report that saving works again and resets the unsaved count.
    update_turn(h.app);
    (void)::testing::internal::GetCapturedStderr();
    EXPECT_EQ(h.app.status, "Order journal: saving again");
    EXPECT_EQ(h.app.journal_unsaved.updates, 0u);
}

// The writer cannot open its database: the status line says so, and counts
// every update sent after it; the session goes on without a journal.
TEST(SessionJournal, AWriterThatCannotSaveCountsEveryUpdateOnTheStatusLine) {
    // A directory at the database path makes the writer fail to open the database.
    JournalledHarness h;
    std::filesystem::create_directories(h.path);  // a folder where the database should be
    ::testing::internal::CaptureStderr();
    const std::string kind = "unable to open database file";
    auto stream = h.connect(std::make_shared<FakeBroker>());
    ASSERT_EQ(h.writers.size(), 1u);
    // Polls up to 6,000 turns 10 ms apart, about 60 s, until the status equals want.
    const auto status_becomes = [&](const std::string& want) {
        for (int i = 0; i < 6000 && h.app.status != want; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            update_turn(h.app);
        }
        return h.app.status == want;
    };
    // Before any update is sent, the status names the failure without a count.
    EXPECT_TRUE(status_becomes("Order journal: updates not saved — " + kind)) << h.app.status;

    stream->sender->send(events::Orders{"", numbered_orders(3)});
    stream->sender->send(events::Orders{"", numbered_orders(1)});
    // Three and one updates give 4 not saved. The history has 3 entries because the second event's
    // order "0" repeats an id.
    EXPECT_TRUE(status_becomes("Order journal: 4 updates not saved — " + kind)) << h.app.status;
    EXPECT_EQ(h.app.order_history.size(), 3u);
    // The failing writer keeps running and counting rather than ending.
    EXPECT_FALSE(h.writers[0].wait_for(std::chrono::milliseconds(0))) << "the writer goes on counting";

    disconnect_session(h.app);
    EXPECT_EQ(wait_for_journal(h.app), 0u);
    update_turn(h.app);
    // After the writer ends, the turn drops its failure channel from journal_failures.
    EXPECT_TRUE(h.app.journal_failures.empty()) << "the ended writer's channel is let go";
    EXPECT_EQ(h.app.journal_unsaved.updates, 4u);
    EXPECT_EQ(journal_closing_text(h.app, 0), "Order journal: 4 updates not saved — " + kind);
    const std::string log = ::testing::internal::GetCapturedStderr();
    // Each status text the writer reports is also printed to stderr with a "[journal] " prefix.
    EXPECT_NE(log.find("[journal] Order journal: updates not saved — " + kind + "\n"), std::string::npos) << log;
    EXPECT_NE(log.find("[journal] Order journal: 4 updates not saved — " + kind + "\n"), std::string::npos) << log;
}

// Cells on the trader's screen: these texts hold no wide characters.
std::size_t cells_of(const std::string& text) {
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The last word of "d" and "q": the updates the wait gave up on, added to
// those lost before in this run, or those alone. The status line shows a
// text between two blanks in 80 columns.
TEST(SessionJournal, ClosingTextTellsWhatWasLeftAndWhatWasLost) {
    // Worked sums: 37,677 lost before plus 50,000 left gives 87,677, and plus 12,345,678 gives
    // 12,383,355. Nothing lost and nothing left gives no text. Lost updates with nothing left name
    // the stored error code's reason instead of the wait.
    const struct {
        std::size_t lost_before;
        std::size_t left;
        std::chrono::milliseconds stuck_after;
        std::optional<std::string> text;
    } cases[] = {
        {0, 0, kJournalSaveWait, std::nullopt},
        {0, 2, kJournalSaveWait, "Order journal: nothing written in 10 s, 2 updates not saved"},
        {0, 1, std::chrono::milliseconds(100), "Order journal: nothing written in 0.1 s, 1 update not saved"},
        {37677, 0, kJournalSaveWait, "Order journal: 37,677 updates not saved — database or disk is full"},
        {37677, 50000, kJournalSaveWait, "Order journal: nothing written in 10 s, 87,677 updates not saved"},
        {37677, 12345678, kJournalSaveWait, "Order journal: nothing written in 10 s, 12,383,355 updates not saved"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.left);
        App app;
        app.timings.journal_save = c.stuck_after;
        // The unsaved count and SQLite's full-disk code stand for updates lost earlier in the run.
        app.journal_unsaved = {c.lost_before, SQLITE_FULL};
        const auto text = journal_closing_text(app, c.left);
        EXPECT_EQ(text, c.text);
        if (text) {
            // 78 cells leave room for the two blanks around the text in 80 columns.
            EXPECT_LE(cells_of(*text), 78u) << *text;
        }
    }
}

// While "q" or "d" waits: how far the save has come, moving during the
// commit too, and true while the rows are not yet committed; while one disk
// call has run a second or more, that the disk is at work, and how long.
TEST(SessionJournal, SavingTextSaysHowFarTheSaveHasCome) {
    using std::chrono::milliseconds;
    // Builds the "sync under way" disk call with a given running time.
    const auto sync = [](milliseconds ran) { return DiskCallUnderWay{DiskCall::Sync, ran}; };
    // Progress reads as total updates, updates saved, bytes written, and an optional disk call. A
    // disk call shows only from 1 s on: 999 ms shows megabytes instead, and 14,700 ms truncates to
    // 14 s. Megabytes are bytes over 1,000,000 rounded to two places: 40,124,999 gives 40.12 and
    // 5,000 gives 0.01. A total of 0 drops the count part, and 1 update is singular.
    const struct {
        JournalSaveProgress progress;
        std::string text;
    } cases[] = {
        {{50003, 50000, 49'550'000, sync(milliseconds(14'700))},
         "Saving the order journal… 50,000 of 50,003 updates, disk syncing for 14 s"},
        {{50003, 50000, 49'550'000, sync(milliseconds(999))},
         "Saving the order journal… 50,000 of 50,003 updates, 49.55 MB written"},
        {{50003, 50003, 49'550'000, sync(milliseconds(1'234'000))},
         "Saving the order journal… 50,003 of 50,003 updates, disk syncing for 1,234 s"},
        {{6003, 6003, 0, DiskCallUnderWay{DiskCall::Write, milliseconds(3'000)}},
         "Saving the order journal… 6,003 of 6,003 updates, disk writing for 3 s"},
        {{0, 0, 0, sync(milliseconds(1'000))}, "Saving the order journal… disk syncing for 1 s"},
        {{50003, 0, 0}, "Saving the order journal… 0 of 50,003 updates, 0.00 MB written"},
        {{50003, 31000, 12'400'000}, "Saving the order journal… 31,000 of 50,003 updates, 12.40 MB written"},
        {{50003, 50003, 40'124'999}, "Saving the order journal… 50,003 of 50,003 updates, 40.12 MB written"},
        {{1, 1, 5'000}, "Saving the order journal… 1 of 1 update, 0.01 MB written"},
        {{0, 0, 3'050'000}, "Saving the order journal… 3.05 MB written"},
        {{1'000'000, 999'999, 2'000'000'000}, "Saving the order journal… 999,999 of 1,000,000 updates, 2,000.00 MB written"},
    };
    for (const auto& c : cases) {
        // Each expected text must also fit the 78-cell status line.
        EXPECT_EQ(journal_saving_text(c.progress), c.text);
        EXPECT_LE(cells_of(c.text), 78u) << c.text;
    }
}

// What "d" and "q" say follows the writers' last word: once rows reach the
// disk again, the total stands but the full disk is over.
TEST(SessionJournal, ClosingTextKeepsSayingWhatHolds) {
    // Each case feeds the writer's reports into one channel, reads them with
    // show_journal_failures, then checks the status and the closing text.
    struct Case {
        std::string name;
        std::vector<JournalFailure> words;
        std::size_t updates_left;
        std::string status;
        std::optional<std::string> closing;
    };
    // A report holds an SQLite error code, the count of updates it could not save, and whether
    // saving works again.
    const JournalFailure full{SQLITE_FULL, 5, false};
    const JournalFailure again{SQLITE_FULL, 0, true};
    // A later failure adds to the total and takes the new reason: 5 full then 2 I/O errors give 7.
    // With saving resumed and 3 updates left, the closing text adds them: 5 + 3 = 8.
    const Case cases[] = {
        {"full", {full}, 0, "Order journal: 5 updates not saved — database or disk is full",
         "Order journal: 5 updates not saved — database or disk is full"},
        {"saving again", {full, again}, 0, "Order journal: saving again — 5 updates were not saved",
         "Order journal: saving again — 5 updates were not saved"},
        {"saving again after one", {{SQLITE_FULL, 1, false}, again}, 0,
         "Order journal: saving again — 1 update was not saved", "Order journal: saving again — 1 update was not saved"},
        {"full again", {full, again, {SQLITE_IOERR, 2, false}}, 0, "Order journal: 7 updates not saved — disk I/O error",
         "Order journal: 7 updates not saved — disk I/O error"},
        {"saving again, updates left", {full, again}, 3, "Order journal: saving again — 5 updates were not saved",
         "Order journal: nothing written in 10 s, 8 updates not saved"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        App app;
        // A fresh channel per case, placed where the App looks for writer reports.
        auto [tx, rx] = make_channel<JournalFailure>();
        app.journal_failures.push_back(std::move(rx));
        for (const auto& word : c.words) ASSERT_TRUE(tx.send(word));
        ::testing::internal::CaptureStderr();
        show_journal_failures(app);
        (void)::testing::internal::GetCapturedStderr();
        EXPECT_EQ(app.status, c.status);
        EXPECT_EQ(journal_closing_text(app, c.updates_left), c.closing);
    }
}

// Counts how often the connector ran for each of the two broker types.
struct CountingConnect {
    int dx = 0, ib = 0;
};

TEST(ConnectionThread, DispatchesByBrokerTypeAndSendsOnce) {
    for (auto type : {BrokerType::dxtrade, BrokerType::ibkr}) {
        CountingConnect counts;
        // The connector always fails, so the test sees only the dispatch and the single send.
        Connector connect = [&](const Config& c) -> ConnectResult {
            (c.broker.broker_type == BrokerType::ibkr ? counts.ib : counts.dx)++;
            return unexpected(BrokerError::config("x"));
        };
        auto [tx, rx] = make_channel<ConnectResult>();
        Config config;
        config.broker.broker_type = type;
        // thread_connect_starter wraps the connector into a starter that runs it and sends its
        // result. The first recv waits for that result; the second finds the channel closed.
        thread_connect_starter(connect)(std::move(tx), config);
        auto result = rx.recv();
        ASSERT_TRUE(result);
        EXPECT_FALSE(result->has_value());
        EXPECT_FALSE(rx.recv()) << "exactly one result";
        EXPECT_EQ(counts.ib, type == BrokerType::ibkr ? 1 : 0);
        EXPECT_EQ(counts.dx, type == BrokerType::dxtrade ? 1 : 0);
    }
}

// A connect that throws (out of memory, a thread of the back-end that cannot
// start, anything at all) ends its attempt as a dead thread, not the program.
TEST(ConnectionThread, ConnectThatThrowsShowsConnectionThreadDied) {
    // Each connector throws a different kind of value, an int included, so the starter must end
    // the attempt on any throw.
    const std::vector<std::pair<const char*, Connector>> throwers = {
        {"bad_alloc", [](const Config&) -> ConnectResult { throw std::bad_alloc(); }},
        {"system_error",
         [](const Config&) -> ConnectResult {
             throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
         }},
        {"not a std::exception", [](const Config&) -> ConnectResult { throw 42; }},
    };
    for (const auto& [name, connect] : throwers) {
        Harness h;
        // The real thread starter replaces the Harness's, so the pending sender is never filled.
        h.app.start_connect = thread_connect_starter(connect);
        h.begin_connect();
        // Turns are polled until the attempt ends, giving up after 60 s so a hung thread fails the
        // test instead of stalling it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (h.app.connecting && std::chrono::steady_clock::now() < deadline) {
            update_turn(h.app);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(h.app.status, "Connection thread died") << name;
        EXPECT_FALSE(h.app.connecting) << name;
        EXPECT_FALSE(h.app.broker) << name;
    }
}

// The form shows client_id as text, keeps the broker type and allow_live, starts focused on the
// broker field, and takes the username and password from the credential store.
TEST(Forms, ConfigFormFromConfig) {
    Config config;
    config.broker.broker_type = BrokerType::ibkr;
    config.broker.base_url = "https://x";
    config.broker.client_id = -5;
    config.account.allow_live = true;
    MemoryCredentialStore empty;
    // With an empty store, the username comes out empty.
    ConfigForm form = config_form_from_config(config, empty);
    EXPECT_EQ(form.client_id, "-5");
    EXPECT_EQ(form.gateway, "");
    EXPECT_EQ(form.account, "");
    EXPECT_EQ(form.username, "");
    EXPECT_EQ(form.error, "");
    EXPECT_EQ(form.focus, ConfigField::Broker);
    EXPECT_EQ(form.broker, BrokerType::ibkr);
    EXPECT_TRUE(form.allow_live);

    MemoryCredentialStore stored;
    // Saved credentials fill both the username and the password of the next form.
    ASSERT_TRUE(save_credentials(stored, "alice", "s3cret"));
    form = config_form_from_config(config, stored);
    EXPECT_EQ(form.username, "alice");
    EXPECT_EQ(form.password, "s3cret");
}

}  // namespace
}  // namespace velquor
