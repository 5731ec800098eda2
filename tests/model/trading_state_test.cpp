/*
 * Exercises how broker events fold into a TradingState: accounts, orders, positions, metrics,
 * quotes, instruments, short locates, routes and settings. Small builders create events, apply_all
 * passes them in order through apply_event, and snapshot reduces the result to plain strings so a
 * whole scenario is compared at once. While no account is current, orders and positions named for
 * an account wait in per-account buffers; an accounts event releases only the buffers of the
 * account it makes current. The state-line tests run one disabled test in a child process and
 * compare its standard error with the exact debug lines.
 */
#include "velquor/model/trading_state.hpp"

#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/child_process.hpp"
#include "velquor/model/debug_text.hpp"

namespace velquor {
namespace {

// ---- builders ---------------------------------------------------------------

Account acct(std::string id, OptText code = std::nullopt) {
    Account a;
    a.id = std::move(id);
    a.account_code = std::move(code);
    return a;
}

Order ord(std::string id) {
    Order o;
    o.orderId = std::move(id);
    return o;
}

Position pos(std::string uid, OptText symbol = std::nullopt, OptText instrument_id = std::nullopt) {
    Position p;
    p.uid = std::move(uid);
    p.symbol = std::move(symbol);
    // positionKey is set only when an instrument id is given, so a position built without one has
    // nothing to match against the instrument list.
    if (instrument_id) p.positionKey = PositionKey{std::move(instrument_id), std::nullopt};
    return p;
}

Instrument instr(OptText symbol, OptText id = std::nullopt, OptText description = std::nullopt) {
    Instrument i;
    i.symbol = std::move(symbol);
    i.id = std::move(id);
    i.description = std::move(description);
    return i;
}

AccountMetrics equity(double v) {
    AccountMetrics m;
    m.equity = v;
    return m;
}

// The current record is built from the id alone, so it carries no account code even if a listed
// record would.
BrokerEvent accounts(std::vector<std::string> ids, std::optional<std::string> current) {
    events::Accounts e;
    for (auto& id : ids) e.accounts.push_back(acct(id));
    if (current) e.current = acct(*current);
    return e;
}
BrokerEvent orders(std::string account, std::vector<std::string> ids) {
    events::Orders e{std::move(account), {}};
    for (auto& id : ids) e.orders.push_back(ord(id));
    return e;
}
BrokerEvent positions(std::string account, std::vector<Position> list) {
    return events::Positions{std::move(account), std::move(list)};
}
BrokerEvent metrics(std::string account, double v) { return events::AccountMetrics{equity(v), std::move(account)}; }
BrokerEvent switched(std::string account) { return events::AccountSwitched{std::move(account)}; }
BrokerEvent instruments(std::vector<Instrument> list) { return events::Instruments{std::move(list)}; }

// Scenario results depend on this order, because buffering, release and caching each react to what
// earlier events left behind.
void apply_all(TradingState& s, std::vector<BrokerEvent> evs) {
    for (auto& e : evs) apply_event(s, std::move(e));
}

// ---- what a scenario leaves -------------------------------------------------

using Buffered = std::map<std::string, std::vector<std::string>>;

// Holds only ids and short strings so expected states can be written with designated initializers
// and compared with the defaulted ==. Any field a case leaves out is expected to be empty or
// absent.
struct Snapshot {
    OptText current = {};
    OptF64 equity = {};
    std::vector<std::string> orders = {};     // orderId
    std::vector<std::string> positions = {};  // uid=symbol ("-" when absent)
    Buffered pending_orders = {};
    Buffered pending_positions = {};

