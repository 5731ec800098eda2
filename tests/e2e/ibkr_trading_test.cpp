// The real program trading through the stand-in TWS gateway, in a real terminal.

#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "fakes/tws_gateway.hpp"
#include "fakes/tws_trading.hpp"
#include "tmux_session.hpp"

namespace velquor::e2e {
namespace {

const std::string kBinary = std::string(VELQUOR_BINARY_DIR) + "/bin/velquor-tui";

// The program in tmux with a private HOME and an ibkr configuration; its
// standard error goes to a file so the screen stays readable.
struct IbkrProgram {
    std::filesystem::path dir;
    std::unique_ptr<TmuxSession> tmux;

    explicit IbkrProgram(const std::string& gateway_address) {
        char tmpl[] = "/tmp/velquor-ibkr-XXXXXX";
        dir = ::mkdtemp(tmpl);
        std::filesystem::create_directories(dir / "home");
        std::ofstream(dir / "config.toml") << "[broker]\nbroker_type = \"ibkr\"\nbase_url = \"\"\ngateway_address = \"" << gateway_address
                                          << "\"\nclient_id = 11\n";
        const std::string command = "cd " + sh_quote(dir.string()) + " && env HOME=" + sh_quote((dir / "home").string()) +
                                    " DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent ASAN_OPTIONS=detect_leaks=0 " +
                                    sh_quote(kBinary) + " --config " + sh_quote((dir / "config.toml").string()) +
                                    " 2> " + sh_quote((dir / "stderr.txt").string());
        tmux = std::make_unique<TmuxSession>(command);
    }
    ~IbkrProgram() {
        tmux.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::filesystem::path journal() const { return dir / "home" / ".local" / "share" / "velquor" / "orders.db"; }
    std::string stderr_text() const {
        std::ifstream in(dir / "stderr.txt");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

// "instrument|status" of every journal row.
std::vector<std::string> journal_rows(const std::filesystem::path& path) {
    std::vector<std::string> rows;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return rows;
    }
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT instrument, status, account_id FROM orders ORDER BY id", -1, &st, nullptr) ==
        SQLITE_OK) {
        while (sqlite3_step(st) == SQLITE_ROW) {
            auto col = [&](int i) {
                auto* t = sqlite3_column_text(st, i);
                return t ? std::string(reinterpret_cast<const char*>(t)) : std::string("NULL");
            };
            rows.push_back(col(0) + "|" + col(1) + "|" + col(2));
        }
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return rows;
}

bool has_row(const std::vector<std::string>& rows, const std::string& row) {
    return std::find(rows.begin(), rows.end(), row) != rows.end();
}

TEST(IbkrTrading, ConnectTradeAndQuit) {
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

    // Hotkeys reach the back-end. TWS gives this back-end no quotes, so a
    // limit hotkey has no price to send; the close hotkey gets IBKR's answer.
    t.send_keys({"!"});
    EXPECT_TRUE(t.wait_for("No quote for")) << t.capture();
    t.send_keys({"X"});
    EXPECT_TRUE(t.wait_for("Use close_symbol_position for")) << t.capture();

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

    t.send_keys({"q"});
    auto status = t.wait_for_exit();
    ASSERT_TRUE(status) << t.capture();
    EXPECT_EQ(*status, 0);
    const std::string err = p.stderr_text();
    EXPECT_NE(err.find("[ibkr] connecting to " + gw.address() + " with client_id=11"), std::string::npos) << err;
    EXPECT_NE(err.find("[ibkr] connected successfully (server_version=176)"), std::string::npos) << err;
    gw.stop();
}

}  // namespace
}  // namespace velquor::e2e
