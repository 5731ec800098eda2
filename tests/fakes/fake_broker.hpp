#pragma once
// A Broker that records every call and answers from a script, for the
// terminal's tests at the Broker seam.

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "velquor/broker.hpp"
#include "velquor/connect_result.hpp"

namespace velquor::fakes {

// Scripted answers come from the public fields below, and fail_next queues failures that override
// them.
class FakeBroker : public Broker {
public:
    explicit FakeBroker(std::string name = "fake") : name_(std::move(name)) {}

    // Every call as "operation(arg, arg, ...)", in call order.
    std::vector<std::string> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    void clear_calls() {
        std::lock_guard lock(mutex_);
        calls_.clear();
    }
    // The next call of `operation` fails with `error` (once per call to this).
    void fail_next(const std::string& operation, BrokerError error) {
        std::lock_guard lock(mutex_);
        // Failures queue per operation and are used oldest first, so two calls here make the next
        // two calls of that operation fail.
        failures_[operation].push_back(std::move(error));
    }

    std::string place_order_reply = "order placed";
    std::string cancel_reply = "cancelled";
    std::string close_reply = "closed";
    // Returned whole by fetch_positions and fetch_orders while `fetches` is on.
    std::vector<Position> positions;
    std::vector<Order> orders;
    // Off: the fetches bring nothing, as for a back-end whose lists come by push.
    bool fetches = true;
    std::vector<SymbolMatch> matches;
    Instrument instrument;
    // The account its orders and closes name; a successful switch_account
    // moves it. Unset: what `in_step_with` says (the keys' harness points it
    // at the screen's account, a broker in step with the screen), else none.
    std::optional<std::string> account;
    // Asked only while `account` is unset; an unset function gives no account.
    std::function<std::optional<std::string>()> in_step_with;
    // Runs inside each call, before it answers: what the back-end's threads
    // send while the caller waits.
    std::function<void(const std::string& operation)> while_answering;

    Result<std::string> place_order(const std::string& symbol, const std::string& side, const std::string& order_type,
                                    double quantity, std::optional<double> limit_price,
                                    std::optional<double> stop_price, const std::string& tif,
                                    const OptText& position_effect, const OptText& instrument_id) override {
        // Unset optionals show as "-". For example, a buy limit of 100 AAPL at 150.5, day, with
        // nothing else set, is recorded as "place_order(AAPL, buy, limit, 100, 150.5, -, day, -,
        // -)".
        return answer("place_order", {symbol, side, order_type, fmt::format("{}", quantity), opt(limit_price),
                                      opt(stop_price), tif, opt(position_effect), opt(instrument_id)},
                      place_order_reply);
    }
    Result<std::string> cancel_order(const std::string& account_id, const std::string& order_id) override {
        return answer("cancel_order", {account_id, order_id}, cancel_reply);
    }
    Result<std::string> close_position(const std::string& position_code, const std::string& symbol) override {
        return answer("close_position", {position_code, symbol}, close_reply);
    }
    Result<std::vector<SymbolMatch>> search_symbols(const std::string& text) override {
        return answer("search_symbols", {text}, matches);
    }
    Result<Instrument> instrument_info(const std::string& symbol) override {
        return answer("instrument_info", {symbol}, instrument);
    }
    Result<void> switch_account(const std::string& account_id) override {
        auto switched = answer_void("switch_account", {account_id});
        // A queued failure leaves `account` as it was, so later orders still name the old account.
        if (switched) account = account_id;
        return switched;
    }
    Result<void> subscribe_quotes(const std::vector<std::string>& symbols) override {
        return answer_void("subscribe_quotes", {list(symbols)});
    }
    Result<void> subscribe_depth(const std::vector<std::string>& add, const std::vector<std::string>& remove) override {
        return answer_void("subscribe_depth", {list(add), list(remove)});
    }
    Result<void> subscribe_time_and_sales(const std::vector<std::string>& add,
                                          const std::vector<std::string>& remove) override {
        return answer_void("subscribe_time_and_sales", {list(add), list(remove)});
    }
    Result<FetchedList<Position>> fetch_positions() override {
        // With `fetches` off, the result succeeds but carries std::nullopt in place of a list.
        return answer("fetch_positions", {}, fetches ? FetchedList<Position>(positions) : std::nullopt);
    }
    Result<FetchedList<Order>> fetch_orders() override {
        return answer("fetch_orders", {}, fetches ? FetchedList<Order>(orders) : std::nullopt);
    }
    std::string broker_name() override {
        record("broker_name", {});
        return name_;
    }
    // Not recorded: the keys ask it before every trade.
    std::optional<std::string> trading_account() const override {
        // A set `account`, whether scripted or moved by a switch, takes precedence over
        // in_step_with.
        if (account) return account;
        return in_step_with ? in_step_with() : std::nullopt;
    }
    Result<void> request_order_history(std::int64_t from_ms, std::int64_t to_ms) override {
        return answer_void("request_order_history", {std::to_string(from_ms), std::to_string(to_ms)});
    }
    Result<void> issue_short_locate(const std::string& symbol, std::int64_t quantity) override {
        return answer_void("issue_short_locate", {symbol, std::to_string(quantity)});
    }
    Result<void> accept_short_locate(const std::string& id) override { return answer_void("accept_short_locate", {id}); }
    Result<void> decline_short_locate(const std::string& id) override {
        return answer_void("decline_short_locate", {id});
    }
    void disconnect() override { record("disconnect", {}); }

