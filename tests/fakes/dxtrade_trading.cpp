/*
 * Plays a trading backend on top of a web server and its push channel: HTTP handlers for the login
 * page, login, account switch, orders, position close and cancel, plus push frames sent to every
 * opened session. orders_ and positions_ hold JSON text under mutex_, and each change re-sends the
 * whole list. A ticker thread pushes quotes every 200 ms until stopping_. A change can be delayed
 * or held, each on its own thread that the destructor joins. on_open sends the opening frames and
 * only then adds the session to live_, so ticks and changes reach a session after its initial
 * state.
 */
#include "fakes/dxtrade_trading.hpp"

#include <cmath>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace velquor::fake {
namespace {

// Sent in every session's opening message.
const std::string kTrackingId = "5f0c1e2d-3a4b-4c5d-8e9f-0a1b2c3d4e5f";

std::string order_json(int id, const std::string& account, const std::string& symbol, const std::string& side,
                       double quantity, double limit, const std::string& status) {
    // orderId and orderChainId are both id, remainingQuantity equals quantity with nothing filled,
    // and createdTime grows with id.
    return fmt::format(
        R"({{"account":"{}","orderId":{},"orderChainId":{},"type":"LIMIT","instrument":"{}","status":"{}","side":"{}",)"
        R"("tif":"DAY","quantity":{},"limitPrice":{},"filledQuantity":0,"remainingQuantity":{},"createdTime":{}}})",
        account, id, id, symbol, status, side, quantity, limit, quantity, 1714998600000 + id);
}

// Position n (from 1) has uid "p{n}" and position code "{symbol}-{n}".
std::string position_json(std::size_t n, const std::string& account, const std::string& symbol, double quantity) {
    // AAPL and MSFT get the same ids as in the INSTRUMENTS push; any other symbol gets 3500 + n,
    // so a second position in NVDA gets 3502.
    const int instrument = symbol == "AAPL" ? 3412 : symbol == "MSFT" ? 3413 : 3500 + static_cast<int>(n);
    return fmt::format(R"({{"uid":"p{}","accountId":"{}","positionKey":{{"instrumentId":{},"positionCode":"{}-{}"}},)"
                       R"("quantity":{},"cost":{},"symbol":"{}"}})",
                       n, account, instrument, symbol, n, quantity, quantity * 150.0, symbol);
}

// The body of a MESSAGE push with one TRADE_LOG rejection.
std::string rejection_list(const std::string& symbol, const std::string& reason, const std::string& order_key) {
    return fmt::format(
        R"([{{"messageCategory":"TRADE_LOG","messageType":"ORDER_STATUS","parametersTO":{{"orderStatus":"REJECTED",)"
        R"("rejectReason":"{}","symbol":"{}","orderKey":"{}"}}}}])",
        reason, symbol, order_key);
}

}  // namespace

