/*
 * Lays out and draws the main screen from top to bottom. The rows are a status bar, a four-row
 * bordered metrics box, the quote line, the positions and orders tables, and the footer. Each
 * piece reads only app state. Connection state chooses the broker label, badge and footer hint,
 * and the current account and metrics fill the top rows.
 */
#include "render/main_screen.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "render/cell_format.hpp"
#include "render/hotkey_legend.hpp"
#include "render/orders_table.hpp"
#include "render/palette.hpp"
#include "render/positions_table.hpp"
#include "ui/block.hpp"
#include "ui/layout.hpp"
#include "ui/paragraph.hpp"

namespace velquor::render {

const char* const kVersionText = VELQUOR_VERSION_TEXT;

namespace {

using ui::Color;
using ui::Span;
using ui::Style;

const Style kWhite = Style().fg(Color::White);
const Style kWhiteBold = Style().fg(Color::White).bold();

std::string broker_label(const App& app) {
    // A connected broker shows its own name. Otherwise the label comes from the configured broker
    // type.
    if (app.broker) return app.broker_name;
    return app.config.broker.broker_type == BrokerType::ibkr ? "IBKR" : "dxTrade";
}

std::string account_text(const App& app) {
    const auto& state = app.state;
    // When there is no current account, the text is empty while a broker is present and the
    // connect prompt otherwise.
    if (!state.current_account) return app.broker ? std::string() : std::string("  press c to connect");
    const Account& acc = *state.current_account;
    // The switch hint appears only when there is more than one account to switch to.
    const std::string suffix = state.account_list.size() >= 2
                                   ? fmt::format("  ({} accounts — a:switch)", state.account_list.size())
                                   : std::string();
    return fmt::format("  {}  {}{}", acc.account_code.value_or(acc.id), acc.is_paper() ? "PAPER" : "LIVE", suffix);
}

Span connection_badge(const App& app) {
    // The checks run in order: a connection attempt in progress wins over having no broker, and
    // both win over a lost connection.
    if (app.connecting) return Span(" CONNECTING… ", Style().fg(Color::Black).bg(Color::Yellow).bold());
    if (!app.broker) return Span(" DISCONNECTED ", Style().fg(Color::White).bg(Color::Red).bold());
    if (app.connection_lost) return Span(" CONNECTION LOST ", Style().fg(Color::White).bg(Color::Red).bold());
    return Span(" CONNECTED ", Style().fg(Color::Black).bg(Color::Green).bold());
}

Span pnl_span(const std::optional<double>& value) {
    CellText cell = pnl_cell(value);
    return Span(std::move(cell.text), Style().fg(cell.color).bold());
}

// Same text as a P&L cell, "--" or two decimals, but always white: these figures are not coloured
// by sign.
Span figure_span(const std::optional<double>& value) { return Span(pnl_cell(value).text, kWhiteBold); }

std::string footer_hint(const App& app) {
    if (app.broker)
        return " ↑↓/jk:select  Tab:focus  b:buy  s:sell  x:close/cancel  a:accounts  r:refresh  Esc:config  q:quit";
    if (app.connecting) return " connecting…  q:quit";
    return " c:connect  Esc:config  q:quit";
}

std::string_view trim_start(std::string_view s) {
    // Removes the hint's own leading blank when it follows a status message, which supplies its
    // own spacing.
    const auto first = s.find_first_not_of(" \t\r\n");
    return first == std::string_view::npos ? std::string_view() : s.substr(first);
}

}  // namespace

ui::Line status_bar_line(const App& app) {
    return ui::Line{
        Span(fmt::format(" {} ", broker_label(app)), Style().fg(Color::Black).bg(Color::Cyan).bold()),
        Span(account_text(app), kWhite),
        Span("  "),
        connection_badge(app),
    };
}

void draw_metrics_box(ui::Frame& frame, ui::Rect area, const App& app) {
    const auto block = ui::Block().borders(ui::Borders::ALL).border_style(kGray);
    frame.render_widget(block, area);
    // The bordered block's inner area is split into two single rows, one for each line of figures.
    const auto rows = ui::Layout::vertical({ui::Constraint::length(1), ui::Constraint::length(1)}).split(block.inner(area));
    const auto& m = app.state.current_metrics;
    // Reads one optional figure through a pointer to member. Every figure is absent while no
    // metrics have arrived.
    const auto field = [&](std::optional<double> AccountMetrics::*member) -> std::optional<double> {
        return m ? (*m).*member : std::nullopt;
    };
    frame.render_widget(ui::Paragraph(ui::Line{
                            Span("  Equity ", kGray),
                            figure_span(field(&AccountMetrics::equity)),
                            Span("     BP ", kGray),
                            figure_span(field(&AccountMetrics::stockBuyingPower)),
                            Span("     Open P&L ", kGray),
                            pnl_span(field(&AccountMetrics::openPl)),
                        }),
                        rows[0]);
    frame.render_widget(ui::Paragraph(ui::Line{
                            Span("  Day RPL ", kGray),
                            pnl_span(field(&AccountMetrics::dayClosedPl)),
                            Span("     Margin ", kGray),
                            figure_span(field(&AccountMetrics::initialMargin)),
                        }),
                        rows[1]);
}

ui::Line quote_line(const App& app) {
    // With no active symbol, the prompt replaces the quote and the hotkey legend alike.
    if (!app.active_symbol)
        return ui::Line(Span("  navigate to a position or order — that symbol becomes active for hotkeys", kDarkGray));
    const std::string& symbol = *app.active_symbol;
    ui::Line line{Span("  "), Span(symbol, kWhiteBold), Span("  ")};
    auto& spans = line.spans;
    const auto quote = app.state.quotes_by_symbol.find(symbol);
    if (quote != app.state.quotes_by_symbol.end()) {
        const auto price = [&](const char* label, const std::optional<double>& value, Style style) {
            // A missing bid, ask or last adds nothing, not even its label.
            if (!value) return;
            spans.emplace_back(label, kDarkGray);
            spans.emplace_back(fixed_text(*value, 2), style);
            spans.emplace_back("  ");
        };
        price("Bid ", quote->second.bid, Style().fg(Color::Green).bold());
        price("Ask ", quote->second.ask, Style().fg(Color::Red).bold());
        price("Last ", quote->second.last, kWhite);
    } else {
        spans.emplace_back("no quote", kDarkGray);
        spans.emplace_back("  ");
    }
    // The hotkey legend follows the prices; with no bindings it adds no spans.
    auto legend = hotkey_legend(app.config.hotkeys);
    spans.insert(spans.end(), std::make_move_iterator(legend.begin()), std::make_move_iterator(legend.end()));
    return line;
}

void draw_footer(ui::Frame& frame, ui::Rect area, const App& app) {
    const std::string hint = footer_hint(app);
    ui::Line line;
    if (!app.status.empty()) {
        line.spans.emplace_back(fmt::format(" {} ", one_line_text(app.status)),
                                Style().fg(Color::White).bg(Color::DarkGray));
        line.spans.emplace_back(fmt::format("  {}", trim_start(hint)), kGray);
    } else {
        line.spans.emplace_back(hint, kGray);
    }
    // The width is taken before the line is moved into the paragraph.
    const std::size_t used = line.width();
    frame.render_widget(ui::Paragraph(std::move(line)), area);
    // The status and the hint come first: the version takes only the columns
    // they leave, one blank apart from them, and is cut or dropped to fit.
    if (used + 1 >= area.width) return;
    const ui::Line version(Span(fmt::format("v{} ", kVersionText), kDarkGray));
    // For example, an area 80 wide with 75 columns used leaves 80 - 75 - 1 = 4. A version text 8
    // wide is then narrowed to 4 columns, flush with the right edge.
    const auto width = static_cast<std::uint16_t>(std::min(version.width(), area.width - used - 1));
    frame.render_widget(ui::Paragraph(version),
                        ui::Rect(static_cast<std::uint16_t>(area.right() - width), area.y, width, 1));
}

void draw_main_screen(ui::Frame& frame, App& app) {
    // The rows are 1, 4, 1, at least 6, and 1 high, so the screen needs 13 rows for every part to
    // get its full height.
    const auto rows = ui::Layout::vertical({ui::Constraint::length(1), ui::Constraint::length(4),
                                            ui::Constraint::length(1), ui::Constraint::min(6),
                                            ui::Constraint::length(1)})
                          .split(frame.area());
    frame.render_widget(ui::Paragraph(status_bar_line(app)), rows[0]);
    draw_metrics_box(frame, rows[1], app);
    frame.render_widget(ui::Paragraph(quote_line(app)), rows[2]);
    // The space between the quote line and the footer goes 40% to positions and 60% to orders.
    const auto tables =
        ui::Layout::vertical({ui::Constraint::percentage(40), ui::Constraint::percentage(60)}).split(rows[3]);
    draw_positions_table(frame, tables[0], app);
    draw_orders_table(frame, tables[1], app);
    draw_footer(frame, rows[4], app);
}

}  // namespace velquor::render
