#pragma once
// A paper account behind the stand-in gateway: answers positions, open
// orders, account summaries and P&L from its book, fills the orders placed
// with it, refuses unknown symbols as TWS does (error 200), cancels working
// orders, and keeps at most two account summaries open like a real gateway.

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "fakes/tws_gateway.hpp"
#include "fakes/tws_replies.hpp"

namespace velquor::fake {

class TwsTrading {
public:
    struct Holding {
        std::string account;
        int con_id = 0;
        std::string symbol;
        double quantity = 0;
        double avg_cost = 0;
    };
    struct SummaryRow {
        std::string account, tag, value, currency;
    };
    struct Pnl {
        std::string daily = "0", unrealized = "0", realized = "0";
    };

    // Installs its handlers on `gw` (server version from the gateway).
    explicit TwsTrading(TwsGateway& gw);

    void add_holding(Holding h);
    // A working order, listed by the open-orders request.
    void add_working(FakeOpenOrder o);
    void set_summary(std::vector<SummaryRow> rows);
    void set_pnl(Pnl p);
    // Symbols TWS knows; an order for any other is refused with error 200.
    void set_known_symbols(std::set<std::string> symbols);
    // Placed limit orders fill at once when true (the default); else they stay working.
    void set_fill_orders(bool fill);

    // Requests seen by kind, and how many account summaries are open now.
    int open_summaries() const;
    int summaries_refused() const;
    std::vector<Fields> placed() const;

    // Sends one P&L update to every open P&L request.
    void push_pnl();

private:
    std::vector<Fields> on_place(const Fields& req);
    std::vector<Fields> on_cancel(const Fields& req);
    std::vector<Fields> on_positions();
    std::vector<Fields> on_open_orders();
    std::vector<Fields> on_summary(const Fields& req);
    std::vector<Fields> on_pnl(const Fields& req);

    TwsGateway& gw_;
    const int sv_;
    mutable std::mutex mutex_;
    std::vector<Holding> holdings_;
    std::map<int, FakeOpenOrder> working_;
    std::vector<SummaryRow> summary_;
    Pnl pnl_;
    std::set<std::string> known_ = {"AAPL", "MSFT", "IBM", "SPY"};
    bool fill_ = true;
    std::set<int> open_summaries_;
    int summaries_refused_ = 0;
    std::set<int> pnl_requests_;
    std::vector<Fields> placed_;
    long long next_perm_ = 500000;
};

// The fields of a place-order request by name, at the gateway's version.
struct PlacedOrder {
    int order_id = 0;
    std::string symbol, action, quantity, order_type, limit_price, tif, account;
};
PlacedOrder read_place_order(const Fields& req, int server_version);

}  // namespace velquor::fake