DxTradingStandIn::DxTradingStandIn(Options options) : options_(std::move(options)) {
    // Each instance starts with one working MSFT sell order, id 5000, ahead of any placed order.
    orders_.push_back(order_json(5000, options_.paper_account, "MSFT", "SELL", 10, 420.5, "WORKING"));
    for (std::size_t i = 0; i < options_.positions.size(); ++i)
        positions_.push_back(
            position_json(i + 1, options_.paper_account, options_.positions[i].first, options_.positions[i].second));

    server_->on("GET", "/", [](const RecordedRequest&) {
        return Reply{200, {{"Set-Cookie", "JSESSIONID=e2e-session; Path=/; HttpOnly"}},
                     R"(<html><head><meta name="csrf" content="e2e-csrf"></head></html>)"};
    });
    server_->on("POST", "/api/auth/login", [this](const RecordedRequest& r) {
        // Parsing without exceptions gives a discarded value on bad JSON, which is not an object,
        // so a malformed body fails the login. The answer is 200 either way, only with successful
        // false.
        const auto body = nlohmann::json::parse(r.body, nullptr, false);
        const bool ok = body.is_object() && body.value("username", "") == options_.username &&
                        body.value("password", "") == options_.password;
        return Reply{200, {{"Set-Cookie", "DXT=e2e-auth; Path=/"}},
                     ok ? R"({"loginInfoTO":{"successful":true}})" : R"({"loginInfoTO":{"successful":false}})"};
    });
    server_->on("POST", "/api/accounts/switch", [this](const RecordedRequest& r) { return switch_account(r); });
    for (const char* path : {"/api/users/settings", "/api/instruments/subscribeInstrumentSymbols", "/api/marketdata"})
        server_->on("PUT", path, [](const RecordedRequest&) { return Reply{200}; });
    server_->on("POST", "/api/prospectiveMetrics/orders/single",
               [](const RecordedRequest&) { return Reply{200, {}, R"({"resultingBP":99000.0,"estimatedBPEffect":101.5})"}; });
    server_->on("POST", "/api/orders/single", [this](const RecordedRequest& r) { return place_order(r); });
    // With neither option set, the path has no handler and the server answers 404.
    if (options_.takes_closes || options_.rejects_closes)
        server_->on("POST", "/api/positions/close", [this](const RecordedRequest& r) { return close_position(r); });
    server_->on("DELETE", "/api/orders/cancel", [this](const RecordedRequest& r) { return cancel_order(r); });
    // Only sessions whose upgrade got a 101 that is not silent receive the opening pushes.
    push_->on_open([this](WsSession& session, std::size_t) { on_open(session); });

    ticker_ = std::thread([this] {
        for (int n = 0; !stopping_; ++n) {
            // The AAPL quote climbs 0.01 per tick and wraps every 10 ticks; tick 13 gives 101.03 /
            // 101.28. A fixed aapl_quote overrides this.
            const double step = (n % 10) * 0.01;
            const auto [bid, ask] = options_.aapl_quote.value_or(std::pair{101.00 + step, 101.25 + step});
            push_to_all(push_frame({quote_message("AAPL", bid, ask),
                                    quote_message("MSFT", 420.10, 420.40)}));
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    });
}

// stopping_ and the swap happen under mutex_, so push_change either sees stopping_ and starts no
// thread, or its thread is in the swapped list. All threads are joined, and server_ is reset
// first, before this object's members go, because handlers and threads call into this object.
DxTradingStandIn::~DxTradingStandIn() {
    std::vector<std::thread> delayed;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        delayed.swap(delayed_pushes_);
    }
    stop_.notify_all();
    ticker_.join();
    for (auto& t : delayed) t.join();
    server_.reset();
    push_.reset();
}

// Runs on the upgrade's connection thread. It sends, in order: the opening message; instruments,
// accounts and metrics; positions, routes and empty settings; optional extra orders; and the
// stored orders.
void DxTradingStandIn::on_open(WsSession& session) {
    const std::string& paper = options_.paper_account;
    const std::string accounts = accounts_message(paper, {account_json(paper, true), account_json(options_.live_account, false)});
    const std::string metrics = envelope(
        "ACCOUNT_METRICS",
        fmt::format(R"({{"allMetrics":{{"availableFunds":98250.5,"equity":100012.75,"openPl":-12.25}},"accountId":"{}"}})", paper),
        paper);
    const std::string instruments = envelope(
        "INSTRUMENTS", R"([{"id":3412,"symbol":"AAPL","type":"STOCK"},{"id":3413,"symbol":"MSFT","type":"STOCK"}])");
    std::string positions;
    {
        std::lock_guard lock(mutex_);
        // Positions are read under the lock because close_position may change them concurrently.
        for (const auto& p : positions_) positions += (positions.empty() ? "" : ",") + p;
    }
    session.send_text(push_frame({opening_message(kTrackingId)}));
    session.send_text(push_frame({instruments, accounts, metrics}));
    session.send_text(push_frame({envelope("POSITIONS", "[" + positions + "]", paper), routes_message(paper, "SMART"),
                                  user_settings_message()}));
    // The extra orders use ids from 100000 and are not added to orders_, so the orders frame sent
    // right after lists only the stored orders.
    if (options_.orders_pushed_while_connecting > 0) {
        std::string list;
        for (int i = 0; i < options_.orders_pushed_while_connecting; ++i)
            list += (i ? "," : "") + order_json(100000 + i, paper, "IBM", "BUY", 1, 150.0, "WORKING");
        session.send_text(push_frame({envelope("ORDERS", "[" + list + "]", paper)}));
    }
    session.send_text(orders_frame());
    // Shared with the ticker only once the opening pushes are out.
    auto all = push_->sessions();
    std::lock_guard lock(mutex_);
    for (auto& s : all)
        if (s.get() == &session) live_.push_back(s);
}

