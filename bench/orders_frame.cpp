// Frames with a long order history: the main loop's update turn plus the
// whole main screen drawn at 200x60 through the diffing terminal, with 1,000,
// 10,000 and 100,000 orders and 10 positions, order times not pre-sorted.
//
// Each case runs twice: "Baseline" is the way frames used to be built (a
// map merged every turn, every order copied and sorted for the table and
// again for the P&L pass on every frame, one row object per order); "Now"
// is the program's own code. Idle frames change nothing; change frames bring
// one orders event with one order that moves to the top of the rows first:
// a closing fill ("fill") or an update of a working order ("working").

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/app.hpp"
#include "app/session.hpp"
#include "connected_app.hpp"
#include "render/cell_format.hpp"
#include "render/draw_ui.hpp"
#include "render/main_screen.hpp"
#include "render/orders_table.hpp"
#include "render/positions_table.hpp"
#include "ui/layout.hpp"
#include "ui/paragraph.hpp"
#include "ui/table.hpp"
#include "ui/terminal.hpp"

namespace {

using namespace velquor;

// ---------------------------------------------------------------------------
// The old copy-and-sort path, kept here only as the baseline.
namespace baseline {

using History = std::map<std::string, Order, std::less<>>;
using Pnl = std::unordered_map<std::string, double, OrderKeyHash, std::equal_to<>>;
using TimedOrder = std::pair<std::string_view, const Order*>;

bool is_final(const OptText& status) {
    if (!status) return false;
    const std::string& s = *status;
    return s == "FILLED" || s == "COMPLETED" || s == "CANCELLED" || s == "CANCELED" || s == "REJECTED" ||
           s == "EXPIRED";
}

bool first_leg_effect_is(const Order& order, std::string_view effect) {
    if (!order.legs || order.legs->empty()) return false;
    const OptText& pe = order.legs->front().positionEffect;
    return pe && *pe == effect;
}

void merge(History& history, const std::vector<Order>& order_list) {
    for (const Order& order : order_list) {
        std::string_view key = order_key(order);
        if (key.empty()) continue;
        auto it = history.find(key);
        if (it != history.end())
            it->second = order;
        else
            history.emplace(std::string(key), order);
    }
}

std::vector<const Order*> sorted_refs(const History& history) {
    std::vector<TimedOrder> timed;
    timed.reserve(history.size());
    for (const auto& entry : history) timed.emplace_back(order_time_key(entry.second), &entry.second);
    std::stable_sort(timed.begin(), timed.end(),
                     [](const TimedOrder& a, const TimedOrder& b) { return b.first < a.first; });
    std::vector<const Order*> refs;
    refs.reserve(timed.size());
    for (const TimedOrder& t : timed) refs.push_back(t.second);
    return refs;
}

std::vector<Order> sorted_rows(const History& history) {
    std::vector<Order> rows;
    rows.reserve(history.size());
    for (const Order* order : sorted_refs(history)) rows.push_back(*order);
    return rows;
}

struct Lot {
    double price;
    double quantity;
};
struct LotQueue {
    std::vector<Lot> lots;
    std::size_t head = 0;
    bool empty() const { return head == lots.size(); }
};

Pnl realized(const std::vector<Order>& rows) {
    std::vector<TimedOrder> oldest_first;
    oldest_first.reserve(rows.size());
    for (const Order& order : rows) oldest_first.emplace_back(order_time_key(order), &order);
    std::stable_sort(oldest_first.begin(), oldest_first.end(),
                     [](const TimedOrder& a, const TimedOrder& b) { return a.first < b.first; });
    std::unordered_map<std::string_view, LotQueue> lots_by_instrument;
    for (const TimedOrder& t : oldest_first) {
        const Order& o = *t.second;
        if (!first_leg_effect_is(o, "OPENING") || !is_final(o.status)) continue;
        if (!o.averagePrice || !o.filledQuantity || *o.filledQuantity == 0.0) continue;
        if (!o.instrument || o.instrument->empty()) continue;
        lots_by_instrument[*o.instrument].lots.push_back(Lot{*o.averagePrice, std::fabs(*o.filledQuantity)});
    }
    Pnl pnl;
    for (const TimedOrder& t : oldest_first) {
        const Order& o = *t.second;
        if (!first_leg_effect_is(o, "CLOSING") || !is_final(o.status) || !o.averagePrice) continue;
        double remaining = std::fabs(o.filledQuantity.value_or(0.0));
        if (!(remaining > 0.0)) continue;
        const double close = *o.averagePrice;
        std::string_view key = order_key(o);
        if (key.empty()) continue;
        auto found = lots_by_instrument.find(std::string_view(o.instrument ? *o.instrument : ""));
        if (found == lots_by_instrument.end()) continue;
        LotQueue& queue = found->second;
        const bool buy = o.side && *o.side == "BUY";
        double sum = 0.0;
        while (remaining > 0.0 && !queue.empty()) {
            Lot& lot = queue.lots[queue.head];
            double take = std::min(remaining, lot.quantity);
            sum += buy ? (lot.price - close) * take : (close - lot.price) * take;
            lot.quantity -= take;
            remaining -= take;
            if (lot.quantity < 0.0001) ++queue.head;
        }
        pnl.insert_or_assign(std::string(key), sum);
    }
    return pnl;
}

// Which rows can be on screen; the rest stayed empty row objects.
struct RowsInView {
    std::size_t b1 = 0, e1 = 0, b2 = 0, e2 = 0;
    RowsInView(std::size_t rows, std::size_t height, const ui::TableState& state) {
        if (rows == 0) return;
        const std::size_t offset = std::min(state.offset(), rows - 1);
        const std::size_t selected = std::min(state.selected().value_or(0), rows - 1);
        b1 = offset, e1 = offset + height;
        b2 = selected + 1 > height ? selected + 1 - height : 0, e2 = selected + height;
    }
    bool contains(std::size_t i) const { return (i >= b1 && i < e1) || (i >= b2 && i < e2); }
};

std::optional<double> realized_in(const Pnl& pnl, const Order& o) {
    if (const auto key = order_key(o); !key.empty())
        if (const auto it = pnl.find(key); it != pnl.end()) return it->second;
    return std::nullopt;
}

void draw_orders_table(ui::Frame& frame, ui::Rect area, App& app, const History& history) {
    using ui::Color;
    using ui::Style;
    using C = ui::Constraint;
    const auto sorted = sorted_rows(history);
    const auto pnl = realized(sorted);
    const bool focused = app.focus_orders;
    const RowsInView in_view(sorted.size(), area.height, app.orders_table);
    std::vector<ui::Row> rows(sorted.size());
    for (std::size_t i = 0; i < sorted.size(); ++i)
        if (in_view.contains(i)) rows[i] = render::order_row(sorted[i], realized_in(pnl, sorted[i]), focused);
    const std::string title = focused ? fmt::format(" Orders ({}) — Tab:switch ", sorted.size())
                                      : fmt::format(" Orders ({}) ", sorted.size());
    const auto table =
        ui::Table(std::move(rows), {C::percentage(10), C::percentage(7), C::percentage(7), C::percentage(7),
                                    C::percentage(8), C::percentage(8), C::percentage(9), C::percentage(12),
                                    C::percentage(12), C::percentage(10)})
            .header(ui::Row({"Symbol", "Side", "Type", "Qty", "Limit", "Fill", "P&L", "Status", "Time", ""},
                            Style().fg(Color::Yellow).bold()))
            .block(ui::Block().borders(ui::Borders::ALL).title(ui::Line(title)).border_style(
                Style().fg(focused ? Color::Cyan : Color::Gray)))
            .highlight_style(Style().fg(Color::White).bg(Color::Blue).bold());
    frame.render_stateful_widget(table, area, app.orders_table);
}

void draw_main_screen(ui::Frame& frame, App& app, const History& history) {
    const auto rows = ui::Layout::vertical({ui::Constraint::length(1), ui::Constraint::length(4),
                                            ui::Constraint::length(1), ui::Constraint::min(6),
                                            ui::Constraint::length(1)})
                          .split(frame.area());
    frame.render_widget(ui::Paragraph(render::status_bar_line(app)), rows[0]);
    render::draw_metrics_box(frame, rows[1], app);
    frame.render_widget(ui::Paragraph(render::quote_line(app)), rows[2]);
    const auto tables =
        ui::Layout::vertical({ui::Constraint::percentage(40), ui::Constraint::percentage(60)}).split(rows[3]);
    render::draw_positions_table(frame, tables[0], app);
    draw_orders_table(frame, tables[1], app, history);
    render::draw_footer(frame, rows[4], app);
}

// The old turn: the state's list merged every turn, the active symbol taken
// from a fresh sort.
void update_turn(App& app, History& history) {
    std::vector<BrokerEvent> batch;
    for (;;) {
        auto got = app.events->try_recv();
        if (got.status != RecvStatus::Value) break;
        batch.push_back(std::move(*got.value));
    }
    for (auto& event : batch) {
        const bool has_orders = std::holds_alternative<events::Orders>(event);
        apply_event(app.state, std::move(event));
        if (has_orders) merge(history, app.state.order_list);
    }
    merge(history, app.state.order_list);
    if (auto sel = app.orders_table.selected(); sel && *sel >= history.size())
        app.orders_table.select(history.empty() ? std::nullopt : std::optional<std::size_t>(history.size() - 1));
    std::optional<std::string> candidate;
    if (auto sel = app.orders_table.selected()) {
        const auto rows = sorted_refs(history);
        if (*sel < rows.size()) candidate = rows[*sel]->instrument;
    }
    if (candidate && candidate != app.active_symbol) {
        (void)app.broker->subscribe_quotes({*candidate});
        app.active_symbol = std::move(candidate);
    }
}

}  // namespace baseline

// ---------------------------------------------------------------------------

// Order i: half fills (opening or closing by blocks of 50), half working;
// times scattered so that no input is already in order.
Order make_order(std::size_t i, std::size_t symbols = 50) {
    Order o;
    o.orderId = fmt::format("ord-{}", i);
    o.orderChainId = fmt::format("chain-{}", i);
    o.instrument = fmt::format("SYM{}", i % symbols);
    o.side = i % 2 == 0 ? "BUY" : "SELL";
    o.type = i % 5 == 0 ? "MARKET" : "LIMIT";
    o.quantity = i % 2 == 0 ? 100.0 : -100.0;
    o.limitPrice = 100.0 + static_cast<double>(i % 50);
    const bool done = i % 4 != 0;
    o.status = done ? "FILLED" : "WORKING";
    if (done) {
        o.averagePrice = 100.0 + static_cast<double>(i % 50) + static_cast<double>(i % 7) * 0.1;
        o.filledQuantity = 100.0;
    }
    OrderLeg leg;
    leg.positionEffect = (i / 50) % 2 == 0 ? "OPENING" : "CLOSING";
    o.legs = std::vector<OrderLeg>{leg};
    const std::size_t t = (i * 7919) % 86000;  // a permutation of the day's seconds for i < 86000
    o.transactionTime = fmt::format("2024-05-01T{:02}:{:02}:{:02}.{:03}Z", t / 3600, (t / 60) % 60, t % 60, i % 1000);
    return o;
}

// The update that a change frame brings: an order filled, or a working one
// updated, later than anything before, so it moves to the top. Working
// updates go to orders that were working from the start: neither version
// can move a realised figure.
Order moved_order(std::size_t n, std::size_t turn, bool fill, std::size_t symbols = 50) {
    const std::size_t key = fill ? (turn * 37) % n : ((turn * 37) % (n / 4)) * 4;
    Order o = make_order(key, symbols);
    o.transactionTime = fmt::format("2024-05-02T{:02}:{:02}:{:02}.{:03}Z", (turn / 3600000) % 24,
                                    (turn / 60000) % 60, (turn / 1000) % 60, turn % 1000);
    if (fill) {
        o.status = "FILLED";
        o.averagePrice = 101.5;
        o.filledQuantity = 100.0;
        o.legs->front().positionEffect = "CLOSING";
    } else {
        o.status = "WORKING";
        o.averagePrice.reset();
        o.filledQuantity.reset();
        o.legs->front().positionEffect = "OPENING";
    }
    return o;
}

std::vector<Order> make_orders(std::size_t n, std::size_t symbols = 50) {
    std::vector<Order> orders;
    orders.reserve(n);
    for (std::size_t i = 0; i < n; ++i) orders.push_back(make_order(i, symbols));
    return orders;
}

// A connected session with 10 positions, the orders table focused on row
// 500 (or the last), and an event channel the benchmark feeds.
struct Session {
    App app;
    std::optional<Sender<BrokerEvent>> events;