    bool operator==(const Snapshot&) const = default;
};

// "?" marks a missing uid and "-" a missing symbol, so "b=-" means the symbol was never filled in.
std::string pos_text(const Position& p) { return p.uid.value_or("?") + "=" + p.symbol.value_or("-"); }

Snapshot snapshot(const TradingState& s) {
    Snapshot r;
    r.current = current_account_id(s);
    // Equity is read only when metrics exist, so an absent equity in a snapshot means no current
    // metrics at all.
    if (s.current_metrics) r.equity = s.current_metrics->equity;
    for (const auto& o : s.order_list) r.orders.push_back(o.orderId.value_or("?"));
    for (const auto& p : s.position_list) r.positions.push_back(pos_text(p));
    for (const auto& [id, list] : s.pending_orders)
        for (const auto& o : list) r.pending_orders[id].push_back(o.orderId.value_or("?"));
    for (const auto& [id, list] : s.pending_positions)
        for (const auto& p : list) r.pending_positions[id].push_back(pos_text(p));
    return r;
}

// Used by gtest to print snapshots in failure messages; buffered lists show only their size per
// account to keep the line short.
std::ostream& operator<<(std::ostream& os, const Snapshot& s) {
    os << "current=" << s.current.value_or("none") << " equity=" << (s.equity ? std::to_string(*s.equity) : "none")
       << " orders=[";
    for (const auto& o : s.orders) os << o << ' ';
    os << "] positions=[";
    for (const auto& p : s.positions) os << p << ' ';
    os << "] pending_orders={";
    for (const auto& [k, v] : s.pending_orders) os << k << ':' << v.size() << ' ';
    os << "} pending_positions={";
    for (const auto& [k, v] : s.pending_positions) os << k << ':' << v.size() << ' ';
    return os << '}';
}

TEST(TradingState, FreshStateIsEmpty) {
    const TradingState s = trading_state_new();
    EXPECT_EQ(snapshot(s), Snapshot{});
    EXPECT_TRUE(s.account_list.empty() && s.instrument_list.empty() && s.short_locates.empty());
    EXPECT_TRUE(s.quotes_by_symbol.empty() && s.metrics_cache.empty() && s.user_settings.empty());
    // With no current account there is no account id to build the route setting key from, so the
    // check is false.
    EXPECT_FALSE(has_stock_route(s));
    EXPECT_FALSE(current_account_id(s));
}

// Each case starts from a fresh state and applies its events in order, and the case name is
// attached to any failure.
TEST(TradingState, EventSequences) {
    struct Case {
        const char* name;
        std::function<std::vector<BrokerEvent>()> events;
        Snapshot expected;
    };
    const Case cases[] = {
        {"orders before any account wait; the second list replaces the first",
         [] { return std::vector<BrokerEvent>{orders("A", {"1"}), orders("A", {"2", "3"}), orders("B", {"9"})}; },
         {.pending_orders = {{"A", {"2", "3"}}, {"B", {"9"}}}}},
        {"accounts release the current account's lists only",
         [] {
             // B's orders stay buffered because the accounts event makes A current. A's buffered
             // orders and positions move into the live lists.
             return std::vector<BrokerEvent>{orders("A", {"2"}), orders("B", {"9"}), positions("A", {pos("p1", "X")}),
                                             accounts({"A", "B"}, "A")};
         },
         {.current = "A", .orders = {"2"}, .positions = {"p1=X"}, .pending_orders = {{"B", {"9"}}}}},
        {"orders with an empty id while no account is current apply at once",
         [] { return std::vector<BrokerEvent>{orders("", {"1"})}; },
         {.orders = {"1"}}},
        {"with a current account, other and empty ids are dropped",
         [] {
             // Only the exact id "A" is accepted once an account is current. "B", the empty id and
             // lowercase "a" are all dropped, so ids compare case-sensitively.
             return std::vector<BrokerEvent>{accounts({"A"}, "A"), orders("A", {"1"}), orders("B", {"2"}),
                                             orders("", {"3"}), positions("", {pos("p")}), orders("a", {"4"})};
         },
         {.current = "A", .orders = {"1"}}},
        {"an empty list of the current account empties it",
         [] { return std::vector<BrokerEvent>{accounts({"A"}, "A"), orders("A", {"1"}), orders("A", {})}; },
         {.current = "A"}},
        {"symbol fill-in from the instrument list",
         [] {
             // A position takes the symbol of the instrument whose id equals its instrument id.
             // With two instruments sharing id "7", the first (AAPL) is used, and a symbol the
             // position already has ("OWN") is kept. An unknown id, no key at all, or a matching
             // instrument without a symbol leaves the symbol absent.
             return std::vector<BrokerEvent>{
                 instruments({instr("AAPL", "7"), instr("DUP", "7"), instr(std::nullopt, "8")}),
                 positions("", {pos("a", std::nullopt, "7"), pos("b", std::nullopt, "5"), pos("c", "OWN", "7"),
                                pos("d"), pos("e", std::nullopt, "8")})};
         },
         {.positions = {"a=AAPL", "b=-", "c=OWN", "d=-", "e=-"}}},
        {"buffered positions are filled in against the list at release",
         [] {
             // The instrument list arrives after the position was buffered and still supplies
             // MSFT, so the lookup happens when the buffer is released, not when it is stored.
             return std::vector<BrokerEvent>{positions("A", {pos("a", std::nullopt, "7")}),
                                             instruments({instr("MSFT", "7")}), accounts({"A"}, "A")};
         },
         {.current = "A", .positions = {"a=MSFT"}}},
        {"the same current account again keeps figures and lists",
         [] {
             // The metrics for current account A set equity 5 directly. The later accounts event
             // names A as current again, so orders, positions and equity stay in place.
             return std::vector<BrokerEvent>{accounts({"A"}, "A"), metrics("A", 5), orders("A", {"1"}),
                                             positions("A", {pos("p", "X")}), accounts({"A", "B"}, "A")};
         },
         {.current = "A", .equity = 5, .orders = {"1"}, .positions = {"p=X"}}},
        {"switching accounts loads cached figures and empties the lists",
         [] {
             // B's 7 is cached while A is current; switching to B loads that 7 and empties A's
             // order list.
             return std::vector<BrokerEvent>{accounts({"A", "B"}, "A"), metrics("B", 7), metrics("A", 1),
                                             orders("A", {"1"}), accounts({"A", "B"}, "B")};
         },
         {.current = "B", .equity = 7}},
        {"switching to an account without cached figures clears them",
         [] {
             return std::vector<BrokerEvent>{accounts({"A", "B"}, "A"), metrics("A", 1), accounts({"A", "B"}, "B")};
         },
         {.current = "B"}},
        {"accounts without a current account drop it",
         [] { return std::vector<BrokerEvent>{accounts({"A"}, "A"), metrics("A", 1), accounts({"A"}, std::nullopt)}; },
         {}},
        {"account switched to another listed account",
         [] {
             // AccountSwitched to a listed account acts like a switch by accounts: B's cached 3
             // becomes the equity and A's order is gone.
             return std::vector<BrokerEvent>{accounts({"A", "B"}, "A"), metrics("B", 3), orders("A", {"1"}),
                                             switched("B")};
         },
         {.current = "B", .equity = 3}},
        {"account switched to an unknown id changes nothing",
         [] {
             // Neither "Z" nor "" appears in the account list, so both switches leave account,
             // equity and orders untouched.
             return std::vector<BrokerEvent>{accounts({"A"}, "A"), metrics("A", 1), orders("A", {"1"}), switched("Z"),
                                             switched("")};
         },
         {.current = "A", .equity = 1, .orders = {"1"}}},
        {"account switched does not release buffered lists",
         [] { return std::vector<BrokerEvent>{accounts({"A"}, std::nullopt), orders("A", {"1"}), switched("A")}; },
         {.current = "A", .pending_orders = {{"A", {"1"}}}}},
        {"metrics of another account are only cached",
         [] { return std::vector<BrokerEvent>{accounts({"A", "B"}, "A"), metrics("A", 1), metrics("B", 2)}; },
         {.current = "A", .equity = 1}},
        {"metrics with an empty id are ignored while an account is current",
         [] { return std::vector<BrokerEvent>{accounts({"A"}, "A"), metrics("A", 1), metrics("", 2)}; },
         {.current = "A", .equity = 1}},
        {"without a current account every metrics event is current",
         [] { return std::vector<BrokerEvent>{metrics("X", 1), metrics("", 2)}; },
         {.equity = 2}},
    };
    for (const auto& c : cases) {
        TradingState s = trading_state_new();
        apply_all(s, c.events());
        EXPECT_EQ(snapshot(s), c.expected) << c.name;
    }
}

// Account records are taken from each accounts event, while the metrics cache survives later
// accounts events and is consulted on every switch.
TEST(TradingState, AccountRecordsAndCacheAcrossSwitches) {
    TradingState s = trading_state_new();
    events::Accounts first{{acct("A", "old"), acct("B", "bee")}, acct("A", "old")};
    apply_event(s, std::move(first));
    apply_event(s, metrics("B", 2));
    apply_event(s, metrics("", 9));  // ignored: neither cached nor current
    // Only B's figures are cached, holding equity 2. A's were never sent, and the empty id was
    // discarded.
    EXPECT_EQ(s.metrics_cache.size(), 1u);
    EXPECT_EQ(s.metrics_cache.at("B"), equity(2));

    // Same current id again: the records are replaced, the rest stays.
    events::Accounts again{{acct("A", "new")}, acct("A", "new")};
    apply_event(s, std::move(again));
    EXPECT_EQ(s.current_account, acct("A", "new"));
    EXPECT_EQ(s.account_list, std::vector<Account>{acct("A", "new")});

    // The switch copies the whole listed record; lists stay for the same account
    // while the figures are reloaded from the cache (absent when none cached).
    s.current_metrics = equity(42);
    apply_event(s, orders("A", {"1"}));
    apply_event(s, switched("A"));
    EXPECT_FALSE(s.current_metrics);
    EXPECT_EQ(snapshot(s).orders, std::vector<std::string>{"1"});
    // The list is replaced by hand so that B carries code "bee". The switch then copies that
    // listed record into current_account and loads B's cached equity 2.
    s.account_list = {acct("A"), acct("B", "bee")};
    apply_event(s, switched("B"));
    EXPECT_EQ(s.current_account, acct("B", "bee"));
    EXPECT_EQ(s.current_metrics, equity(2));
}

// When no account is current, every id matches, even "". Otherwise only an exact match counts, so
// "a", "A " and "" fail against "A".
TEST(TradingState, EventAccountMatches) {
    TradingState none = trading_state_new();
    TradingState with_a = trading_state_new();
    apply_event(with_a, accounts({"A"}, "A"));
    struct Case {
        const TradingState* state;
        const char* id;
        bool matches;
    };
    const Case cases[] = {
        {&none, "", true}, {&none, "X", true}, {&with_a, "A", true},
        {&with_a, "", false}, {&with_a, "a", false}, {&with_a, "A ", false},
    };
    for (const auto& c : cases) EXPECT_EQ(event_account_matches(*c.state, c.id), c.matches) << c.id;
}

// The stock route is read from a user setting whose key embeds the current account id, as in
// "DEFAULT_ORDER_ROUTE_1234 STOCK". The check fails with no current account and after switching to
// 99, which has no such key. It also fails for a doubled space or a lowercase suffix.
TEST(TradingState, StockRouteAndCurrentAccountId) {
    TradingState s = trading_state_new();
    apply_event(s, events::UserSettings{{{"DEFAULT_ORDER_ROUTE_1234 STOCK", ""}}});
    EXPECT_FALSE(has_stock_route(s));  // no current account
    apply_event(s, accounts({"1234", "99"}, "1234"));
    EXPECT_TRUE(has_stock_route(s));
    EXPECT_EQ(current_account_id(s), "1234");
    apply_event(s, switched("99"));
    EXPECT_FALSE(has_stock_route(s));
    apply_event(s, events::UserSettings{{{"DEFAULT_ORDER_ROUTE_99  STOCK", "x"}, {"DEFAULT_ORDER_ROUTE_99 stock", "x"}}});
    EXPECT_FALSE(has_stock_route(s));
}

// Each update merges into the stored quote for its symbol. Fields present in the update overwrite,
// and absent ones keep their earlier value: last goes 3.0 then 4.0, while volume 100 survives. An
// update with no fields still creates an entry for a new symbol.
TEST(TradingState, PriceUpdatesMergeFieldByField) {
    auto update = [](std::string sym, OptF64 bid, OptF64 ask, OptF64 last, OptI64 volume = std::nullopt) {
        PriceUpdate u;
        u.symbol = std::move(sym);
        u.bid = bid;
        u.ask = ask;
        u.last = last;
        u.volume = volume;
        return BrokerEvent{events::PriceUpdate{u}};
    };
    TradingState s = trading_state_new();
    apply_event(s, update("X", 1.0, std::nullopt, std::nullopt));
    PriceUpdate want;
    want.symbol = "X";
    want.bid = 1.0;
    EXPECT_EQ(s.quotes_by_symbol.at("X"), want);

    apply_event(s, update("X", std::nullopt, 2.0, 3.0, 100));
    apply_event(s, update("X", std::nullopt, std::nullopt, 4.0));
    apply_event(s, update("Y", std::nullopt, std::nullopt, std::nullopt));
    want.ask = 2.0;
    want.last = 4.0;
    want.volume = 100;
    EXPECT_EQ(s.quotes_by_symbol.at("X"), want);
    EXPECT_EQ(s.quotes_by_symbol.at("Y").symbol, "Y");
    EXPECT_FALSE(s.quotes_by_symbol.at("Y").bid);
    EXPECT_EQ(s.quotes_by_symbol.size(), 2u);
}

// Renders each instrument as symbol:description, with "-" for a missing symbol, so tests can see
// both list order and which copy of a symbol won.
std::vector<std::string> described(const TradingState& s) {
    std::vector<std::string> out;
    for (const auto& i : s.instrument_list) out.push_back(i.symbol.value_or("-") + ":" + i.description.value_or(""));
    return out;
}

// Instruments merge by symbol. A repeated symbol overwrites its earlier entry where it stands, and
// new symbols are appended. The empty symbol is a key of its own, and instruments without a symbol
// share one slot, which is why only "-:2" remains.
TEST(TradingState, InstrumentsReplaceBySymbolInPlace) {
    TradingState s = trading_state_new();
    apply_event(s, instruments({instr("A", {}, "1"), instr("B", {}, "1"), instr("A", {}, "2"),
                                instr(std::nullopt, {}, "1"), instr(std::nullopt, {}, "2")}));
    apply_event(s, instruments({instr("C", {}, "1"), instr("B", {}, "2"), instr("", {}, "1")}));
    EXPECT_EQ(described(s), (std::vector<std::string>{"A:2", "B:2", "-:2", "C:1", ":1"}));

    // A copied state keeps merging correctly, and so does one whose list was
    // replaced or cleared from outside.
    TradingState copy = s;
    apply_event(copy, instruments({instr("C", {}, "2"), instr("D", {}, "1")}));
    EXPECT_EQ(described(copy), (std::vector<std::string>{"A:2", "B:2", "-:2", "C:2", ":1", "D:1"}));
    EXPECT_EQ(described(s), (std::vector<std::string>{"A:2", "B:2", "-:2", "C:1", ":1"}));

    // A list replaced from outside still merges by symbol: A is updated in place after Z, and B is
    // appended.
    s.instrument_list = {instr("Z", {}, "1"), instr("A", {}, "9")};
    apply_event(s, instruments({instr("A", {}, "3"), instr("B", {}, "3")}));
    EXPECT_EQ(described(s), (std::vector<std::string>{"Z:1", "A:3", "B:3"}));
    s.instrument_list.clear();
    apply_event(s, instruments({instr("A", {}, "4")}));
    EXPECT_EQ(described(s), (std::vector<std::string>{"A:4"}));
}

// Two lists of 3000 symbols that overlap by 1500 merge to 4500 entries in first-seen order.
// Symbols S1500 to S2999 carry the second description.
TEST(TradingState, LargeInstrumentMergeKeepsOneEntryPerSymbol) {
    TradingState s = trading_state_new();
    std::vector<Instrument> first, second;
    for (int i = 0; i < 3000; ++i) first.push_back(instr("S" + std::to_string(i), {}, "1"));
    for (int i = 1500; i < 4500; ++i) second.push_back(instr("S" + std::to_string(i), {}, "2"));
    apply_event(s, instruments(std::move(first)));
    apply_event(s, instruments(std::move(second)));
    ASSERT_EQ(s.instrument_list.size(), 4500u);
    for (int i = 0; i < 4500; ++i) {
        EXPECT_EQ(s.instrument_list[i].symbol, "S" + std::to_string(i));
        EXPECT_EQ(s.instrument_list[i].description, i < 1500 ? "1" : "2");
    }
}

// A rejection sets the reason on each order whose id or order code equals the rejection code. When
// a symbol is given, it also sets the reason on orders for that symbol whose status is exactly
// "REJECTED". Unmatched orders keep their reason, so order 0 keeps "earlier", and an empty code
// and symbol match nothing, not even order 4 with its absent fields.
TEST(TradingState, OrderRejectionFindsItsOrders) {
    auto order = [](OptText id, OptText code, OptText sym, OptText status) {
        Order o;
        o.orderId = std::move(id);
        o.orderCode = std::move(code);
        o.instrument = std::move(sym);
        o.status = std::move(status);
        return o;
    };
    const std::vector<Order> book = {
        order("123", "c9", "X", "WORKING"),   // 0: by id
        order("5", "123", "Y", "WORKING"),    // 1: by code
        order("6", "7", "X", "REJECTED"),     // 2: by symbol when rejected
        order("8", "9", "X", "rejected"),     // 3: status must match exactly
        order(std::nullopt, std::nullopt, std::nullopt, "REJECTED"),  // 4
    };
    struct Case {
        events::OrderRejection rejection;
        std::vector<bool> gets_reason;
    };
    const Case cases[] = {
        {{"123", "", "r"}, {true, true, false, false, false}},
        {{"", "X", "r"}, {false, false, true, false, false}},
        {{"123", "X", "r"}, {true, true, true, false, false}},
        {{"nope", "", "r"}, {false, false, false, false, false}},
        {{"", "", "r"}, {false, false, false, false, false}},
    };
    for (const auto& c : cases) {
        TradingState s = trading_state_new();
        // The empty account id with no current account puts the book straight into the live list,
        // in the same order.
        apply_event(s, events::Orders{"", book});
        s.order_list[0].rejectReason = "earlier";
        apply_event(s, BrokerEvent{c.rejection});
        for (std::size_t i = 0; i < book.size(); ++i) {
            const OptText want = c.gets_reason[i] ? OptText{"r"} : i == 0 ? OptText{"earlier"} : std::nullopt;
            EXPECT_EQ(s.order_list[i].rejectReason, want) << c.rejection.code << "/" << c.rejection.symbol << " #" << i;
        }
    }
}

// A short locate update replaces the entry with the same id in place and appends new ids, so "a"
// stays first with status Quoted. Destinations, default routes and user settings are each replaced
// whole by the latest event. Depth, time-and-sale and tick events leave the quote map empty.
TEST(TradingState, ShortLocatesRoutesAndSettingsReplace) {
    auto locate = [](std::string id, ShortLocateStatus st) {
        ShortLocateRequest r;
        r.id = std::move(id);
        r.status = st;
        return BrokerEvent{events::ShortLocateUpdate{r}};
    };
    TradingState s = trading_state_new();
    apply_all(s, [&] {
        std::vector<BrokerEvent> v;
        v.push_back(locate("a", ShortLocateStatus::Pending));
        v.push_back(locate("b", ShortLocateStatus::Pending));
        v.push_back(locate("a", ShortLocateStatus::Quoted));
        v.push_back(events::ShortLocateDestinations{{"D1", "D2"}});
        v.push_back(events::ShortLocateDestinations{{"D3"}});
        v.push_back(events::DefaultRoutes{{{"STOCK", {{"r", "1"}}}, {"OPT", {}}}});
        v.push_back(events::DefaultRoutes{{{"STOCK", {{"r", "2"}}}}});
        v.push_back(events::UserSettings{{{"k1", "v"}, {"k2", "v"}}});
        v.push_back(events::UserSettings{{{"k3", "v"}}});
        v.push_back(events::Depth{"X", {{1.0, 2.0, {}}}, {}});
        v.push_back(events::TimeAndSale{"X", "", 1, 2.0, 3.0});
        v.push_back(events::Tick{});
        return v;
    }());
    ASSERT_EQ(s.short_locates.size(), 2u);
    EXPECT_EQ(s.short_locates[0].id, "a");
    EXPECT_EQ(s.short_locates[0].status, ShortLocateStatus::Quoted);
    EXPECT_EQ(s.short_locates[1].id, "b");
    EXPECT_EQ(s.short_locate_destinations, std::vector<std::string>{"D3"});
    EXPECT_EQ(s.default_routes, (RouteMap{{"STOCK", {{"r", "2"}}}}));
    EXPECT_EQ(s.user_settings, (SettingsMap{{"k3", "v"}}));
    EXPECT_TRUE(s.quotes_by_symbol.empty());
}

// ---- [state] lines ------------------------------------------------------------

TEST(DebugText, ValueForms) {
    struct Case {
        std::string got;
        std::string want;
    };
    const Case cases[] = {
        {debug_quoted("plain"), R"("plain")"},
        {debug_quoted("q\"b\\n\nr\rt\tz"), R"("q\"b\\n\nr\rt\tz")"},
        {debug_quoted(std::string("a\0b", 3)), R"("a\0b")"},
        {debug_quoted("\x1b[2J\x7f\x01"), R"("\u{1b}[2J\u{7f}\u{1}")"},
        {debug_quoted("\xC2\x85\xC2\xA0\xC3\xA9'"), "\"\\u{85}\xC2\xA0\xC3\xA9'\""},
        {debug_quoted(""), R"("")"},
        {debug_opt_text(std::nullopt), "None"},
        {debug_opt_text("x"), R"(Some("x"))"},
        {debug_opt_number(std::nullopt), "None"},
        {debug_opt_number(2.0), "Some(2.0)"},
        {debug_opt_number(1.5e-5), "Some(1.5e-5)"},
        {debug_opt_number(std::nan("")), "Some(NaN)"},
        {debug_text_list({}), "[]"},
        {debug_text_list({"a", "b\"c"}), R"(["a", "b\"c"])"},
        {debug_text_map(std::map<std::string, std::string>{}), "{}"},
        {debug_text_map(std::map<std::string, std::string>{{"k", "v"}, {"l", "w"}}), R"({"k": "v", "l": "w"})"},
        {debug_text_map(std::map<std::string, std::map<std::string, std::string>>{{"S", {{"a", "b"}}}, {"T", {}}}),
         R"({"S": {"a": "b"}, "T": {}})"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

// Runs only in a child process, whose standard error the parent reads.
TEST(StateLines, DISABLED_ApplyEveryKindOfEvent) {
    // Events are chosen to produce each kind of state line, with tabs, quotes and NaN to exercise
    // escaping. Orders, positions, depth, time-and-sale and tick events write no line, so their
    // absence from the expected output is checked too.
    TradingState s = trading_state_new();
    std::vector<BrokerEvent> v;
    v.push_back(orders("A", {"1"}));
    v.push_back(positions("A", {pos("p", std::nullopt, "7")}));
    Instrument with_fields = instr("AAPL", "7");
    with_fields.additionalFields = TextMap{{"k", "v"}};
    v.push_back(instruments({with_fields, instr(std::nullopt)}));
    AccountMetrics m;
    m.equity = 1.0;
    m.stockBuyingPower = 2.5;
    m.dayClosedPl = 1e-5;
    // B's metrics arrive while no account is current, so they match and print, yet the later
    // switch to B reports metrics_cached=true.
    v.push_back(events::AccountMetrics{m, "B"});
    v.push_back(accounts({"A", "B"}, "A"));
    v.push_back(switched("Z"));
    v.push_back(switched("B"));
    // Switching to B a second time prints same=true.
    v.push_back(switched("B"));
    v.push_back(metrics("A\t\"x", 1));
    PriceUpdate u;
    u.symbol = "MSFT";
    u.bid = 1e16;
    u.ask = std::nan("");
    v.push_back(events::PriceUpdate{u});
    v.push_back(events::ShortLocateDestinations{{"LOC1", "a\"b"}});
    ShortLocateRequest r;
    r.id = "sl1";
    r.symbol = "GME";
    r.status = ShortLocateStatus::Quoted;
    v.push_back(events::ShortLocateUpdate{r});
    v.push_back(events::OrderRejection{"c1", "", "no money"});
    v.push_back(events::DefaultRoutes{{{"STOCK", {{"route", "SMART"}}}}});
    v.push_back(events::UserSettings{{{"a", "1"}, {"b", "2"}}});
    v.push_back(orders("B", {"2"}));
    v.push_back(positions("B", {}));
    v.push_back(events::Depth{});
    v.push_back(events::TimeAndSale{});
    v.push_back(events::Tick{});
    v.push_back(accounts({"B"}, "B"));
    apply_all(s, std::move(v));
}

// Expects the full list of state lines on standard error when VELQUOR_DEBUG is set, even to an
// empty value, and nothing at all when it is unset.
TEST(StateLines, WrittenOnlyWithTheDebugSwitch) {
    const std::string lines =
        "[state] INSTRUMENT sym=Some(\"AAPL\") additionalFields=Some({\"k\": \"v\"})\n"
        "[state] INSTRUMENT sym=None additionalFields=None\n"
        "[state] ACCOUNT_METRICS accountId=\"B\" current=None matches=true\n"
        "[state] Metrics values: equity=Some(1.0) bp=Some(2.5) openPl=None dayRpl=Some(1e-5)\n"
        "[state] ACCOUNTS: old_current=None new_current=Some(\"A\") available=2\n"
        "[state] Account changed — metrics_cached=false\n"
        "[state] Applying 1 buffered positions for account A\n"
        "[state] Applying 1 buffered orders for account A\n"
        "[state] ACCOUNT_SWITCHED: old=Some(\"A\") new=Z\n"
        "[state] ACCOUNT_SWITCHED: account Z not found in accounts list\n"
        "[state] ACCOUNT_SWITCHED: old=Some(\"A\") new=B\n"
        "[state] Switched to account B, same=false, metrics_cached=true\n"
        "[state] ACCOUNT_SWITCHED: old=Some(\"B\") new=B\n"
        "[state] Switched to account B, same=true, metrics_cached=true\n"
        "[state] ACCOUNT_METRICS accountId=\"A\\t\\\"x\" current=Some(\"B\") matches=false\n"
        "[state] PRICE_UPDATE symbol=MSFT bid=Some(1e16) ask=Some(NaN) last=None\n"
        "[state] SHORT_LOCATE_DESTINATIONS: [\"LOC1\", \"a\\\"b\"]\n"
        "[state] SHORT_LOCATE_UPDATE: id=sl1 symbol=GME status=Quoted\n"
        "[state] ORDER_REJECTION: code=c1 symbol= reason=no money\n"
        "[state] DEFAULT_ROUTES: {\"STOCK\": {\"route\": \"SMART\"}}\n"
        "[state] USER_SETTINGS: 2 keys\n"
        "[state] ACCOUNTS: old_current=Some(\"B\") new_current=Some(\"B\") available=1\n";
    struct Case {
        std::optional<std::string> debug;
        std::string err;
    };
    const Case cases[] = {{"", lines}, {std::nullopt, ""}};
    for (const auto& c : cases) {
        const auto child =
            testing::run_test_in_child("StateLines.DISABLED_ApplyEveryKindOfEvent", {{"VELQUOR_DEBUG", c.debug}});
        // Confirms the child actually ran the disabled test; otherwise an empty error stream would
        // pass the unset case by accident.
        EXPECT_TRUE(testing::ran_one_test(child)) << child.out;
        EXPECT_EQ(child.err, c.err);
    }
}

}  // namespace
}  // namespace velquor