std::string DxTradingStandIn::orders_frame() {
    std::string list;
    {
        std::lock_guard lock(mutex_);
        for (const auto& o : orders_) {
            if (!list.empty()) list += ',';
            list += o;
        }
    }
    return push_frame({envelope("ORDERS", "[" + list + "]", options_.paper_account)});
}

Reply DxTradingStandIn::place_order(const RecordedRequest& request) {
    // Requires a non-empty legs array. The symbol comes from the first leg, quantity is made
    // positive, and absent fields fall back to BUY, price 0 and account "".
    const auto body = nlohmann::json::parse(request.body, nullptr, false);
    if (!body.is_object() || !body.contains("legs") || !body["legs"].is_array() || body["legs"].empty())
        return Reply{400, {}, R"({"errorCode":"BAD_ORDER"})"};
    int id;
    {
        std::lock_guard lock(mutex_);
        id = next_order_id_++;
        orders_.push_back(order_json(id, body.value("accountId", ""), body["legs"][0].value("symbol", "?"),
                                     body.value("orderSide", "BUY"), std::abs(body.value("quantity", 0.0)),
                                     body.value("limitPrice", 0.0), "WORKING"));
    }
    // Pushed at once, with no delay or hold, and before the HTTP answer goes out.
    push_to_all(orders_frame());
    // The order id is returned as a JSON string, not a number.
    return Reply{200, {}, fmt::format(R"({{"orderId":"{}"}})", id)};
}

std::string DxTradingStandIn::positions_frame() {
    std::string list;
    {
        std::lock_guard lock(mutex_);
        for (const auto& p : positions_) list += (list.empty() ? "" : ",") + p;
    }
    return push_frame({envelope("POSITIONS", "[" + list + "]", options_.paper_account)});
}

// The close names the position by its uid or its position code.
Reply DxTradingStandIn::close_position(const RecordedRequest& request) {
    const auto body = nlohmann::json::parse(request.body, nullptr, false);
    if (!body.is_object() || !body.contains("positionKey") || !body["positionKey"].is_object())
        return Reply{400, {}, R"({"errorCode":"BAD_CLOSE"})"};
    const std::string code = body["positionKey"].value("positionCode", "");
    bool found = false;
    std::string rejected;  // the position whose close order is rejected
    {
        std::lock_guard lock(mutex_);
        for (auto it = positions_.begin(); it != positions_.end(); ++it) {
            const auto p = nlohmann::json::parse(*it);
            if (p.value("uid", "") == code || p["positionKey"].value("positionCode", "") == code) {
                found = true;
                if (options_.rejects_closes)
                    rejected = *it;
                else
                    positions_.erase(it);
                break;
            }
        }
    }
    // A key that matches no position, or a body with no positionCode, gets 404.
    if (!found) return Reply{404, {}, R"({"errorCode":"NO_POSITION"})"};
    if (!rejected.empty()) {
        reject_close(rejected);
        return Reply{200, {}, R"({"status":"OK"})"};
    }
    push_change([this] { return positions_frame(); });
    return Reply{200, {}, R"({"status":"OK"})"};
}