    explicit Session(std::size_t orders, std::size_t symbols) : app(bench::connected_app(10)) {
        app.state.order_list = make_orders(orders, symbols);
        auto [tx, rx] = make_channel<BrokerEvent>();
        events.emplace(std::move(tx));
        app.events.emplace(std::move(rx));
        app.focus_orders = true;
        app.orders_table.select(std::min<std::size_t>(500, orders - 1));
        app.status = "Refreshed";
    }
};

enum class Change { None, Fill, Working };

// One frame as the main loop makes it now.
void BM_FrameNow(benchmark::State& state, Change change, std::size_t symbols) {
    const auto n = static_cast<std::size_t>(state.range(0));
    Session s(n, symbols);
    s.app.order_list_changed = true;  // the connect's first list
    update_turn(s.app);
    ui::StringSink sink;
    ui::Terminal term(sink, {200, 60});
    (void)term.draw([&](ui::Frame& f) { draw_ui(f, s.app); });
    std::size_t turn = 0;
    for (auto _ : state) {
        ++turn;
        if (change != Change::None)
            s.events->send(events::Orders{"1001", {moved_order(n, turn, change == Change::Fill, symbols)}});
        sink.bytes.clear();
        update_turn(s.app);
        auto r = term.draw([&](ui::Frame& f) { draw_ui(f, s.app); });
        benchmark::DoNotOptimize(r);
        benchmark::DoNotOptimize(sink.bytes.data());
    }
}

// The same frame the old way.
void BM_FrameBaseline(benchmark::State& state, Change change, std::size_t symbols) {
    const auto n = static_cast<std::size_t>(state.range(0));
    Session s(n, symbols);
    baseline::History history;
    baseline::update_turn(s.app, history);
    ui::StringSink sink;
    ui::Terminal term(sink, {200, 60});
    (void)term.draw([&](ui::Frame& f) { baseline::draw_main_screen(f, s.app, history); });
    std::size_t turn = 0;
    for (auto _ : state) {
        ++turn;
        if (change != Change::None)
            s.events->send(events::Orders{"1001", {moved_order(n, turn, change == Change::Fill, symbols)}});
        sink.bytes.clear();
        baseline::update_turn(s.app, history);
        auto r = term.draw([&](ui::Frame& f) { baseline::draw_main_screen(f, s.app, history); });
        benchmark::DoNotOptimize(r);
        benchmark::DoNotOptimize(sink.bytes.data());
    }
}

void sizes(benchmark::internal::Benchmark* b) {
    b->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
}

// 50 symbols; then a history traded in one symbol only, where the P&L pass
// of that symbol is the whole history.
BENCHMARK_CAPTURE(BM_FrameBaseline, idle, Change::None, 50)->Apply(sizes);
BENCHMARK_CAPTURE(BM_FrameNow, idle, Change::None, 50)->Apply(sizes);
BENCHMARK_CAPTURE(BM_FrameBaseline, fill, Change::Fill, 50)->Apply(sizes);
BENCHMARK_CAPTURE(BM_FrameNow, fill, Change::Fill, 50)->Apply(sizes);
BENCHMARK_CAPTURE(BM_FrameBaseline, working, Change::Working, 50)->Apply(sizes);
BENCHMARK_CAPTURE(BM_FrameNow, working, Change::Working, 50)->Apply(sizes);
BENCHMARK_CAPTURE(BM_FrameBaseline, idle_one_symbol, Change::None, 1)->Apply(sizes);
BENCHMARK_CAPTURE(BM_FrameNow, idle_one_symbol, Change::None, 1)->Apply(sizes);
BENCHMARK_CAPTURE(BM_FrameBaseline, fill_one_symbol, Change::Fill, 1)->Apply(sizes);
BENCHMARK_CAPTURE(BM_FrameNow, fill_one_symbol, Change::Fill, 1)->Apply(sizes);

// Merging one orders event of one order into a history of 100,000: the
// order moves to the top each time.
std::vector<std::vector<Order>> one_order_events() {
    std::vector<std::vector<Order>> lists;
    for (std::size_t turn = 1; turn <= 4096; ++turn) lists.push_back({moved_order(100000, turn, true)});
    return lists;
}

void BM_MergeOneBaseline(benchmark::State& state) {
    baseline::History history;
    baseline::merge(history, make_orders(100000));
    const auto lists = one_order_events();
    std::size_t turn = 0;
    for (auto _ : state) baseline::merge(history, lists[turn++ % lists.size()]);
}
BENCHMARK(BM_MergeOneBaseline)->Unit(benchmark::kMicrosecond);

void BM_MergeOneNow(benchmark::State& state) {
    OrderHistory history;
    merge_order_history(history, make_orders(100000));
    const auto lists = one_order_events();
    std::size_t turn = 0;
    for (auto _ : state) merge_order_history(history, lists[turn++ % lists.size()]);
}
BENCHMARK(BM_MergeOneNow)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
