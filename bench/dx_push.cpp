// DXtrade push frames: parse_push_frame followed by apply_push_event, per
// frame, beside nlohmann's bare parse of the same message text. Frames are
// shaped like the server's: a length prefix and one JSON envelope.

#include <cstdint>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "orders_body.hpp"
#include "velquor/dxtrade/push/push_frame.hpp"

namespace {

using velquor::TradingState;
using velquor::bench::orders_body;

// Quote i gets bid 100+i plus .25, ask plus .27 and mark plus .26, with a date one millisecond
// later than quote i-1.
std::string quotes_body(int count) {
    std::string out = "[";
    for (int i = 0; i < count; ++i) {
        if (i) out += ",";
        out += fmt::format(R"({{"symbol":"SYM{}","bid":{}.25,"ask":{}.27,"markPrice":{}.26,"date":{},)"
                           R"("tradingStatus":"OPEN"}})",
                           i, 100 + i, 100 + i, 100 + i, 1714998600000 + i);
    }
    return out + "]";
}

std::string ladder_side(double from, double step, int levels) {
    std::string out = "[";
    for (int i = 0; i < levels; ++i) {
        if (i) out += ",";
        out += fmt::format(R"({{"price":{:.2f},"size":{},"marketMakerTOs":[{{"exchangeCode":"NSDQ","size":{}}},)"
                           R"({{"exchangeCode":"ARCA","size":{}}}]}})",
                           from + step * i, 300 + i, 200 + i, 100);
    }
    return out + "]";
}

// One symbol's two books: the "ORDER" book and the regional composite.
std::string ladder_body(int levels) {
    std::string out = "[";
    for (const char* filter : {"ORDER", "COMPOSITE_REGIONAL"}) {
        if (out.size() > 1) out += ",";
        // Both books share the symbol and the same two ladder sides; only modelFilter differs.
        out += fmt::format(R"({{"orderBookSymbol":{{"symbol":"AAPL","modelFilter":"{}"}},"bids":{},"asks":{}}})", filter,
                           ladder_side(189.10, -0.01, levels), ladder_side(189.12, 0.01, levels));
    }
    return out + "]";
}

// Prints are split evenly over five symbols by integer division, so 50 gives 10 each and any
// remainder is dropped. Print 7 of SYM2 is priced 102.07.
std::string time_and_sale_body(int prints) {
    std::string out = "[";
    const int symbols = 5;
    for (int s = 0; s < symbols; ++s) {
        if (s) out += ",";
        out += fmt::format(R"({{"symbol":"SYM{}","list":[)", s);
        for (int i = 0; i < prints / symbols; ++i) {
            if (i) out += ",";
            out += fmt::format(R"({{"time":{},"exchangeCode":"NSDQ","price":{}.{:02},"size":{},"type":"REGULAR"}})",
                               1714998600000 + i, 100 + s, i, 100 * (i + 1));
        }
        out += "]}";
    }
    return out + "]";
}

std::string envelope(const char* type, const std::string& body) {
    return fmt::format(R"({{"accountId":"default:dxtrade-1234","type":"{}","body":{}}})", type, body);
}

// message.size() counts bytes. That equals a character count only for ASCII text, which every
// message built with it here is.
std::string with_length(const std::string& message) { return fmt::format("{}|{}", message.size(), message); }  // ASCII

// Gives the state the same account id that every envelope in this file carries, before any timed
// frame is applied.
TradingState synced_state() {
    TradingState state = velquor::trading_state_new();
    const std::string accounts = envelope(
        "ACCOUNTS", R"({"currentAccount":{"id":"default:dxtrade-1234"},"availableAccounts":[{"id":"default:dxtrade-1234"}]})");
    for (auto& e : velquor::parse_push_frame(with_length(accounts)).events) velquor::apply_push_event(state, std::move(e));
    return state;
}

// Both counters are rates, so the library divides them by the elapsed time. "MB" uses 10^6 bytes.
void rates(benchmark::State& state, std::size_t bytes) {
    const double n = static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes));
    state.counters["frames"] = benchmark::Counter(n, benchmark::Counter::kIsRate);
    state.counters["MB"] = benchmark::Counter(n * static_cast<double>(bytes) / 1e6, benchmark::Counter::kIsRate);
}