// The closing MARKET order, the other way for the whole quantity, rejected
// with nothing filled; the position stays.
void DxTradingStandIn::reject_close(const std::string& position_json) {
    // The side is opposite the position's sign: a long of 10 gives SELL 10, and a short of -5
    // gives BUY 5.
    const auto position = nlohmann::json::parse(position_json);
    const double quantity = position.value("quantity", 0.0);
    const std::string symbol = position.value("symbol", "");
    int id;
    {
        std::lock_guard lock(mutex_);
        id = next_order_id_++;
        orders_.push_back(fmt::format(
            R"({{"account":"{}","orderId":{},"orderChainId":{},"type":"MARKET","instrument":"{}","status":"REJECTED",)"
            R"("side":"{}","tif":"DAY","quantity":{},"filledQuantity":0,"remainingQuantity":0,"createdTime":{}}})",
            options_.paper_account, id, id, symbol, quantity < 0 ? "BUY" : "SELL", std::abs(quantity),
            1714998600000 + id));
    }
    const std::string rejection = rejection_list(symbol, "Market is closed", std::to_string(id));
    // The orders, the message and the positions are joined into one text frame, so they arrive
    // together. They are built only when it is sent, so they show the state at that moment.
    push_change([this, rejection] {
        const std::string message = envelope("MESSAGE", rejection, options_.paper_account);
        return orders_frame() + push_frame({message}) + positions_frame();
    });
}

// Only a working order cancels; one already cancelled, or unknown, is refused.
Reply DxTradingStandIn::cancel_order(const RecordedRequest& request) {
    std::string chain;
    const std::string_view marker = "orderChainId=";
    // orderChainId is taken from the raw target, up to the next '&';
    // "/api/orders/cancel?orderChainId=5000&x=1" gives 5000. With no marker, chain stays empty and
    // matches nothing.
    if (const auto at = request.target.find(marker); at != std::string::npos) {
        chain = request.target.substr(at + marker.size());
        chain = chain.substr(0, chain.find('&'));
    }
    bool cancelled = false;
    {
        std::lock_guard lock(mutex_);
        for (auto& text : orders_) {
            auto o = nlohmann::json::parse(text);
            const auto& id = o["orderChainId"];
            // The chain id is compared as text whether the JSON holds a number or a string. An
            // order that is already CANCELED or REJECTED is skipped.
            if ((id.is_string() ? id.get<std::string>() : id.dump()) != chain || o.value("status", "") != "WORKING")
                continue;
            o["status"] = "CANCELED";
            text = o.dump();
            cancelled = true;
            break;
        }
    }
    if (!cancelled) return Reply{400, {}, R"({"errorCode":"ORDER_NOT_CANCELLABLE"})"};
    push_change([this] { return orders_frame(); });
    return Reply{200, {}, R"({"status":"OK"})"};
}

void DxTradingStandIn::hold_changes() {
    std::lock_guard lock(mutex_);
    // Repeated calls during one hold do not start a new hold number.
    if (!held_) ++holds_;
    held_ = true;
}

void DxTradingStandIn::release_changes() {
    {
        std::lock_guard lock(mutex_);
        held_ = false;
        // Marks every hold so far as released, which wakes each push waiting on one of them.
        released_ = holds_;
    }
    stop_.notify_all();
}

void DxTradingStandIn::push_change(std::function<std::string()> frame) {
    std::unique_lock lock(mutex_);
    // A change made while held waits for its own hold number. For example: hold, change A,
    // release, hold, change B. A waits for released_ >= 1, and B still waits for released_ >= 2
    // after the first release.
    const std::uint64_t hold = held_ ? holds_ : 0;  // 0: not held
    // Unheld with no delay, the frame is built and pushed on the caller's thread before it
    // returns.
    if (hold == 0 && options_.change_push_delay.count() == 0) {
        lock.unlock();
        push_to_all(frame());
        return;
    }
    // Once the destructor has set stopping_, no thread is started and the change is dropped.
    if (stopping_) return;
    delayed_pushes_.emplace_back([this, hold, frame = std::move(frame)] {
        {
            std::unique_lock wait(mutex_);
            // First waits out change_push_delay, which only stopping cuts short. A true result
            // means stopping, so nothing is sent.
            if (stop_.wait_for(wait, options_.change_push_delay, [this] { return stopping_.load(); })) return;
            stop_.wait(wait, [&] { return stopping_ || released_ >= hold; });
            if (stopping_) return;
        }
        push_to_all(frame());
    });
}

