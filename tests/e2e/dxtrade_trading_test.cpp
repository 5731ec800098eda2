// The real program trading through the stand-in DXtrade server, in a real
// terminal, with its credentials in a private keyring.

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <cstdint>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "dx_program.hpp"
#include "fakes/dxtrade_trading.hpp"
#include "journal_rows.hpp"

namespace velquor::e2e {
namespace {

using namespace std::chrono_literals;

TEST(DxTradeTrading, ConnectTradeLoseTheStreamAndQuit) {
    fake::DxTradingStandIn server({kUser, kPassword});
    DxProgram p(server.base_url());
    auto& t = *p.tmux;
    // Connect: the paper account, its position, its working order, live quotes.
    ASSERT_TRUE(p.connect());
    EXPECT_TRUE(t.wait_for("D1  PAPER")) << t.capture();
    EXPECT_TRUE(t.wait_for("AAPL")) << t.capture();
    EXPECT_TRUE(t.wait_for("MSFT")) << t.capture();
    EXPECT_TRUE(t.wait_for("WORKING")) << t.capture();
    EXPECT_TRUE(t.wait_for("Orders (1)")) << t.capture();

    // The limit-buy hotkey on the AAPL position takes the pushed ask.
    t.send_keys({"j"});
    t.send_keys({"!"});
    EXPECT_TRUE(t.wait_for("Buy AAPL ×1 @ 101.")) << t.capture();
    EXPECT_TRUE(t.wait_for("Orders (2)")) << t.capture();
    const auto placed = server.server().requests("/api/orders/single");
    ASSERT_EQ(placed.size(), 1u);
    EXPECT_NE(placed[0].body.find(R"("orderSide":"BUY")"), std::string::npos) << placed[0].body;
    EXPECT_NE(placed[0].body.find(R"("accountId":"D1")"), std::string::npos) << placed[0].body;
    // The connect stored the default stock route over the push channel.
    const auto sent = server.client_messages();
    EXPECT_TRUE(std::find(sent.begin(), sent.end(),
                          R"({"body":{"settings":{"DEFAULT_ORDER_ROUTE_D1 STOCK":"SMART"}},"type":"SAVE_USER_SETTINGS"})") !=
                sent.end())
        << ::testing::PrintToString(sent);

    // Every order update that reached the screen is in the journal.
    bool journalled = false;
    for (int i = 0; i < 400 && !journalled; ++i) {
        auto rows = journal_rows(p.journal());
        journalled = has_row(rows, "MSFT|WORKING|D1") && has_row(rows, "AAPL|WORKING|D1");
        if (!journalled) std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(journalled) << ::testing::PrintToString(journal_rows(p.journal()));

    // DXtrade fetches nothing on refresh: what the pushes brought stays.
    t.send_keys({"r"});
    EXPECT_TRUE(t.wait_for("Refreshed")) << t.capture();
    EXPECT_TRUE(t.wait_for("Positions (1)")) << t.capture();
    EXPECT_TRUE(t.wait_for("Orders (2)")) << t.capture();

    // The form sends the price as typed: the emptied field takes 150 while
    // the ask keeps ticking, and no quote creeps back in.
    t.send_keys({"b", "1", "Tab"});
    t.send_keys(std::vector<std::string>(8, "BSpace"));
    t.send_keys({"1", "5", "0", "Enter"});
    EXPECT_TRUE(t.wait_for("Sent: ")) << t.capture();
    const auto typed = server.server().wait_request("/api/orders/single", 2);
    ASSERT_TRUE(typed);
    EXPECT_NE(typed->body.find(R"("limitPrice":150.0,)"), std::string::npos) << typed->body;
    t.send_keys({"Escape"});
    EXPECT_TRUE(t.wait_for("Orders (3)")) << t.capture();

    // The server ends the push channel: the screen says so instead of "CONNECTED".
    server.close_push_channels();
    EXPECT_TRUE(t.wait_for("CONNECTION LOST")) << t.capture();
    EXPECT_TRUE(t.wait_for("Connection lost — press d, then c to reconnect")) << t.capture();
    // The quotes are frozen now: the hotkey and the form place nothing, while
    // a close still goes out (this stand-in answers it 404).
    t.send_keys({"x"});
    EXPECT_TRUE(t.wait_for("Close error: HTTP error: HTTP 404")) << t.capture();
    t.send_keys({"!"});
    EXPECT_TRUE(t.wait_for("Connection lost — press d, then c to reconnect")) << t.capture();
    t.send_keys({"b", "1", "Enter"});
    EXPECT_TRUE(t.wait_for("│  Connection lost — press d, then c to reconnect")) << t.capture();
    t.send_keys({"Escape"});
    EXPECT_EQ(server.server().requests("/api/orders/single").size(), 2u);
    const std::string screen = t.capture();

    t.send_keys({"q"});
    auto status = t.wait_for_exit(60s);
    ASSERT_TRUE(status) << t.capture();
    EXPECT_EQ(*status, 0);

    const std::string err = p.stderr_text();
    EXPECT_NE(err.find("[connect] Account switch: target=D1, current=Some(\"D1\"), needs_new_ws=false"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("[connect] Final cookie keys: [\"DXT\", \"JSESSIONID\"]"), std::string::npos) << err;
    EXPECT_NE(err.find("[ws] Server sent Close frame — stream ending"), std::string::npos) << err;

    // The password appears nowhere: not on screen, not on standard error, in no file.
    EXPECT_EQ(screen.find(kPassword), std::string::npos);
    EXPECT_EQ(t.capture().find(kPassword), std::string::npos);
    EXPECT_EQ(err.find(kPassword), std::string::npos);
    const auto files = p.files();
    EXPECT_GE(files.size(), 3u);  // config, journal, debug log at least
    for (const auto& [path, bytes] : files) EXPECT_EQ(bytes.find(kPassword), std::string::npos) << path;
    // It did reach the server, in the login request only.
    for (const auto& r : server.server().requests())
        EXPECT_EQ(r.body.find(kPassword) != std::string::npos, r.path == "/api/auth/login") << r.path;
}

// Standard error on the terminal that shows the UI, as `make run` has it: the
// diagnostic lines go to the diagnostics file instead of over the screen, and
// every file that holds account ids, orders or the session is private.
TEST(DxTradeTrading, DiagnosticsStayOffTheScreenAndFilesArePrivate) {
    fake::DxTradingStandIn server({kUser, kPassword});
    DxProgram p(server.base_url(), /*stderr_to_file=*/false);
    auto& t = *p.tmux;
    ASSERT_TRUE(t.wait_for("DISCONNECTED", 60s)) << t.capture();

    t.send_keys({"c"});
    ASSERT_TRUE(t.wait_for("Connected to dxtrade", 60s)) << t.capture();
    EXPECT_TRUE(t.wait_for("Orders (1)")) << t.capture();
    t.send_keys({"j"});
    t.send_keys({"!"});
    EXPECT_TRUE(t.wait_for("Buy AAPL ×1 @ 101.")) << t.capture();
    EXPECT_TRUE(t.wait_for("Orders (2)")) << t.capture();
    bool journalled = false;
    for (int i = 0; i < 400 && !journalled; ++i) {
        journalled = has_row(journal_rows(p.journal()), "AAPL|WORKING|D1");
        if (!journalled) std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(journalled);
    // Saved from the configuration screen into the file it was loaded from,
    // removed first so that the save makes it anew.
    t.send_keys({"Escape"});
    ASSERT_TRUE(t.wait_for("Configuration")) << t.capture();
    std::filesystem::remove(p.dir() / "config.toml");
    t.send_keys({"Enter"});
    EXPECT_TRUE(t.wait_for("Config saved")) << t.capture();

    const std::string screen = t.capture();
    for (const char* tag : {"[connect]", "[order]", "[ws]", "[auth]", "[sls]", "payload"})
        EXPECT_EQ(screen.find(tag), std::string::npos) << tag << " on the screen:\n" << screen;
    EXPECT_NE(screen.find("Orders (2)"), std::string::npos) << screen;

    const auto home = p.dir() / "home";
    const auto diagnostics = home / ".local/state/velquor/velquor.log";
    const std::string lines = file_text(diagnostics);
    for (const char* line : {"[connect] Account switch: target=D1, current=Some(\"D1\"), needs_new_ws=false",
                             "] [connect] Final cookie keys: [\"DXT\", \"JSESSIONID\"]\n", "[order] payload: {",
                             "[order] POST " /* the pre-check and the order */})
        EXPECT_NE(lines.find(line), std::string::npos) << line << " not in:\n" << lines;

    // The WAL files exist while the journal is open, so before quitting.
    auto mode = [](const std::filesystem::path& path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0u;
    };
    const auto journal = p.journal().string();
    const std::vector<std::pair<std::filesystem::path, mode_t>> modes = {
        {p.dir() / "config.toml", 0600},
        {journal, 0600},
        {journal + "-wal", 0600},
        {journal + "-shm", 0600},
        {home / ".local/share/velquor", 0700},
        {home / ".local", 0700},
        {diagnostics, 0600},
        {home / ".local/state/velquor", 0700},
        {p.dir() / "debug.log", 0600},
    };
    for (const auto& [path, expected] : modes) EXPECT_EQ(mode(path), expected) << path;

    t.send_keys({"q"});
    auto status = t.wait_for_exit(60s);
    ASSERT_TRUE(status) << t.capture();
    EXPECT_EQ(*status, 0);
}

// The server keeps its own account when it refuses the switch: the program
// must not trade that one under the configured account's name.
TEST(DxTradeTrading, ARefusedSwitchFailsTheConnect) {
    fake::DxTradingStandIn server({kUser, kPassword});
    server.server().on("POST", "/api/accounts/switch",
                       [](const fake::RecordedRequest&) { return fake::Reply{403, {}, "not yours"}; });
    DxProgram p(server.base_url());
    auto& t = *p.tmux;
    ASSERT_TRUE(t.wait_for("DISCONNECTED", 60s)) << t.capture();
    t.send_keys({"c"});
    EXPECT_TRUE(t.wait_for("Connection failed: HTTP error: Could not switch to account D1: HTTP 403 from", 60s))
        << t.capture();
    EXPECT_TRUE(t.wait_for("DISCONNECTED")) << t.capture();
    EXPECT_TRUE(server.server().requests("/api/orders/single").empty());
    t.send_keys({"C-c"});
    auto status = t.wait_for_exit(60s);
    ASSERT_TRUE(status) << t.capture();
    EXPECT_EQ(*status, 0);
}

// A key acts only on what the screen shows the trader chose: nothing
// highlighted closes nothing; a closed position takes the highlight with it,
// so a quick second Shift+X does not close the row that slid into its place;
// and once the connection is lost the popup switches no account.
TEST(DxTradeTrading, KeysActOnlyOnWhatTheTraderChose) {
    fake::DxTradingStandIn::Options options{kUser, kPassword};
    options.positions = {{"AAPL", 100}, {"MSFT", -50}};
    options.takes_closes = true;
    fake::DxTradingStandIn server(options);
    DxProgram p(server.base_url(), {.allow_live = true, .width = 80, .height = 24});
    auto& t = *p.tmux;
    ASSERT_TRUE(p.connect());
    ASSERT_TRUE(t.wait_for("Positions (2)")) << t.capture();

    t.send_keys({"x"});
    EXPECT_TRUE(t.wait_for("No position selected — use ↑↓ to select")) << t.capture();
    EXPECT_TRUE(server.server().requests("/api/positions/close").empty());

    t.send_keys({"j"});  // MSFT, the second row
    t.send_keys({"X"});
    EXPECT_TRUE(t.wait_for("Closing MSFT")) << t.capture();
    EXPECT_TRUE(t.wait_for("Positions (1)")) << t.capture();
    std::this_thread::sleep_for(250ms);
    t.send_keys({"X"});
    EXPECT_TRUE(t.wait_for("No position selected — use ↑↓ to select")) << t.capture();
    t.send_keys({"x"});
    std::this_thread::sleep_for(250ms);
    const auto closes = server.server().requests("/api/positions/close");
    ASSERT_EQ(closes.size(), 1u) << t.capture();
    EXPECT_NE(closes[0].body.find(R"("positionCode":"p2")"), std::string::npos) << closes[0].body;
    EXPECT_TRUE(t.wait_for("Positions (1)")) << t.capture();

    // This stand-in never confirms a switch: the screen keeps D1's rows, and
    // no key trades on them in L1's name. A loaded machine may take these
    // keys past the program's 10 s for a switch to show: its overdue notice,
    // shown once, then refuses them instead, and may replace a status a key
    // left.
    const std::string connected = "Already connected — press d to disconnect";
    const std::string overdue = "Switch to L1 not confirmed — press d, then c to reconnect";
    // Another status first, so the next key shows its own; "c" again when the
    // notice took its place.
    const auto fresh_status = [&] {
        t.send_keys({"c"});
        if (t.wait_for_any({connected, overdue}) == std::size_t{0}) return true;
        t.send_keys({"c"});
        return t.wait_for(connected);
    };
    t.send_keys({"a"});
    EXPECT_TRUE(t.wait_for("L1")) << t.capture();
    t.send_keys({"j", "Enter"});
    EXPECT_TRUE(t.wait_for("Switching to L1")) << t.capture();
    t.send_keys({"k"});  // AAPL
    for (const char* key : {"x", "X", "C", "!", "r"}) {
        EXPECT_TRUE(fresh_status()) << t.capture();
        t.send_keys({key});
        EXPECT_TRUE(t.wait_for_any({"Switching to L1 — wait until it shows", overdue})) << key << "\n" << t.capture();
    }
    EXPECT_EQ(server.server().requests("/api/positions/close").size(), 1u);
    EXPECT_TRUE(server.server().requests("/api/orders/single").empty());

    const std::size_t switches = server.server().requests("/api/accounts/switch").size();
    server.close_push_channels();
    EXPECT_TRUE(t.wait_for("CONNECTION LOST")) << t.capture();
    EXPECT_TRUE(fresh_status()) << t.capture();
    t.send_keys({"a"});
    EXPECT_TRUE(t.wait_for("Switch Account")) << t.capture();
    t.send_keys({"j", "Enter"});
    EXPECT_TRUE(t.wait_for_any({"Connection lost — press d, then c to reconnect", overdue})) << t.capture();
    std::this_thread::sleep_for(250ms);
    EXPECT_EQ(server.server().requests("/api/accounts/switch").size(), switches) << t.capture();
    EXPECT_EQ(t.capture().find("Switching to"), std::string::npos) << t.capture();
    t.send_keys({"Escape"});

    t.send_keys({"q"});
    auto status = t.wait_for_exit(60s);
    ASSERT_TRUE(status) << t.capture();
    EXPECT_EQ(*status, 0);
}

// A busy server pushes what a close or a cancel changed late: a second at
// least, and here not before the second key has shown what it did. A quick
// second Shift+X on the position, or "x" on the order, sends nothing and
// says the first is on its way, instead of a second request whose refusal
// would hide the first one's success.
TEST(DxTradeTrading, ASecondCloseOrCancelWaitsForTheFirstsUpdate) {
    fake::DxTradingStandIn::Options options{kUser, kPassword};
    options.positions = {{"AAPL", 100}, {"MSFT", -50}};
    options.takes_closes = true;
    options.change_push_delay = 1s;
    fake::DxTradingStandIn server(options);
    DxProgram p(server.base_url());
    auto& t = *p.tmux;
    ASSERT_TRUE(p.connect());
    ASSERT_TRUE(t.wait_for("Positions (2)")) << t.capture();
    ASSERT_TRUE(t.wait_for("Orders (1)")) << t.capture();

    server.hold_changes();
    t.send_keys({"j", "X", "X"});  // MSFT, closed twice in quick succession
    EXPECT_TRUE(t.wait_for("Close of MSFT sent — waiting for the server")) << t.capture();
    server.release_changes();
    EXPECT_TRUE(t.wait_for("Positions (1)")) << t.capture();
    const auto closes = server.server().requests("/api/positions/close");
    ASSERT_EQ(closes.size(), 1u) << t.capture();
    EXPECT_NE(closes[0].body.find(R"("positionCode":"p2")"), std::string::npos) << closes[0].body;

    server.hold_changes();
    t.send_keys({"Tab", "x", "x"});  // the working MSFT order, cancelled twice
    EXPECT_TRUE(t.wait_for("Cancel of 5000 sent — waiting for the server")) << t.capture();
    server.release_changes();
    EXPECT_TRUE(t.wait_for("CANCELED")) << t.capture();
    EXPECT_EQ(server.server().requests("/api/orders/cancel").size(), 1u) << t.capture();
    // Its update shown, the order tells for itself.
    t.send_keys({"x"});
    EXPECT_TRUE(t.wait_for("Order already CANCELED")) << t.capture();
    EXPECT_EQ(server.server().requests("/api/orders/cancel").size(), 1u) << t.capture();
    EXPECT_EQ(t.capture().find("error"), std::string::npos) << t.capture();

    t.send_keys({"q"});
    auto status = t.wait_for_exit(60s);
    ASSERT_TRUE(status) << t.capture();
    EXPECT_EQ(*status, 0);
}

// The server carries out a switch to the live account and answers it with
// 500: the popup says the server may have switched, the live account shows,
// and no order or close goes out in the paper account's name for its rows.
TEST(DxTradeTrading, ASwitchTheServerMadeButAnsweredWith500TradesNothing) {
    fake::DxTradingStandIn::Options options{kUser, kPassword};
    options.takes_closes = true;
    options.carries_out_switches = true;
    options.switch_status = 500;
    fake::DxTradingStandIn server(options);
    DxProgram p(server.base_url(), {.allow_live = true});
    auto& t = *p.tmux;
    ASSERT_TRUE(p.connect());
    ASSERT_TRUE(t.wait_for("D1  PAPER")) << t.capture();

    t.send_keys({"a"});
    ASSERT_TRUE(t.wait_for("L1")) << t.capture();
    t.send_keys({"j", "Enter"});
    EXPECT_TRUE(t.wait_for("Switch to L1 failed — the server may have switched; press d, then c to reconnect"))
        << t.capture();
    ASSERT_TRUE(t.wait_for("NVDA")) << t.capture();

    t.send_keys({"j"});  // the live position
    for (const char* key : {"x", "!"}) {
        t.send_keys({"c"});  // another status first, so each key shows its own
        EXPECT_TRUE(t.wait_for("Already connected — press d to disconnect")) << t.capture();
        t.send_keys({key});
        EXPECT_TRUE(t.wait_for("Orders would go to D1 but L1 shows — press d, then c to reconnect"))
            << key << "\n" << t.capture();
    }
    std::this_thread::sleep_for(250ms);
    EXPECT_TRUE(server.server().requests("/api/orders/single").empty());
    EXPECT_TRUE(server.server().requests("/api/positions/close").empty());

    t.send_keys({"q"});
    auto status = t.wait_for_exit(60s);
    ASSERT_TRUE(status) << t.capture();
    EXPECT_EQ(*status, 0);
}

std::size_t rows_of(const std::vector<std::string>& rows, const std::string& prefix) {
    return static_cast<std::size_t>(
        std::count_if(rows.begin(), rows.end(), [&](const std::string& r) { return r.starts_with(prefix); }));
}

// Orders pushed while connecting reach the screen and the journal, not only
// the last list; quitting right after a burst waits, saying how far the save
// has come, until the journal has it all. With the real journal wait.
TEST(DxTradeTrading, EveryOrderOfTheConnectAndOfABurstBeforeQuitIsJournalled) {
    fake::DxTradingStandIn server({kUser, kPassword, "D1", "L1", 10000});
    DxProgram p(server.base_url());
    auto& t = *p.tmux;
    ASSERT_TRUE(t.wait_for("DISCONNECTED", 60s)) << t.capture();

    t.send_keys({"c"});
    ASSERT_TRUE(t.wait_for("Connected to dxtrade", 120s)) << t.capture() << p.stderr_text();
    EXPECT_TRUE(t.wait_for("Orders (10001)", 60s)) << t.capture();
    std::vector<std::string> rows;
    for (int i = 0; i < 1200 && rows.size() < 10001; ++i) {
        rows = journal_rows(p.journal());
        if (rows.size() < 10001) std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(rows_of(rows, "IBM|WORKING|D1"), 10000u);
    EXPECT_EQ(rows_of(rows, "MSFT|WORKING|D1"), 1u);

    // Another program holds the journal's write lock, so the writer is still
    // busy with the burst when "q" comes.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(p.journal().c_str(), &other), SQLITE_OK);
    sqlite3_busy_timeout(other, 60'000);  // should the writer still hold the lock
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    server.add_orders(3000);
    EXPECT_TRUE(t.wait_for("Orders (13001)", 60s)) << t.capture();
    t.send_keys({"q"});
    // How far the save has come: held by the lock, nowhere yet.
    EXPECT_TRUE(t.wait_for("Saving the order journal… 0 of ", 20s)) << t.capture();
    EXPECT_NE(t.capture().find(" updates, 0.00 MB written"), std::string::npos) << t.capture();
    ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);

    auto status = t.wait_for_exit(60s);
    ASSERT_TRUE(status) << t.capture();
    EXPECT_EQ(*status, 0);
    rows = journal_rows(p.journal());
    EXPECT_EQ(rows_of(rows, "IBM|WORKING|D1"), 10000u);
    EXPECT_EQ(rows_of(rows, "NVDA|WORKING|D1"), 3000u);
    EXPECT_EQ(rows_of(rows, "MSFT|WORKING|D1"), 2u);
    EXPECT_EQ(p.stderr_text().find("[journal]"), std::string::npos) << p.stderr_text();
}

// "d" while a connect has finished but the screen has not taken it in yet
// (with a refresh_ms of an hour, only a key brings the next turn, however
// slow the machine): the key takes the connect in first, so the orders it
// read reach the journal. The debug log tells whether the connect had
// finished when "d" came; on a loaded machine it may not have, and the round
// is tried again.
TEST(DxTradeTrading, DisconnectBeforeAFinishedConnectShowsJournalsWhatItRead) {
    fake::DxTradingStandIn server({kUser, kPassword, "D1", "L1", 3000});
    DxProgram p(server.base_url(), {.refresh_ms = 3600000});
    auto& t = *p.tmux;
    ASSERT_TRUE(t.wait_for("DISCONNECTED", 60s)) << t.capture();
    const auto debug_log = p.dir() / "debug.log";
    bool tried = false;
    for (int round = 0; round < 3 && !tried; ++round) {
        const std::size_t stderr_mark = p.stderr_text().size();
        const std::size_t log_mark = file_text(debug_log).size();
        t.send_keys({"c"});
        // The connect's last line before it hands over.
        bool finished = false;
        for (int i = 0; i < 1200 && !finished; ++i) {
            finished = p.stderr_text().find("[connect] Final cookie keys", stderr_mark) != std::string::npos;
            if (!finished) std::this_thread::sleep_for(50ms);
        }
        ASSERT_TRUE(finished) << p.stderr_text();
        ASSERT_TRUE(t.wait_for("Connecting to dxTrade…")) << t.capture();
        t.send_keys({"d"});
        ASSERT_TRUE(t.wait_for("Disconnected", 60s)) << t.capture();

        const std::string log = file_text(debug_log).substr(log_mark);
        const auto connected = log.find("connected to dxtrade");
        tried = connected != std::string::npos && connected < log.find("disconnecting");
    }
    ASSERT_TRUE(tried) << "d took in no finished connect in 3 rounds";
    const auto rows = journal_rows(p.journal());
    EXPECT_EQ(rows_of(rows, "IBM|WORKING|D1"), 3000u);
    EXPECT_EQ(rows_of(rows, "MSFT|WORKING|D1"), 1u);
    EXPECT_EQ(p.stderr_text().find("[journal]"), std::string::npos) << p.stderr_text();

    t.send_keys({"q"});
    const auto status = t.wait_for_exit(60s);
    ASSERT_TRUE(status) << t.capture();
    EXPECT_EQ(*status, 0);
}

// Presses "c"; with a refresh of an hour only a key brings the turn that
// installs the finished connect, so "j" follows until it shows.
::testing::AssertionResult connect_by_keys(DxProgram& p) {
    auto& t = *p.tmux;
    if (!t.wait_for("DISCONNECTED", 60s)) return ::testing::AssertionFailure() << t.capture();
    t.send_keys({"c"});
    for (int i = 0; i < 120; ++i) {
        if (t.wait_for("Connected to dxtrade", 500ms)) return ::testing::AssertionSuccess();
        t.send_keys({"j"});
    }
    return ::testing::AssertionFailure() << t.capture() << p.stderr_text();
}

// Pushes `n` orders, then a rejection, and waits until the program has
// logged the rejection: it has read every order before it.
::testing::AssertionResult push_orders_and_read_past(fake::DxTradingStandIn& server, DxProgram& p, std::size_t n) {
    server.add_orders(static_cast<int>(n));
    server.push_rejection("ZZZZ", "after the burst");
    const std::string read_past = "[ws] ORDER REJECTED: symbol=ZZZZ reason=after the burst";
    for (int i = 0; i < 1200; ++i) {
        if (p.stderr_text().find(read_past) != std::string::npos) return ::testing::AssertionSuccess();
        std::this_thread::sleep_for(50ms);
    }
    return ::testing::AssertionFailure() << p.stderr_text();
}

// With a refresh of an hour no turn takes in what arrives between keys,
// however slow the machine: "q" still journals every order the program had
// read by then, with no key before it.
TEST(DxTradeTrading, QuitJournalsEveryOrderReadSinceTheLastTurn) {
    fake::DxTradingStandIn server({kUser, kPassword});
    DxProgram p(server.base_url(), {.refresh_ms = 3600000});
    auto& t = *p.tmux;
    ASSERT_TRUE(connect_by_keys(p));

    // More than a loaded machine under a sanitizer writes within the journal
    // wait's limit; the wait follows a writer that keeps writing.
    constexpr std::size_t kPushed = 20000;
    ASSERT_TRUE(push_orders_and_read_past(server, p, kPushed));
    EXPECT_EQ(rows_of(journal_rows(p.journal()), "NVDA|"), 0u) << "no turn took them in";

    t.send_keys({"q"});
    auto status = t.wait_for_exit(180s);
    ASSERT_TRUE(status) << t.capture();
    EXPECT_EQ(*status, 0);
    const auto rows = journal_rows(p.journal());
    EXPECT_EQ(rows_of(rows, "NVDA|WORKING|D1"), kPushed);
    EXPECT_EQ(p.stderr_text().find("[journal]"), std::string::npos) << p.stderr_text();
}

// orders.db on a disk as Linux shows a slow one: writes land in the page
// cache at once, and the sync of the log in the commit then takes longer
// than the program's 10 s wait for a journal that writes nothing. "q"
// follows that sync to its end, saying meanwhile that the disk is syncing,
// and says nothing of unsaved updates: every order is saved, seen by a
// reader that had orders.db open all the while, with which a commit left
// unfinished would be lost.
TEST(DxTradeTrading, QuitFollowsASyncLongerThanTheJournalWait) {
    constexpr auto kSyncPause = 12s;
    testing::TempDir disk("velquor-disk");
    const auto pause_file = disk.path() / "sync-pause-ms";
    fake::DxTradingStandIn server({kUser, kPassword});
    DxProgram p(server.base_url(), {.refresh_ms = 3600000,
                                    .env = {std::string("LD_PRELOAD=") + VELQUOR_SLOW_SYNC_SHIM,
                                            "VELQUOR_TEST_SYNC_PAUSE_FILE=" + pause_file.string()}});
    auto& t = *p.tmux;
    ASSERT_TRUE(connect_by_keys(p));
    std::vector<std::string> rows;
    for (int i = 0; i < 1200 && rows_of(rows, "MSFT|WORKING|D1") == 0; ++i) {
        rows = journal_rows(p.journal());
        if (rows_of(rows, "MSFT|WORKING|D1") == 0) std::this_thread::sleep_for(50ms);
    }
    ASSERT_EQ(rows_of(rows, "MSFT|WORKING|D1"), 1u) << "the connect's orders are saved before the disk slows";

    sqlite3* reader = nullptr;
    ASSERT_EQ(sqlite3_open_v2(p.journal().c_str(), &reader, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    const auto count_nvda = [&] {
        sqlite3_stmt* st = nullptr;
        std::int64_t n = -1;
        if (sqlite3_prepare_v2(reader, "SELECT count(*) FROM orders WHERE instrument = 'NVDA'", -1, &st, nullptr) ==
                SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            n = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
        return n;
    };
    ASSERT_EQ(count_nvda(), 0);  // and the reader holds orders.db open from now on

    std::ofstream(pause_file) << std::chrono::milliseconds(kSyncPause).count();
    constexpr std::size_t kPushed = 3000;
    ASSERT_TRUE(push_orders_and_read_past(server, p, kPushed));

    const auto pressed = std::chrono::steady_clock::now();
    t.send_keys({"q"});
    EXPECT_TRUE(t.wait_for(" updates, disk syncing for ", 60s)) << t.capture();
    auto status = t.wait_for_exit(120s);
    const auto took = std::chrono::steady_clock::now() - pressed;
    ASSERT_TRUE(status) << t.capture();
    EXPECT_EQ(*status, 0);
    EXPECT_GE(took, kSyncPause) << "the commit's sync was waited for";
    EXPECT_EQ(count_nvda(), static_cast<std::int64_t>(kPushed)) << "seen by the reader that held it open";
    sqlite3_close(reader);
    EXPECT_EQ(rows_of(journal_rows(p.journal()), "NVDA|WORKING|D1"), kPushed);
    EXPECT_EQ(p.stderr_text().find("[journal]"), std::string::npos) << p.stderr_text();
}

}  // namespace
}  // namespace velquor::e2e