    static std::string opt(const std::optional<double>& v) { return v ? fmt::format("{}", *v) : "-"; }
    static std::string opt(const OptText& v) { return v ? *v : "-"; }
    // Symbols join with commas and no spaces, for example "[AAPL,MSFT]"; an empty list shows as
    // "[]".
    static std::string list(const std::vector<std::string>& v) { return fmt::format("[{}]", fmt::join(v, ",")); }

private:
    void record(const std::string& op, const std::vector<std::string>& args) {
        std::lock_guard lock(mutex_);
        calls_.push_back(fmt::format("{}({})", op, fmt::join(args, ", ")));
    }
    std::optional<BrokerError> take_failure(const std::string& op) {
        std::lock_guard lock(mutex_);
        auto it = failures_.find(op);
        if (it == failures_.end() || it->second.empty()) return std::nullopt;
        BrokerError e = std::move(it->second.front());
        it->second.pop_front();
        return e;
    }
    template <class T>
    Result<T> answer(const std::string& op, const std::vector<std::string>& args, const T& value) {
        // Recording comes first, so a call that fails still shows in calls().
        record(op, args);
        // Runs after record has released the mutex, so the hook may call calls() or fail_next
        // without deadlock. Its failures still count, because take_failure runs after it.
        if (while_answering) while_answering(op);
        if (auto e = take_failure(op)) return unexpected(std::move(*e));
        return value;
    }
    Result<void> answer_void(const std::string& op, const std::vector<std::string>& args) {
        record(op, args);
        if (while_answering) while_answering(op);
        if (auto e = take_failure(op)) return unexpected(std::move(*e));
        return {};
    }

    std::string name_;
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
    // Operation name to its queue of pending failures; an empty queue means the call succeeds.
    std::map<std::string, std::deque<BrokerError>> failures_;
};

// A stream start whose event sender stays with the test.
class FakeStartStream : public StartStream {
public:
    struct Shared {
        std::optional<Sender<BrokerEvent>> sender;
        int runs = 0;
    };
    // `shared` stays with the test as well, so it can reach the sender after the stream object has
    // been handed over.
    explicit FakeStartStream(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
    StartedStream run() override {
        auto [tx, rx] = make_channel<BrokerEvent>();
        // Each run replaces the sender, so the test's events go to the stream started last; `runs`
        // counts the starts.
        shared_->sender.emplace(std::move(tx));
        ++shared_->runs;
        // The stream's thread does nothing and ends at once; events come only from the test
        // through `sender`.
        return {std::move(rx), std::thread([] {})};
    }

private:
    std::shared_ptr<Shared> shared_;
};

}  // namespace velquor::fakes