// The length prefix is built once, outside the timed loop. Every iteration applies to the same
// state, so repeated frames overwrite what the previous one left.
void decode_and_apply(benchmark::State& state, const std::string& message, std::size_t events) {
    const std::string frame = with_length(message);
    TradingState trading = synced_state();
    for (auto _ : state) {
        velquor::PushFrame f = velquor::parse_push_frame(frame);
        // f.events[0] is read only after the size test has passed, and `events` is 1 at every call
        // here.
        if (f.events.size() != events || std::holds_alternative<velquor::push_events::Unhandled>(f.events[0]))
            state.SkipWithError("the frame did not decode");
        for (auto& e : f.events) velquor::apply_push_event(trading, std::move(e));
        // Forces the state writes to memory so the apply step cannot be dropped.
        benchmark::ClobberMemory();
    }
    rates(state, frame.size());
}

void bare_parse(benchmark::State& state, const std::string& message) {
    for (auto _ : state) {
        auto value = nlohmann::json::parse(message);
        benchmark::DoNotOptimize(value);
    }
    rates(state, message.size());
}

// A frame of a megabyte made of lengths that never agree with it: the
// cutting must stay linear however many it has to try.
void disagreeing_lengths(benchmark::State& state) {
    std::string frame;
    while (frame.size() < 1'000'000) frame += "100000|";
    for (auto _ : state) {
        velquor::PushFrame f = velquor::parse_push_frame(frame);
        // A frame made only of prefixes must yield no events.
        if (!f.events.empty()) state.SkipWithError("events from nothing");
    }
    rates(state, frame.size());
}

// A megabyte of messages whose lengths are all wrong, each ending where a
// new prefix could begin: every '|' brings up to nine cuts to try, on text
// that is not ASCII, so each try counts UTF-16 units.
void resync_everywhere(benchmark::State& state, const std::string& unit) {
    std::string frame;
    while (frame.size() < 1'000'000) frame += unit;
    for (auto _ : state) {
        velquor::PushFrame f = velquor::parse_push_frame(frame);
        // No result is checked, so this keeps the parse from being optimised away.
        benchmark::DoNotOptimize(f);
    }
    rates(state, frame.size());
}

// The message has no length prefix: decode_and_apply adds one, bare_parse reads it as is.
struct Case {
    std::string name;
    std::string message;
};

std::vector<Case> cases() {
    return {
        {"QUOTE x1", envelope("QUOTE", quotes_body(1))},
        {"QUOTE x50", envelope("QUOTE", quotes_body(50))},
        {"ORDERS x10", envelope("ORDERS", orders_body(10))},
        {"ORDERS x100", envelope("ORDERS", orders_body(100))},
        {"ORDERS x1000", envelope("ORDERS", orders_body(1000))},
        {"LADDER 2x20", envelope("LADDER", ladder_body(20))},
        {"TIME_AND_SALE x50", envelope("TIME_AND_SALE", time_and_sale_body(50))},
    };
}

}  // namespace

// Registered before main runs, one pair per case.
const bool registered = [] {
    for (const Case& c : cases()) {
        // c.message is captured by value because the vector returned by cases() is gone once the
        // loop ends.
        benchmark::RegisterBenchmark(("push " + c.name).c_str(), [m = c.message](benchmark::State& s) {
            decode_and_apply(s, m, 1);
        });
        benchmark::RegisterBenchmark(("nlohmann " + c.name).c_str(), [m = c.message](benchmark::State& s) {
            bare_parse(s, m);
        });
    }
    benchmark::RegisterBenchmark("push 1 MB of lengths that disagree", disagreeing_lengths);
    benchmark::RegisterBenchmark("push 1 MB of wrong lengths after '}'", [](benchmark::State& s) {
        // Each unit is 13 bytes (brace, nine digits, bar, two-byte é), so 76,924 units make
        // 1,000,012 bytes.
        resync_everywhere(s, "}999999999|\xc3\xa9");
    });
    benchmark::RegisterBenchmark("push 1 MB of wrong lengths after '}' with envelopes", [](benchmark::State& s) {
        // The prefix says 7 but the message after it is longer and holds a non-ASCII symbol.
        resync_everywhere(s, R"(7|{"type":"QUOTE","body":[{"symbol":")" "\xc3\xa9" R"("}]})");
    });
    // Returning a value is what makes this initialiser, and so the registration, run at static
    // initialisation.
    return true;
}();

BENCHMARK_MAIN();
