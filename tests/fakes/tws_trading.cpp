/*
 * Simulates a TWS trading account for tests: the constructor registers one handler per request
 * code with the gateway, and each handler answers from a book of holdings, working orders, summary
 * rows and P&L that the test fills through the setters. Every setter, getter and handler takes
 * `mutex_`, so test code and gateway callbacks can run on different threads. A placed order either
 * fills at once and moves a holding, or stays in `working_` for a later cancel or open-orders
 * listing. Summary and P&L requests stay registered until their cancel codes arrive, and
 * `push_pnl` sends to each P&L id still registered.
 */
#include "fakes/tws_trading.hpp"

#include <cstdlib>

namespace velquor::fake {

namespace {
// Formats a number without trailing zeros, e.g. 100.0 gives "100.000000" then "100", 0.5 gives
// "0.5", and 0.0 trims to "0." and then "0".
std::string text(double v) {
    std::string s = std::to_string(v);
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s;
}
}  // namespace

PlacedOrder read_place_order(const Fields& req, int sv) {
    // With a server version of 150, `at` is 1, so the order id is req[1], the symbol req[3] and
    // the action req[16]; below 145 every field shifts one further.
    std::size_t at = sv < 145 ? 2 : 1;  // a version field before order containers
    // A field past the end of the request reads as an empty string, so a short request yields
    // empty fields and an order id of 0 rather than an out-of-range read.
    auto f = [&](std::size_t i) { return at + i < req.size() ? req[at + i] : std::string(); };
    PlacedOrder p;
    p.order_id = std::atoi(f(0).c_str());
    p.symbol = f(2);
    p.action = f(15);
    p.quantity = f(16);
    p.order_type = f(17);
    p.limit_price = f(18);
    p.tif = f(20);
    p.account = f(22);
    return p;
}

// The server version is read once here and used for every reply this object builds.
TwsTrading::TwsTrading(TwsGateway& gw) : gw_(gw), sv_(gw.server_version()) {
    gw_.on(3, [this](const Fields& r) { return on_place(r); });
    gw_.on(4, [this](const Fields& r) { return on_cancel(r); });
    gw_.on(16, [this](const Fields&) { return on_open_orders(); });
    gw_.on(61, [this](const Fields&) { return on_positions(); });
    gw_.on(62, [this](const Fields& r) { return on_summary(r); });
    // A summary cancel frees a slot in `open_summaries_` so a later summary request is not
    // refused; it returns no messages.
    gw_.on(63, [this](const Fields& r) {
        std::lock_guard lock(mutex_);
        open_summaries_.erase(std::atoi(r[2].c_str()));
        return std::vector<Fields>{};
    });
    gw_.on(92, [this](const Fields& r) { return on_pnl(r); });
    // A P&L cancel stops that id from getting `push_pnl` updates; cancelling an id that is not
    // registered changes nothing.
    gw_.on(93, [this](const Fields& r) {
        std::lock_guard lock(mutex_);
        pnl_requests_.erase(std::atoi(r[1].c_str()));
        return std::vector<Fields>{};
    });
}

void TwsTrading::add_holding(Holding h) {
    std::lock_guard lock(mutex_);
    holdings_.push_back(std::move(h));
}

void TwsTrading::add_working(FakeOpenOrder o) {
    std::lock_guard lock(mutex_);
    working_[o.order_id] = std::move(o);
}

void TwsTrading::set_summary(std::vector<SummaryRow> rows) {
    std::lock_guard lock(mutex_);
    summary_ = std::move(rows);
}

void TwsTrading::set_pnl(Pnl p) {
    std::lock_guard lock(mutex_);
    pnl_ = std::move(p);
}

void TwsTrading::set_known_symbols(std::set<std::string> symbols) {
    std::lock_guard lock(mutex_);
    known_ = std::move(symbols);
}

void TwsTrading::set_fill_orders(bool fill) {
    std::lock_guard lock(mutex_);
    fill_ = fill;
}

int TwsTrading::open_summaries() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(open_summaries_.size());
}

int TwsTrading::summaries_refused() const {
    std::lock_guard lock(mutex_);
    return summaries_refused_;
}

std::vector<Fields> TwsTrading::placed() const {
    std::lock_guard lock(mutex_);
    return placed_;
}

// Builds the messages under the lock and sends them after releasing it, so `gw_.send` runs without
// `mutex_` held; with no registered P&L requests nothing is sent.
void TwsTrading::push_pnl() {
    std::vector<Fields> out;
    {
        std::lock_guard lock(mutex_);
        for (int id : pnl_requests_) out.push_back(pnl(sv_, id, pnl_.daily, pnl_.unrealized, pnl_.realized));
    }
    for (const auto& m : out) gw_.send(m);
}

