#pragma once
// An App driven key by key, with a fake broker at the Broker seam, a memory
// credential store, connection attempts kept by the test and an optional
// debug-log file to read back.

#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/app.hpp"
#include "app/debug_log.hpp"
#include "fakes/fake_broker.hpp"
#include "keys/handle_key.hpp"

namespace velquor::test {

using console::Key;
using console::KeyCode;
using console::KeyEvent;
using console::KeyKind;
using console::Modifiers;

inline constexpr Modifiers SHIFT = Modifiers::SHIFT;
inline constexpr Modifiers CTRL = Modifiers::CONTROL;
inline constexpr Modifiers ALT = Modifiers::ALT;

inline KeyEvent ch(char32_t c, Modifiers mods = Modifiers::NONE) {
    return KeyEvent{KeyKind::Press, KeyCode::character(c), mods};
}
inline KeyEvent named(Key k, Modifiers mods = Modifiers::NONE) {
    return KeyEvent{KeyKind::Press, KeyCode::named(k), mods};
}

inline Position position(std::optional<std::string> symbol, std::optional<double> quantity = 10.0,
                         std::optional<std::string> uid = std::nullopt,
                         std::optional<std::string> code = std::nullopt) {
    Position p;
    p.symbol = std::move(symbol);
    p.quantity = quantity;
    p.uid = std::move(uid);
    if (code) p.positionKey = PositionKey{std::nullopt, std::move(code)};
    return p;
}

inline Order order(std::string id, std::string symbol, std::string time, std::optional<std::string> status = "WORKING") {
    Order o;
    o.orderId = std::move(id);
    o.instrument = std::move(symbol);
    o.transactionTime = std::move(time);
    o.status = std::move(status);
    return o;
}

inline PriceUpdate quote(std::string symbol, std::optional<double> bid, std::optional<double> ask,
                         std::optional<double> last = std::nullopt) {
    PriceUpdate q;
    q.symbol = std::move(symbol);
    q.bid = bid;
    q.ask = ask;
    q.last = last;
    return q;
}

inline Account account(std::string id, std::optional<bool> paper) {
    Account a;
    a.id = std::move(id);
    a.paper_money = paper;
    return a;
}

struct Harness {
    App app;
    std::shared_ptr<MemoryCredentialStore> store = std::make_shared<MemoryCredentialStore>();
    std::shared_ptr<fakes::FakeBroker> broker;
    // Every connection attempt started: its result sender and Config copy.
    std::vector<std::pair<Sender<ConnectResult>, Config>> attempts;

    Harness() {
        app.credentials = store;
        app.start_connect = [this](Sender<ConnectResult> tx, Config c) { attempts.emplace_back(std::move(tx), std::move(c)); };
    }

    // A session as the main loop leaves it after a connect, with a back-end
    // of that name ("dxtrade", "ibkr").
    fakes::FakeBroker& connect(const std::string& name = "fake") {
        broker = std::make_shared<fakes::FakeBroker>(name);
        broker->in_step_with = [this] { return current_account_id(app.state); };
        app.broker = broker;
        app.broker_name = broker->broker_name();
        broker->clear_calls();
        return *broker;
    }

    void add_quote(PriceUpdate q) { app.state.quotes_by_symbol[q.symbol] = std::move(q); }

    bool press(const KeyEvent& key) { return handle_key(app, key); }
    void type(std::u32string_view text) {
        for (char32_t c : text) press(ch(c));
    }
    std::vector<std::string> calls() const { return broker ? broker->calls() : std::vector<std::string>{}; }
};

// A private folder removed at the end.
struct TempDir : velquor::testing::TempDir {
    TempDir() : velquor::testing::TempDir("velquor-keys") {}
};

inline std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_text(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// Points the process-wide debug log at a fresh file for one test.
class DebugLogFile {
public:
    DebugLogFile() : path_(dir_.file("debug.log")) { open_debug_log(path_); }
    std::string text() const { return read_text(path_); }
    const std::string& path() const { return path_; }

private:
    TempDir dir_;
    std::string path_;
};

// The calls that trade or fetch, in the order made.
inline std::vector<std::string> trading_calls(const std::vector<std::string>& calls) {
    std::vector<std::string> out;
    for (const auto& call : calls) {
        for (const char* op :
             {"place_order(", "cancel_order(", "close_position(", "fetch_positions(", "fetch_orders("}) {
            if (call.rfind(op, 0) == 0) out.push_back(call);
        }
    }
    return out;
}

struct TradingKey {
    const char* name;
    bool orders;  // focus
    std::vector<KeyEvent> keys;
};

// Every key that sends an order, a cancel or a close, on a highlighted row
// of the table it needs.
inline const std::vector<TradingKey>& trading_keys() {
    static const std::vector<TradingKey> keys = {
        {"x close", false, {ch('x')}},
        {"Shift+X", false, {ch('X', SHIFT)}},
        {"half close", false, {ch('C', SHIFT)}},
        {"limit buy", false, {ch('!')}},
        {"limit sell", false, {ch('1', ALT)}},
        {"cancel", true, {ch('x')}},
        {"order form", false, {ch('b'), ch('1'), named(Key::Enter), named(Key::Esc)}},
    };
    return keys;
}

using velquor::testing::ScopedEnv;

}  // namespace velquor::test
