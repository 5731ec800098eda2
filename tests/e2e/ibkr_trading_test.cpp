// The real program trading through the stand-in TWS gateway, in a real terminal.

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <sys/mount.h>

#include <gtest/gtest.h>

#include "fakes/tws_gateway.hpp"
#include "fakes/tws_trading.hpp"
#include "journal_rows.hpp"
#include "program.hpp"
#include "velquor/ibkr/ibkr_timings.hpp"
#include "velquor/utf8.hpp"

namespace velquor::e2e {
namespace {

// The program with an ibkr configuration; its standard error goes to a file
// so the screen stays readable.
struct IbkrProgram : ProgramInTmux {
    explicit IbkrProgram(const std::string& gateway_address, const std::string& more_config = "",
                         ProgramOptions options = {}) {
        options.stderr_to_file = true;
        start("[broker]\nbroker_type = \"ibkr\"\nbase_url = \"\"\ngateway_address = \"" + gateway_address +
                  "\"\nclient_id = 11\n" + more_config,
              options);
    }

    // Presses "c" on the start screen and waits for the connect.
    ::testing::AssertionResult connect() {
        if (!tmux->wait_for("DISCONNECTED")) return ::testing::AssertionFailure() << tmux->capture();
        tmux->send_keys({"c"});
        if (!tmux->wait_for("Connected to ibkr"))
            return ::testing::AssertionFailure() << tmux->capture() << stderr_text();
        return ::testing::AssertionSuccess();
    }

