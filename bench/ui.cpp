// One frame of a busy main screen: 200x60 console, orders table of 1,000
// rows rebuilt every frame, drawn through the diffing terminal.

#include "ui/block.hpp"
#include "ui/layout.hpp"
#include "ui/paragraph.hpp"
#include "ui/table.hpp"
#include "ui/terminal.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <string>
#include <vector>

namespace {

using namespace velquor::ui;
using C = Constraint;

// State kept between frames: the bid text, the only content that changes, and the two tables'
// selection states.
struct Screen {
    std::string bid = "101.25";
    TableState orders;
    TableState positions;
};

// Splits the area into a 1-line header, a 4-line bordered box, a 1-line quote line, the tables at
// least 6 lines tall, and a 1-line footer. On a 60-line console the fixed rows take 7 lines,
// leaving 53 for the tables.
void paint(Frame& f, Screen& s) {
    const auto rows = Layout::vertical({C::length(1), C::length(4), C::length(1), C::min(6), C::length(1)}).split(f.area());
    Paragraph(Line{Span(" dxtrade ", Style().fg(Color::Black).bg(Color::Cyan).bold()),
                   Span("  ACC-1  PAPER", Style().fg(Color::White)), Span("  "),
                   Span(" CONNECTED ", Style().fg(Color::Black).bg(Color::Green).bold())})
        .render(rows[0], f.buffer());
    // Draws only the borders; nothing is rendered inside this box.
    Block().borders(Borders::ALL).border_style(Style().fg(Color::Gray)).render(rows[1], f.buffer());
    // `s.bid` is the only text that differs between frames, so every other cell matches the
    // previous frame.
    Paragraph(Line{Span("  AAPL", Style().fg(Color::White).bold()), Span("  Bid ", Style().fg(Color::DarkGray)),
                   Span(s.bid, Style().fg(Color::Green).bold()), Span("  Ask ", Style().fg(Color::DarkGray)),
                   Span("101.27", Style().fg(Color::Red).bold())})
        .render(rows[2], f.buffer());
    // The tables area is split 40/60 between positions and orders.
    const auto tables = Layout::vertical({C::percentage(40), C::percentage(60)}).split(rows[3]);

    // Thirty position rows are rebuilt on every call, so building them is part of each timed
    // frame. The five column widths sum to 100%.
    std::vector<Row> pos;
    for (int i = 0; i < 30; ++i)
        pos.push_back(Row({TableCell(fmt::format("SYM{}", i), Style().fg(Color::White).bold()),
                           TableCell(fmt::format("{:.1f}", i * 10.0), Style().fg(Color::Green).bold()),
                           TableCell("101.25"), TableCell("3037.50"), TableCell("x:close", Style().fg(Color::Gray))}));
    // Passes `s.positions`, so its selection persists across frames instead of resetting with each
    // new Table.
    f.render_stateful_widget(
        Table(std::move(pos), {C::percentage(28), C::percentage(15), C::percentage(20), C::percentage(22), C::percentage(15)})
            .header(Row({"Symbol", "Qty", "Cost", "Cost Basis", ""}, Style().fg(Color::Yellow).bold()))
            .block(Block().borders(Borders::ALL).title(" Positions (30) — Tab:switch ").border_style(Style().fg(Color::Cyan)))
            .highlight_style(Style().fg(Color::White).bg(Color::Blue).bold()),
        tables[0], s.positions);

    // The 1,000 order rows are rebuilt each frame, and the reserve avoids regrowing the vector
    // during the build.
    std::vector<Row> orders;
    orders.reserve(1000);
    for (int i = 0; i < 1000; ++i) {
        // Even rows are green BUY and odd rows red SELL, giving alternating styles for the diff to
        // compare.
        const bool buy = i % 2 == 0;
        orders.push_back(Row({TableCell(fmt::format("SYM{}", i % 50), Style().fg(Color::White)),
                              TableCell(buy ? "BUY" : "SELL", Style().fg(buy ? Color::Green : Color::Red).bold()),
                              TableCell("LIMIT", Style().fg(Color::White)), TableCell(fmt::format("{:.1f}", 100.0 + i)),
                              TableCell("101.25"), TableCell("--"), TableCell(fmt::format("+{:.2f}", i * 0.5)),
                              TableCell("WORKING", Style().fg(Color::Cyan)), TableCell("14:32:10"),
                              TableCell("x:cancel", Style().fg(Color::Gray))}));
    }
    // `s.orders` carries the selection at row 500 set by the benchmark.
    f.render_stateful_widget(
        Table(std::move(orders), {C::percentage(10), C::percentage(7), C::percentage(7), C::percentage(7), C::percentage(8),
                                  C::percentage(8), C::percentage(9), C::percentage(12), C::percentage(12), C::percentage(10)})
            .header(Row({"Symbol", "Side", "Type", "Qty", "Limit", "Fill", "P&L", "Status", "Time", ""},
                        Style().fg(Color::Yellow).bold()))
            .block(Block().borders(Borders::ALL).title(" Orders (1000) ").border_style(Style().fg(Color::Gray)))
            .highlight_style(Style().fg(Color::White).bg(Color::Blue).bold()),
        tables[1], s.orders);
    Paragraph(Line(Span(" ↑↓/jk:select  Tab:focus  q:quit", Style().fg(Color::Gray)))).render(rows[4], f.buffer());
}

// Whole frame: rows built, widgets rendered, diffed and written.
void BM_Frame200x60Orders1000(benchmark::State& state) {
    StringSink sink;
    Terminal term(sink, {200, 60});
    Screen screen;
    // Selects a row deep in the list, so the table must deal with a selection far past its first
    // visible rows.
    screen.orders.select(500);
    std::size_t turn = 0;
    for (auto _ : state) {
        // Alternates the bid text, so consecutive frames always differ in that span.
        screen.bid = (++turn % 2) ? "101.25" : "101.30";
        sink.bytes.clear();
        auto r = term.draw([&](Frame& f) { paint(f, screen); });
        benchmark::DoNotOptimize(r);
        benchmark::DoNotOptimize(sink.bytes.data());
    }
}
BENCHMARK(BM_Frame200x60Orders1000)->Unit(benchmark::kMicrosecond);

// Bytes written when only the bid changes, against a full repaint.
void BM_QuoteChangeBytes(benchmark::State& state) {
    StringSink sink;
    Terminal term(sink, {200, 60});
    Screen screen;
    // Empties the sink before the first draw, so `full` counts only that draw's bytes.
    sink.bytes.clear();
    (void)term.draw([&](Frame& f) { paint(f, screen); });
    // The first draw writes every cell of a fresh terminal, which gives the full-repaint size.
    const double full = static_cast<double>(sink.bytes.size());
    std::size_t changed = 0, turn = 0;
    for (auto _ : state) {
        screen.bid = (++turn % 2) ? "101.30" : "101.25";
        sink.bytes.clear();
        (void)term.draw([&](Frame& f) { paint(f, screen); });
        // The diffing terminal should write far fewer bytes here than `full`, since only the bid
        // cells changed; the last turn's count is reported.
        changed = sink.bytes.size();
    }
    state.counters["bytes_full_repaint"] = full;
    state.counters["bytes_quote_change"] = static_cast<double>(changed);
}
BENCHMARK(BM_QuoteChangeBytes)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
