#pragma once
// A small DXtrade trading server for end-to-end runs: it logs one user in,
// opens push connections with one paper account (and a live one), its
// metrics, its positions (AAPL 100 unless told) and a working MSFT order,
// pushes AAPL and MSFT quotes every 200 ms, takes limit orders, which it
// pushes back as working orders, and cancels of working orders. Told to, it
// takes position closes too (or rejects their orders, as outside trading
// hours), carries account switches out, and can be as slow to push what a
// close or cancel changed as a busy server is.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fakes/dxtrade_push.hpp"
#include "fakes/dxtrade_server.hpp"

namespace velquor::fake {

class DxTradingStandIn {
public:
    struct Options {
        std::string username;
        std::string password;
        std::string paper_account = "D1";
        std::string live_account = "L1";
        // Orders in one ORDERS push of each connection's opening, before the
        // push of the account's real list replaces them.
        int orders_pushed_while_connecting = 0;
        // The paper account's positions: symbol and quantity.
        std::vector<std::pair<std::string, double>> positions = {{"AAPL", 100}};
        // Closes drop the position and push the list that is left; without
        // this the close path is not served (404).
        bool takes_closes = false;
        // Closes are answered 200 and their MARKET order is rejected at once,
        // as outside trading hours: the REJECTED order, a TRADE_LOG rejection
        // and the positions unchanged are pushed. Serves the close path too.
        bool rejects_closes = false;
        // The push of what a close or a cancel changed comes this much later
        // than the answer to it.
        std::chrono::milliseconds change_push_delay{0};
        // A switch to the live account is carried out on every push
        // connection (ACCOUNT_SWITCHED, then its metrics, its position NVDA 20
        // with uid "p-live" and its working order 6001) before the answer;
        // without this every switch is answered 200 and nothing follows.
        bool carries_out_switches = false;
        // That carried-out switch's answer: its status, and how long after
        // the pushes it comes.
        int switch_status = 200;
        std::chrono::milliseconds switch_delay{0};
        // AAPL's bid and ask, pushed as they are at every tick; unset, the
        // bid steps from 101.00 to 101.09 and the ask stays 0.25 above it.
        std::optional<std::pair<double, double>> aapl_quote = std::nullopt;
    };

    explicit DxTradingStandIn(Options options);
    ~DxTradingStandIn();
    DxTradingStandIn(const DxTradingStandIn&) = delete;
    DxTradingStandIn& operator=(const DxTradingStandIn&) = delete;

    std::string base_url() const { return server_->base_url(); }
    DxTradeServer& server() { return *server_; }
    PushChannel& push() { return *push_; }

    // `n` more working orders, then the whole list pushed at once.
    void add_orders(int n);
    // A TRADE_LOG rejection alone: the program writes its "[ws] ORDER
    // REJECTED: symbol=… reason=…" line as it reads the frame, which tells a
    // test that every push before it has been read.
    void push_rejection(const std::string& symbol, const std::string& reason);
    // The server ends every open push connection with a close frame.
    void close_push_channels();
    // Text messages the clients sent on the push channel (keepalives left out).
    std::vector<std::string> client_messages();
    // From hold_changes() until release_changes() the pushes of what closes
    // and cancels changed wait, so a test sees the screen in between however
    // slow the machine is.
    void hold_changes();
    void release_changes();

private:
    void on_open(WsSession& session);
    Reply place_order(const RecordedRequest& request);
    Reply close_position(const RecordedRequest& request);
    void reject_close(const std::string& position_json);
    Reply cancel_order(const RecordedRequest& request);
    Reply switch_account(const RecordedRequest& request);
    std::string positions_frame();
    void push_to_all(const std::string& frame);
    // Pushes the frame, made when it goes out, after change_push_delay and
    // once released when held.
    void push_change(std::function<std::string()> frame);
    std::string orders_frame();

    Options options_;
    // Stopped first on the way out, so no handler runs on a half-gone object.
    std::unique_ptr<DxTradeServer> server_ = std::make_unique<DxTradeServer>();
    std::unique_ptr<PushChannel> push_ = std::make_unique<PushChannel>(*server_);

    std::mutex mutex_;
    std::vector<std::shared_ptr<WsSession>> live_;  // opened and not closed by us
    std::vector<std::string> orders_;               // JSON of every order, oldest first
    std::vector<std::string> positions_;            // JSON of every open position
    int next_order_id_ = 5001;
    bool held_ = false;
    std::uint64_t holds_ = 0;     // hold_changes() calls that began a hold
    std::uint64_t released_ = 0;  // the last hold released

    std::atomic<bool> stopping_{false};
    std::condition_variable stop_;  // with mutex_: ends the delayed pushes' waits, and a hold's
    std::vector<std::thread> delayed_pushes_;
    std::thread ticker_;
};

}  // namespace velquor::fake