Reply DxTradingStandIn::switch_account(const RecordedRequest& request) {
    const std::string& live = options_.live_account;
    // Only a switch to live_account with carries_out_switches is acted on; any other switch gets a
    // plain 200.
    if (!options_.carries_out_switches || !request.target.ends_with("accountId=" + live)) return Reply{200};
    const std::string metrics = envelope(
        "ACCOUNT_METRICS",
        fmt::format(R"({{"allMetrics":{{"availableFunds":5000.0,"equity":25000.0,"openPl":310.0}},"accountId":"{}"}})",
                    live),
        live);
    // The live position and the NVDA order are pushed but not stored, so later orders and
    // positions frames show only the paper account's lists.
    const std::string position = R"({"uid":"p-live","accountId":")" + live +
                                 R"(","positionKey":{"instrumentId":3600,"positionCode":"NVDA-live"},)"
                                 R"("quantity":20,"cost":17600.0,"symbol":"NVDA"})";
    // These frames go out before the HTTP answer, which then waits switch_delay in the server and
    // carries switch_status.
    push_to_all(push_frame({envelope("ACCOUNT_SWITCHED", R"({"accountId":")" + live + R"("})"), metrics}));
    push_to_all(push_frame({envelope("POSITIONS", "[" + position + "]", live)}));
    push_to_all(push_frame(
        {envelope("ORDERS", "[" + order_json(6001, live, "NVDA", "BUY", 5, 880.0, "WORKING") + "]", live)}));
    Reply reply{options_.switch_status};
    reply.delay = options_.switch_delay;
    return reply;
}

void DxTradingStandIn::add_orders(int n) {
    {
        std::lock_guard lock(mutex_);
        for (int i = 0; i < n; ++i)
            orders_.push_back(order_json(next_order_id_++, options_.paper_account, "NVDA", "BUY", 1, 900.0, "WORKING"));
    }
    push_to_all(orders_frame());
}

void DxTradingStandIn::push_rejection(const std::string& symbol, const std::string& reason) {
    // orderKey "0" is not tied to any stored order.
    push_to_all(push_frame({envelope("MESSAGE", rejection_list(symbol, reason, "0"), options_.paper_account)}));
}

void DxTradingStandIn::push_to_all(const std::string& frame) {
    std::vector<std::shared_ptr<WsSession>> live;
    {
        std::lock_guard lock(mutex_);
        // The list is copied under the lock and sent outside it, so a slow send does not hold
        // mutex_ against the ticker or handlers.
        live = live_;
    }
    for (auto& s : live) s->send_text(frame);
}

void DxTradingStandIn::close_push_channels() {
    std::vector<std::shared_ptr<WsSession>> live;
    {
        std::lock_guard lock(mutex_);
        // Later pushes reach no session until a newly opened one joins live_ through on_open.
        live.swap(live_);
    }
    for (auto& s : live) s->send_close(1001, "going away");
}

std::vector<std::string> DxTradingStandIn::client_messages() {
    std::vector<std::string> out;
    // Drains every session ever opened, in session order, without waiting; "X" payloads and
    // non-text messages are left out.
    for (auto& s : push_->sessions())
        while (auto m = s->wait_message(std::chrono::milliseconds(0)))
            if (m->kind == ClientMessage::Kind::Text && m->payload != "X") out.push_back(m->payload);
    return out;
}

}  // namespace velquor::fake