    // Presses "q" and waits for the program to end with status 0.
    ::testing::AssertionResult quits_cleanly() {
        tmux->send_keys({"q"});
        const auto status = tmux->wait_for_exit();
        if (!status) return ::testing::AssertionFailure() << "still running\n" << tmux->capture();
        if (*status != 0) return ::testing::AssertionFailure() << "exit status " << *status << "\n" << tmux->capture();
        return ::testing::AssertionSuccess();
    }
};

// The order ids of every cancel request the gateway received.
std::vector<std::string> cancelled_ids(fake::TwsGateway& gw) {
    std::vector<std::string> ids;
    for (const auto& req : gw.requests(4)) ids.push_back(req.size() > 2 ? req[2] : "?");
    return ids;
}

// After "x" on an order whose cancel went out `sent` times: true once the
// screen shows `refusal`, false once the gateway has another cancel,
// whichever comes first; nothing when neither comes.
std::optional<bool> refused_or_sent_again(const TmuxSession& t, fake::TwsGateway& gw, const std::string& refusal,
                                          std::size_t sent) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < give_up) {
        if (cancelled_ids(gw).size() > sent) return false;
        if (t.capture().find(refusal) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::nullopt;
}

// Open orders of IBM with the ids from `first` on, each with a perm id of
// its own.
std::vector<fake::Fields> working_ibm_orders(const fake::TwsGateway& gw, int first, std::size_t count) {
    std::vector<fake::Fields> orders;
    for (std::size_t i = 0; i < count; ++i) {
        fake::FakeOpenOrder o;
        o.order_id = first + static_cast<int>(i);
        o.perm_id = std::to_string(700000 + o.order_id);
        o.symbol = "IBM";
        orders.push_back(fake::open_order(gw.server_version(), o));
    }
    return orders;
}

TEST(IbkrTrading, ConnectTradeLoseTheGatewayAndQuit) {
    fake::TwsGateway gw;
    fake::TwsTrading book(gw);
    book.add_holding({"DU111", 265598, "AAPL", 100, 150});
    fake::FakeOpenOrder working;
    working.order_id = 5;
    working.symbol = "MSFT";
    working.limit_price = "300.5";
    working.quantity = "10";
    book.add_working(working);
    book.set_summary({{"DU111", "NetLiquidation", "100000", "USD"}});

    IbkrProgram p(gw.address());
    auto& t = *p.tmux;
    ASSERT_TRUE(t.wait_for("DISCONNECTED")) << t.capture();

    // Connect: the paper account, its position and its working order.
    t.send_keys({"c"});
    ASSERT_TRUE(t.wait_for("Connected to ibkr")) << t.capture() << p.stderr_text();
    EXPECT_TRUE(t.wait_for("DU111  PAPER")) << t.capture();
    EXPECT_TRUE(t.wait_for("AAPL")) << t.capture();
    EXPECT_TRUE(t.wait_for("MSFT")) << t.capture();
    EXPECT_TRUE(t.wait_for("WORKING")) << t.capture();

    // An order typed in the form fills.
    t.send_keys({"j"});  // the AAPL position: the form takes its symbol
    t.send_keys({"b"});
    ASSERT_TRUE(t.wait_for("AAPL")) << t.capture();
    t.send_keys({"5", "Tab", "1", "5", "1", "Enter"});
    EXPECT_TRUE(t.wait_for("Sent: Order 6 submitted")) << t.capture();  // ids above the working order's
    t.send_keys({"Escape"});
    EXPECT_TRUE(t.wait_for("FILLED")) << t.capture();

    // An order for a symbol TWS does not know shows as refused.
    t.send_keys({"b"});
    t.send_keys({"BTab", "BSpace", "BSpace", "BSpace", "BSpace", "n", "o", "p", "e", "Tab", "1", "Tab", "2", "Enter"});
    EXPECT_TRUE(t.wait_for("Sent: Order 7 submitted")) << t.capture();
    t.send_keys({"Escape"});
    EXPECT_TRUE(t.wait_for("REJECTED")) << t.capture();
    EXPECT_TRUE(t.wait_for("NOPE")) << t.capture();

    // TWS gives this back-end no quotes and closes no position: the hotkeys
    // and "x" point at the order form, and no position row offers "x:close".
    t.send_keys({"!"});
    EXPECT_TRUE(t.wait_for("IBKR sends no quotes here; use the order form (b/s)")) << t.capture();
    t.send_keys({"X"});
    EXPECT_TRUE(t.wait_for("Closing a position is not available with IBKR — use the order form (b/s)")) << t.capture();
    t.send_keys({"r"});
    EXPECT_TRUE(t.wait_for("Refreshed")) << t.capture();
    // Ctrl+D is not "d": the session stays, and "x" still answers for it.
    t.send_keys({"C-d", "x"});
    EXPECT_TRUE(t.wait_for("Closing a position is not available with IBKR")) << t.capture();
    EXPECT_EQ(t.capture().find("DISCONNECTED"), std::string::npos) << t.capture();
    EXPECT_EQ(t.capture().find("x:close"), std::string::npos) << t.capture();

    // Every order update that reached the screen is in the journal.
    const auto journal = p.journal();
    bool journalled = false;
    for (int i = 0; i < 200 && !journalled; ++i) {
        auto rows = journal_rows(journal);
        journalled = has_row(rows, "AAPL|FILLED|DU111") && has_row(rows, "NOPE|REJECTED|DU111") &&
                     has_row(rows, "MSFT|WORKING|DU111");
        if (!journalled) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(journalled) << ::testing::PrintToString(journal_rows(journal));

    // The gateway goes away: the screen says so instead of showing stale
    // figures under " CONNECTED ", and "d" still disconnects.
    gw.stop();
    EXPECT_TRUE(t.wait_for("CONNECTION LOST", std::chrono::seconds(30))) << t.capture();
    EXPECT_TRUE(t.wait_for("Connection lost — press d, then c to reconnect")) << t.capture();
    t.send_keys({"d"});
    EXPECT_TRUE(t.wait_for("DISCONNECTED")) << t.capture();

    t.send_keys({"C-c"});  // quits like "q"
    auto status = t.wait_for_exit();
    ASSERT_TRUE(status) << t.capture();
    EXPECT_EQ(*status, 0);
    const std::string err = p.stderr_text();
    EXPECT_NE(err.find("[ibkr] connecting to " + gw.address() + " with client_id=11"), std::string::npos) << err;
    EXPECT_NE(err.find("[ibkr] connected successfully (server_version=176)"), std::string::npos) << err;
}

TEST(IbkrTrading, AStoppedGatewayShowsConnectionLost) {
    // The gateway process stops (as under SIGSTOP): its socket stays open and
    // says nothing. The program's own timings apply: its question for the
    // time goes unanswered about 25 s after the last message.
    fake::TwsGateway gw;
    fake::TwsTrading book(gw);
    book.add_holding({"DU111", 265598, "AAPL", 100, 150});
    IbkrProgram p(gw.address(), "", {.width = 80, .height = 24});
    auto& t = *p.tmux;
    ASSERT_TRUE(p.connect());
    EXPECT_TRUE(t.wait_for("AAPL")) << t.capture();

    gw.freeze();
    EXPECT_TRUE(t.wait_for("CONNECTION LOST", std::chrono::seconds(45))) << t.capture();
    t.send_keys({"d"});
    EXPECT_TRUE(t.wait_for("DISCONNECTED")) << t.capture();
    EXPECT_TRUE(p.quits_cleanly());
}

TEST(IbkrTrading, TextsFromTheGatewayReachTheJournalAsValidUtf8) {
    // A working order whose symbol, and a refusal whose reason, hold bytes
    // that are no UTF-8: the journal keeps U+FFFD in their place.
    const std::string fffd = "\xEF\xBF\xBD";
    fake::TwsGateway gw;
    fake::TwsTrading book(gw);
    book.add_holding({"DU111", 265598, "AAPL", 100, 150});
    fake::FakeOpenOrder working;
    working.order_id = 5;
    working.symbol = "AB\xFF" "C";
    book.add_working(working);
    book.set_summary({{"DU111", "NetLiquidation", "100000", "USD"}});
    const int sv = gw.server_version();
    gw.on(3, [sv](const fake::Fields& request) {
        const auto placed = fake::read_place_order(request, sv);
        return std::vector<fake::Fields>{
            fake::error_message(sv, placed.order_id, 201, "Order rejected - reason:\xC3(too large\xE2\x82")};
    });

    IbkrProgram p(gw.address());
    auto& t = *p.tmux;
    ASSERT_TRUE(p.connect());
    EXPECT_TRUE(t.wait_for("AB\xEF\xBF\xBD" "C")) << t.capture();

    t.send_keys({"j", "b"});  // the AAPL position: the form takes its symbol
    t.send_keys({"1", "Tab", "1", "5", "0", "Enter"});
    EXPECT_TRUE(t.wait_for("Sent: Order 6 submitted")) << t.capture();
    t.send_keys({"Escape"});
    EXPECT_TRUE(t.wait_for("REJECTED")) << t.capture();

    const auto journal = p.journal();
    std::vector<std::vector<std::string>> rows;
    auto row_of = [&](const std::string& status) -> const std::vector<std::string>* {
        for (const auto& row : rows)
            if (row[1] == status) return &row;
        return nullptr;
    };
    for (int i = 0; i < 200 && !(row_of("REJECTED") && row_of("WORKING")); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        rows = journal_select(journal, "instrument, status, raw_json");
    }
    ASSERT_TRUE(row_of("REJECTED") && row_of("WORKING")) << ::testing::PrintToString(rows);
    for (const auto& row : rows)
        for (const auto& text : row) EXPECT_TRUE(is_valid_utf8(text)) << ::testing::PrintToString(text);
    EXPECT_EQ((*row_of("WORKING"))[0], "AB" + fffd + "C");
    EXPECT_NE((*row_of("WORKING"))[2].find("\"instrument\":\"AB" + fffd + "C\""), std::string::npos);
    EXPECT_NE((*row_of("REJECTED"))[2].find("\"rejectReason\":\"Order rejected - reason:" + fffd + "(too large" + fffd +
                                            "\""),
              std::string::npos)
        << (*row_of("REJECTED"))[2];

    EXPECT_TRUE(p.quits_cleanly());
}

// A small file system of its own under the program's journal folder, filled
// to the last byte on demand. Mounting needs root.
class JournalDisk {
public:
    explicit JournalDisk(std::filesystem::path folder) : folder_(std::move(folder)) {
        std::filesystem::create_directories(folder_);
        mounted_ = ::mount("tmpfs", folder_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=2m,mode=0700") == 0;
    }
    ~JournalDisk() {
        if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    void fill() const {
        std::ofstream filler(folder_ / "filler", std::ios::binary);
        const std::string block(4096, 'f');
        while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) && filler.flush()) {
        }
    }
    void free_space() const { std::filesystem::remove(folder_ / "filler"); }

private:
    std::filesystem::path folder_;
    bool mounted_ = false;
};

// `count` order updates, one message each, as TWS pushes them: each is one
// journal batch of one row.
void push_order_updates(fake::TwsGateway& gw, int first_id, int count) {
    for (int i = 0; i < count; ++i) {
        fake::FakeOpenOrder o;
        o.order_id = first_id + i;
        o.perm_id = std::to_string(700000 + first_id + i);
        o.symbol = "IBM";
        ASSERT_TRUE(gw.send(fake::open_order(gw.server_version(), o)));
    }
}

// The total of "Order journal: 1,234 updates not saved — …" (or "saving
// again — 1,234 updates were not saved") in `text`; none when absent.
std::optional<long> unsaved_total(const std::string& text) {
    const auto at = text.find("Order journal: ");
    if (at == std::string::npos) return std::nullopt;
    std::size_t i = at + std::string("Order journal: ").size();
    if (text.compare(i, 17, "saving again — ") == 0) i += 17;  // the dash is 3 bytes
    std::string digits;
    for (; i < text.size() && (std::isdigit(static_cast<unsigned char>(text[i])) || text[i] == ','); ++i)
        if (text[i] != ',') digits += text[i];
    if (digits.empty() || text.compare(i, 7, " update") != 0) return std::nullopt;
    return std::stol(digits);
}

// The status line's total once it accounts, with the rows the journal holds,
// for every one of `updates`: a stall of the writer on a loaded machine can
// hold the count still for seconds before it is done.
std::optional<long> total_of_every_update(TmuxSession& t, const std::filesystem::path& journal, long updates) {
    for (int i = 0; i < 240; ++i) {
        const auto shown = unsaved_total(t.capture());
        if (shown && *shown + static_cast<long>(journal_rows(journal).size()) == updates) return shown;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    return std::nullopt;
}

// The journal cannot write: the status line keeps the total of the updates
// not saved, in the trader's 80 columns, while trading goes on; quitting says
// it once more on standard error.
TEST(IbkrTrading, AJournalThatCannotWriteCountsEveryUpdateOnTheStatusLine) {
    {
        // A folder where the database should be: the writer cannot set up,
        // and every update after that is counted.
        fake::TwsGateway gw;
        fake::TwsTrading book(gw);
        book.add_holding({"DU111", 265598, "AAPL", 100, 150});
        IbkrProgram p(gw.address(), "", {.width = 80, .height = 24});
        std::filesystem::create_directories(p.journal());
        auto& t = *p.tmux;
        // The writer's word may replace "Connected to ibkr" before a capture
        // sees it: wait for the word itself.
        ASSERT_TRUE(t.wait_for("DISCONNECTED")) << t.capture();
        t.send_keys({"c"});
        EXPECT_TRUE(t.wait_for("Order journal: updates not saved — unable to open database file")) << t.capture();
        EXPECT_TRUE(t.wait_for("AAPL")) << t.capture();
        ASSERT_NO_FATAL_FAILURE(push_order_updates(gw, 100, 300));
        const std::string said = "Order journal: 300 updates not saved — unable to open database file";
        EXPECT_TRUE(t.wait_for(said)) << t.capture();
        // "d" says the total in the place of "Disconnected".
        t.send_keys({"d"});
        EXPECT_TRUE(t.wait_for("DISCONNECTED")) << t.capture();
        EXPECT_NE(t.capture().find(said), std::string::npos) << t.capture();
        EXPECT_EQ(t.capture().find("Disconnected"), std::string::npos) << t.capture();
        EXPECT_TRUE(p.quits_cleanly());
        // The journal's last line carries the total; a back-end thread may
        // still log its own ending after it.
        const std::string log = p.stderr_text();
        const auto last = log.rfind("[journal] ");
        ASSERT_NE(last, std::string::npos) << log;
        EXPECT_EQ(log.substr(last, log.find('\n', last) - last), "[journal] " + said) << log;
    }
    // A full disk under a journal that was writing.
    fake::TwsGateway gw;
    fake::TwsTrading book(gw);
    book.add_holding({"DU111", 265598, "AAPL", 100, 150});
    fake::FakeOpenOrder working;
    working.order_id = 5;
    working.symbol = "MSFT";
    book.add_working(working);
    IbkrProgram p(gw.address(), "", {.width = 80, .height = 24});
    JournalDisk disk(p.journal().parent_path());
    if (!disk.mounted()) GTEST_SKIP() << "mounting a small file system needs root";
    auto& t = *p.tmux;
    ASSERT_TRUE(p.connect());
    // The connect's own updates are in, and no more come.
    std::size_t before = 0;
    for (int i = 0; i < 400; ++i) {
        const auto rows = journal_rows(p.journal());
        if (has_row(rows, "MSFT|WORKING|DU111") && rows.size() == before) break;
        before = rows.size();
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    ASSERT_TRUE(has_row(journal_rows(p.journal()), "MSFT|WORKING|DU111")) << ::testing::PrintToString(journal_rows(p.journal()));
    disk.fill();
    constexpr int kPushed = 2000;
    ASSERT_NO_FATAL_FAILURE(push_order_updates(gw, 100, kPushed));
    EXPECT_TRUE(t.wait_for("not saved — database or disk is full")) << t.capture();
    const auto shown = total_of_every_update(t, p.journal(), static_cast<long>(before) + kPushed);
    ASSERT_TRUE(shown) << t.capture() << journal_rows(p.journal()).size() << " rows";
    EXPECT_TRUE(p.quits_cleanly());

    // Every update is in the journal or in the count, once.
    disk.free_space();
    const long kept = static_cast<long>(journal_rows(p.journal()).size());
    EXPECT_EQ(kept + *shown, static_cast<long>(before) + kPushed) << kept << " kept, " << *shown << " told";
    const std::string log = p.stderr_text();
    const auto closing = log.rfind("[journal] Order journal: ");
    ASSERT_NE(closing, std::string::npos) << log;
    EXPECT_EQ(unsaved_total(log.substr(closing)), shown) << log.substr(closing);
    EXPECT_NE(log.find(" not saved — database or disk is full\n", closing), std::string::npos) << log;
}

// "q" while the screen is still taking in a burst TWS sent in one write:
// every order of it is journalled, shown or not.
TEST(IbkrTrading, QuitInTheMiddleOfABurstJournalsEveryOrderOfIt) {
    fake::TwsGateway gw;
    fake::TwsTrading book(gw);
    book.add_holding({"DU111", 265598, "AAPL", 100, 150});
    IbkrProgram p(gw.address());
    auto& t = *p.tmux;
    ASSERT_TRUE(p.connect());
    ASSERT_TRUE(t.wait_for("AAPL")) << t.capture();

    constexpr std::size_t kBurst = 3000;
    ASSERT_TRUE(gw.send_burst(working_ibm_orders(gw, 100, kBurst)));
    ASSERT_TRUE(gw.wait_delivered());  // all of it read off the socket, or there to be read
    EXPECT_TRUE(p.quits_cleanly());

    const auto rows = journal_rows(p.journal());
    EXPECT_EQ(std::count(rows.begin(), rows.end(), "IBM|WORKING|DU111"), static_cast<std::ptrdiff_t>(kBurst));
    EXPECT_EQ(p.stderr_text().find("[journal]"), std::string::npos) << p.stderr_text();
}

// "q" while the position poller waits on a positions list TWS never
// finishes and TWS streams orders, 60,000 over 6 s: the program closes the
// link at once, though the poller still holds the client, and journals
// every order it read: at least every one whose bytes had reached its
// socket. On a quiet machine that is all but the chunk on its way; a loaded
// one may have more in flight, which the program never got.
TEST(IbkrTrading, QuitWhileAListIsUnansweredJournalsEveryOrderItRead) {
    fake::TwsGateway gw;
    fake::TwsTrading book(gw);
    book.add_holding({"DU111", 265598, "AAPL", 100, 150});
    IbkrProgram p(gw.address());
    auto& t = *p.tmux;
    ASSERT_TRUE(p.connect());
    ASSERT_TRUE(t.wait_for("AAPL")) << t.capture();
    gw.on(61, [](const fake::Fields&) { return std::vector<fake::Fields>{}; });
    ASSERT_FALSE(gw.wait_request(61, 2, std::chrono::seconds(30)).empty());  // the poller's first
    // The list times out the program's own time after its request, which
    // came before this: a q that waited it out ends no sooner than that,
    // less the little the gateway took to show the request.
    const auto list_deadline = std::chrono::steady_clock::now() + IbkrTimings{}.list_timeout;
    constexpr auto kShownLate = std::chrono::seconds(2);
    constexpr auto kRoomToQuit = std::chrono::seconds(5);  // closing and saving the journal, on a loaded machine

    constexpr int kStream = 60000, kChunk = 100;
    std::atomic<int> sent{0}, reached{0};
    std::thread stream([&] {
        for (int from = 0; from < kStream; from += kChunk) {
            if (!gw.send_burst(working_ibm_orders(gw, 1000 + from, kChunk))) return;  // the program closed the link
            sent += kChunk;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (gw.delivered_now()) reached = sent.load();
        }
    });
    while (sent < 5000) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const int before_q = sent;
    const bool delivered = gw.wait_delivered();
    const auto pressed = std::chrono::steady_clock::now();
    const bool quit = p.quits_cleanly();
    const auto ended = std::chrono::steady_clock::now();
    stream.join();
    ASSERT_TRUE(delivered);
    ASSERT_TRUE(quit);
    // Only a q pressed with room to quit before the list's time-out can
    // tell; a loaded machine that got there later proves nothing either way.
    if (pressed < list_deadline - kShownLate - kRoomToQuit) {
        EXPECT_LT(ended, list_deadline - kShownLate)
            << "q waited for the poller's list: it ended "
            << std::chrono::duration_cast<std::chrono::milliseconds>(ended - pressed).count() << " ms after the key";
    }

    std::vector<int> ids;
    for (const auto& row : journal_select(p.journal(), "order_id, instrument"))
        if (row[1] == "IBM") ids.push_back(std::stoi(row[0]));
    ASSERT_GE(ids.size(), static_cast<std::size_t>(before_q)) << "an order that had reached the program is missing";
    for (std::size_t i = 0; i < ids.size(); ++i) ASSERT_EQ(ids[i], 1000 + static_cast<int>(i)) << "a gap at " << i;
    EXPECT_GE(static_cast<int>(ids.size()), reached.load()) << sent << " sent";
    EXPECT_EQ(p.stderr_text().find("[journal]"), std::string::npos) << p.stderr_text();
}

// "q" while a connect has finished but the screen has not taken it in yet
// (with a refresh_ms of an hour, only a key brings the next turn, however
// slow the machine): the key takes the connect in first, so every order it
// read is journalled. The debug log tells whether the connect had finished
// when "q" came; on a loaded machine it may not have, and the round is tried
// again with a fresh program.
TEST(IbkrTrading, QuitBeforeAFinishedConnectShowsJournalsWhatItRead) {
    constexpr std::size_t kBurst = 3000;
    bool tried = false;
    for (int round = 0; round < 3 && !tried; ++round) {
        fake::TwsGateway gw;
        fake::TwsTrading book(gw);
        book.add_holding({"DU111", 265598, "AAPL", 100, 150});
        testing::TempDir logs;
        const auto debug_log = logs.path() / "debug.log";
        IbkrProgram p(gw.address(), "\n[tui]\nrefresh_ms = 3600000\ndebug_log = \"" + debug_log.string() + "\"\n");
        auto& t = *p.tmux;
        ASSERT_TRUE(t.wait_for("DISCONNECTED")) << t.capture();
        t.send_keys({"c"});
        // The P&L stream is the connect's last request.
        ASSERT_FALSE(gw.wait_request(92, 1, std::chrono::seconds(60)).empty()) << t.capture() << p.stderr_text();
        ASSERT_TRUE(gw.send_burst(working_ibm_orders(gw, 100, kBurst)));
        ASSERT_TRUE(gw.wait_delivered());
        ASSERT_TRUE(t.wait_for("Connecting to IBKR…")) << t.capture();
        EXPECT_TRUE(p.quits_cleanly());

        const std::string log = file_text(debug_log);
        const auto connected = log.find("connected to ibkr");
        tried = connected != std::string::npos && connected < log.find("disconnecting");
        if (!tried) continue;
        const auto rows = journal_rows(p.journal());
        EXPECT_EQ(std::count(rows.begin(), rows.end(), "IBM|WORKING|DU111"), static_cast<std::ptrdiff_t>(kBurst));
        EXPECT_EQ(p.stderr_text().find("[journal]"), std::string::npos) << p.stderr_text();
    }
    EXPECT_TRUE(tried) << "q took in no finished connect in 3 rounds";
}

// Switching accounts in the popup: the old account's working order leaves
// the screen at once and never comes back, "x" has nothing to cancel, and
// the status says the switch once it shows. A refresh pressed in the same
// burst as a switch files no order under an account it does not belong to.
TEST(IbkrTrading, AccountSwitchShowsOnlyTheNewAccount) {
    fake::TwsGateway gw({.accounts = "DU111111,DU333333"});
    fake::TwsTrading book(gw);
    fake::FakeOpenOrder working;
    working.order_id = 7;
    working.symbol = "AAPL";
    working.account = "DU111111";
    book.add_working(working);
    fake::FakeOpenOrder other;
    other.order_id = 6;
    other.symbol = "MSFT";
    other.account = "DU333333";
    book.add_working(other);

    IbkrProgram p(gw.address(), "\n[account]\nid = \"DU111111\"\n");
    auto& t = *p.tmux;
    ASSERT_TRUE(p.connect());
    ASSERT_TRUE(t.wait_for("AAPL")) << t.capture();

    t.send_keys({"a"});
    ASSERT_TRUE(t.wait_for("DU333333")) << t.capture();
    t.send_keys({"j", "Enter"});
    // "Switching to DU333333", or already "Switched to DU333333".
    ASSERT_TRUE(t.wait_for("to DU333333")) << t.capture();
    // Frames while the back-end's confirmation is on its way and after it.
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(t.capture().find("AAPL"), std::string::npos) << t.capture();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(t.wait_for("DU333333  PAPER")) << t.capture();
    EXPECT_TRUE(t.wait_for("Switched to DU333333")) << t.capture();
    EXPECT_EQ(t.capture().find("AAPL"), std::string::npos) << t.capture();

    t.send_keys({"Tab", "x"});
    EXPECT_TRUE(t.wait_for("No order selected")) << t.capture();
    EXPECT_TRUE(cancelled_ids(gw).empty()) << ::testing::PrintToString(cancelled_ids(gw));

    // Back to DU111111 with "r" in the same burst, then a refresh once it shows.
    t.send_keys({"Tab", "a"});
    ASSERT_TRUE(t.wait_for("DU111111")) << t.capture();
    t.send_keys({"k", "Enter", "r"});
    ASSERT_TRUE(t.wait_for("DU111111  PAPER")) << t.capture();
    t.send_keys({"r"});
    EXPECT_TRUE(t.wait_for("Refreshed")) << t.capture();
    EXPECT_TRUE(t.wait_for("AAPL")) << t.capture();

    t.send_keys({"q"});
    EXPECT_TRUE(t.wait_for_exit()) << t.capture();
    // Written in full before the program ended.
    std::size_t aapl = 0;
    for (const auto& row : journal_rows(p.journal())) {
        if (row.starts_with("AAPL|")) {
            ++aapl;
            EXPECT_TRUE(row.ends_with("|DU111111")) << row;
        } else if (row.starts_with("MSFT|")) {
            EXPECT_TRUE(row.ends_with("|DU333333")) << row;
        }
    }
    EXPECT_GE(aapl, 2u) << "the connect's and the refresh's";
}

// "x" on TSLA, then a new order lands above it in the list: the highlight
// stays on TSLA, so the second "x" meets the cancelled TSLA and MSFT, now
// on TSLA's old row, is never cancelled. On the smallest usual console.
TEST(IbkrTrading, SecondCancelStaysOnTheSameOrder) {
    fake::TwsGateway gw({.next_valid_id = 100});
    fake::TwsTrading book(gw);
    book.set_known_symbols({"MSFT", "TSLA"});
    book.set_fill_orders(false);
    for (auto [id, symbol] : {std::pair{20, "MSFT"}, std::pair{30, "TSLA"}}) {
        fake::FakeOpenOrder o;
        o.order_id = id;
        o.symbol = symbol;
        o.perm_id = std::to_string(900 + id);
        book.add_working(o);
    }

    IbkrProgram p(gw.address(), "", {.width = 80, .height = 24});
    auto& t = *p.tmux;
    ASSERT_TRUE(p.connect());
    ASSERT_TRUE(t.wait_for("TSLA")) << t.capture();
    ASSERT_TRUE(t.wait_for("MSFT")) << t.capture();

    t.send_keys({"Tab", "j"});  // rows in key order: MSFT (20), TSLA (30)
    ASSERT_TRUE(t.wait_for("  TSLA  no quote")) << t.capture();
    t.send_keys({"x"});
    EXPECT_TRUE(t.wait_for("Cancelling 30")) << t.capture();
    EXPECT_TRUE(t.wait_for("CANCELLED")) << t.capture();

    // A new order (id 100 sorts first) pushes MSFT onto TSLA's old row.
    t.send_keys({"b"});
    t.send_keys({"5", "Tab", "1", "5", "1", "Enter"});
    EXPECT_TRUE(t.wait_for("Sent: Order 100 submitted")) << t.capture();
    t.send_keys({"Escape"});
    ASSERT_TRUE(t.wait_for("Orders (3)")) << t.capture();
    EXPECT_TRUE(t.wait_for("  TSLA  no quote")) << t.capture();

    t.send_keys({"x"});
    EXPECT_TRUE(t.wait_for("Order already CANCELLED")) << t.capture();
    EXPECT_EQ(cancelled_ids(gw), std::vector<std::string>{"30"});

    t.send_keys({"q"});
    EXPECT_TRUE(t.wait_for_exit()) << t.capture();
}

// A gateway that answers a cancel with PendingCancel and then nothing, or
// with PendingCancel and at once an order status the program cannot read:
// the call gives up, after its wait or at once, and the row shows
// PendingCancel. That says the cancel is under way, not how it ended, so
// however late it reaches the screen it does not free the row: later "x"
// presses send no second cancelOrder and say why.
TEST(IbkrTrading, ACancelLeftPendingTakesNoSecondCancel) {
    struct Case {
        const char* name;
        bool then_unreadable;
        std::chrono::seconds answered_within;
    };
    const Case cases[] = {
        {"PendingCancel, then nothing", false, std::chrono::seconds(30)},  // the call's own wait runs out
        {"PendingCancel, then an unreadable status", true, std::chrono::seconds(8)},  // before that wait's 10 s
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake::TwsGateway gw({.next_valid_id = 100});
        fake::TwsTrading book(gw);
        fake::FakeOpenOrder o;
        o.order_id = 7;
        o.symbol = "MSFT";
        o.perm_id = "907";
        book.add_working(o);
        const int sv = gw.server_version();
        gw.on(4, [sv, o, then_unreadable = c.then_unreadable](const fake::Fields&) mutable {
            o.status = "PendingCancel";
            std::vector<fake::Fields> replies{
                fake::open_order(sv, o), fake::order_status(sv, 7, "PendingCancel", "0", o.quantity, "0", o.perm_id)};
            if (then_unreadable)  // a filled quantity that is no number
                replies.push_back(fake::order_status(sv, 7, "PendingCancel", "x", o.quantity, "0", o.perm_id));
            return replies;
        });

        IbkrProgram p(gw.address(), "", {.width = 80, .height = 24});
        auto& t = *p.tmux;
        ASSERT_TRUE(p.connect());
        ASSERT_TRUE(t.wait_for("WORKING")) << t.capture();
        t.send_keys({"Tab"});
        const auto pressed = std::chrono::steady_clock::now();
        t.send_keys({"x"});
        ASSERT_TRUE(t.wait_for("Cancel 7: no readable answer", c.answered_within)) << t.capture();
        EXPECT_TRUE(t.wait_for("PendingC")) << t.capture();  // cut to its column

        // The row is held for the program's 10 s from the answer, which came
        // no sooner than the press, or than the cancel's own 10 s wait after
        // it. A key a loaded machine takes in later may send the cancel
        // again, as it should then.
        const auto held_until = pressed + std::chrono::seconds(c.then_unreadable ? 10 : 20);
        for (int press = 0; press < 2; ++press) {
            t.send_keys({"c"});  // another status first, so the key shows its own
            ASSERT_TRUE(t.wait_for("Already connected — press d to disconnect")) << t.capture();
            t.send_keys({"x"});
            const auto refused = refused_or_sent_again(t, gw, "Cancel of 7 sent — waiting for the server", 1);
            ASSERT_TRUE(refused) << t.capture();
            if (!*refused) {
                EXPECT_GE(std::chrono::steady_clock::now(), held_until) << "sent again while the row was held";
                break;
            }
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
        if (std::chrono::steady_clock::now() < held_until) {
            EXPECT_EQ(cancelled_ids(gw), std::vector<std::string>{"7"});
        }

        EXPECT_TRUE(p.quits_cleanly());
    }
}

}  // namespace
}  // namespace velquor::e2e