std::vector<Fields> TwsTrading::on_place(const Fields& req) {
    std::lock_guard lock(mutex_);
    // Every request is recorded, including ones refused below, so `placed()` shows what the client
    // sent, not what was accepted.
    placed_.push_back(req);
    auto p = read_place_order(req, sv_);
    // An unknown symbol is refused before a perm id is taken, so refused orders leave `next_perm_`
    // unchanged.
    if (!known_.count(p.symbol))
        return {error_message(sv_, p.order_id, 200, "No security definition has been found for the request")};
    FakeOpenOrder o;
    o.order_id = p.order_id;
    o.symbol = p.symbol;
    o.action = p.action;
    o.quantity = p.quantity;
    o.order_type = p.order_type;
    // An order without a limit price is listed with "0.0"; the fill below uses "100" for it
    // instead.
    o.limit_price = p.limit_price.empty() ? "0.0" : p.limit_price;
    o.tif = p.tif;
    o.account = p.account;
    // Perm ids count up from 500000 per accepted order, so the first two accepted orders get
    // "500000" and "500001".
    o.perm_id = std::to_string(next_perm_++);
    o.status = "Submitted";
    std::vector<Fields> out{open_order(sv_, o), order_status(sv_, o.order_id, "Submitted", "0", p.quantity, "0", o.perm_id)};
    // Without fills the order goes into `working_`, where `on_cancel` and `on_open_orders` can
    // find it; a filled order never enters it, so cancelling it gets error 10147.
    if (!fill_) {
        working_[o.order_id] = o;
        return out;
    }
    std::string price = p.limit_price.empty() ? "100" : p.limit_price;
    o.status = "Filled";
    out.push_back(open_order(sv_, o));
    out.push_back(order_status(sv_, o.order_id, "Filled", p.quantity, "0", price, o.perm_id));
    // Signed quantity: BUY 10 adds 10, a SELL of 10 adds -10 to the holding.
    double qty = std::atof(p.quantity.c_str()) * (p.action == "BUY" ? 1 : -1);
    bool found = false;
    // Every holding with the same account and symbol is adjusted, since the loop does not stop at
    // the first match.
    for (auto& h : holdings_) {
        if (h.account == p.account && h.symbol == p.symbol) {
            h.quantity += qty;
            found = true;
        }
    }
    // A new holding gets contract id 1000 plus the holdings count, e.g. 1002 when two exist, and
    // its average cost is the fill price.
    if (!found) holdings_.push_back({p.account, 1000 + static_cast<int>(holdings_.size()), p.symbol, qty, std::atof(price.c_str())});
    return out;
}

std::vector<Fields> TwsTrading::on_cancel(const Fields& req) {
    std::lock_guard lock(mutex_);
    int id = std::atoi(req[2].c_str());
    auto it = working_.find(id);
    if (it == working_.end())
        return {error_message(sv_, id, 10147, "OrderId " + std::to_string(id) + " that needs to be cancelled is not found.")};
    auto o = it->second;
    working_.erase(it);
    o.status = "Cancelled";
    // A cancel answers with PendingCancel, then Cancelled, then the order listed as Cancelled,
    // then error 202, in that order.
    return {order_status(sv_, id, "PendingCancel", "0", o.quantity, "0", o.perm_id),
            order_status(sv_, id, "Cancelled", "0", o.quantity, "0", o.perm_id), open_order(sv_, o),
            error_message(sv_, id, 202, "Order Canceled - reason:")};
}

std::vector<Fields> TwsTrading::on_positions() {
    std::lock_guard lock(mutex_);
    std::vector<Fields> out;
    // Each holding becomes one position message, with quantity and cost trimmed by `text`; the end
    // marker follows even when there are no holdings.
    for (const auto& h : holdings_) out.push_back(position(h.account, h.con_id, h.symbol, text(h.quantity), text(h.avg_cost)));
    out.push_back(position_end());
    return out;
}

std::vector<Fields> TwsTrading::on_open_orders() {
    std::lock_guard lock(mutex_);
    std::vector<Fields> out;
    // The map lists working orders in ascending order id, each as an open-order message followed
    // by its status.
    for (const auto& [id, o] : working_) {
        out.push_back(open_order(sv_, o));
        out.push_back(order_status(sv_, id, o.status, "0", o.quantity, "0", o.perm_id));
    }
    out.push_back(open_order_end());
    return out;
}

std::vector<Fields> TwsTrading::on_summary(const Fields& req) {
    std::lock_guard lock(mutex_);
    int id = std::atoi(req[2].c_str());
    // At most two summaries may be open: with ids 1 and 2 registered a third request is counted
    // and refused with 322, while a duplicate id below the cap just replies again without taking a
    // new slot.
    if (open_summaries_.size() >= 2) {
        ++summaries_refused_;
        return {error_message(sv_, id, 322, "Error processing request: Maximum number of account summary requests exceeded")};
    }
    open_summaries_.insert(id);
    std::vector<Fields> out;
    for (const auto& r : summary_) out.push_back(account_summary(id, r.account, r.tag, r.value, r.currency));
    out.push_back(account_summary_end(id));
    return out;
}

std::vector<Fields> TwsTrading::on_pnl(const Fields& req) {
    std::lock_guard lock(mutex_);
    int id = std::atoi(req[1].c_str());
    // The id stays registered until code 93 removes it; a repeated id is stored once, so
    // `push_pnl` sends to it only once.
    pnl_requests_.insert(id);
    return {pnl(sv_, id, pnl_.daily, pnl_.unrealized, pnl_.realized)};
}

}  // namespace velquor::fake
