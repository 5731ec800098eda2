/*
 * Builds the main screen's orders table. draw_orders_table takes the order history's size and,
 * through a row callback, each entry it needs with that entry's realised P&L. order_row turns one
 * order into ten styled cells. A finished order (is_final_status) gets a grey row with its P&L
 * coloured by sign; a live order gets per-cell colours and, while the table has focus, a cancel
 * hint in its last column. The frame draws the table with app.orders_table, the selection and
 * scroll state kept between frames.
 */
#include "render/orders_table.hpp"

#include <cmath>

#include <fmt/format.h>

#include "render/cell_format.hpp"
#include "ui/table.hpp"
#include "velquor/model/order_status.hpp"

namespace velquor::render {
namespace {

using ui::Color;
using ui::Style;
using ui::TableCell;

// A missing field shows the fallback instead, e.g. an order with no side shows "?".
std::string text_or(const std::optional<std::string>& text, const char* fallback) {
    return text ? *text : std::string(fallback);
}

}  // namespace

ui::Row order_row(const Order& o, std::optional<double> realized, bool focused) {
    const bool done = is_final_status(o.status);
    const Style white = Style().fg(Color::White);

    std::vector<TableCell> cells;
    cells.reserve(10);
    if (done) {
        // Gray when no realised P&L is known; otherwise Green for zero or a gain and Red for a
        // loss, e.g. -12.5 gives Red.
        const Color pnl_color = !realized ? Color::Gray : *realized >= 0 ? Color::Green : Color::Red;
        cells.emplace_back(text_or(o.instrument, "?"));
        cells.emplace_back(text_or(o.side, "?"));
        cells.emplace_back(text_or(o.type, "?"));
        // The quantity is shown without its sign: -3 shows as 3, and a missing quantity shows as
        // 0.
        cells.emplace_back(quantity_text(std::fabs(o.quantity.value_or(0.0))));
        cells.emplace_back(price_cell(o.limitPrice));
        cells.emplace_back(price_cell(o.averagePrice));
        cells.emplace_back(signed_pnl_text(realized), Style().fg(pnl_color));
        cells.emplace_back(text_or(o.status, "?"));
        cells.emplace_back(order_time_cell(o));
        // The empty last cell keeps ten columns, matching live rows; a finished order never gets a
        // cancel hint.
        cells.emplace_back("");
        return ui::Row(std::move(cells), Style().fg(Color::Gray));
    }
    // Only the exact text "BUY" counts as a buy; any other side, or none, is drawn Red.
    const bool buy = o.side && *o.side == "BUY";
    cells.emplace_back(text_or(o.instrument, "?"), white);
    cells.emplace_back(text_or(o.side, "?"), Style().fg(buy ? Color::Green : Color::Red).bold());
    cells.emplace_back(text_or(o.type, "?"), white);
    cells.emplace_back(quantity_text(std::fabs(o.quantity.value_or(0.0))), white);
    cells.emplace_back(price_cell(o.limitPrice), white);
    cells.emplace_back(price_cell(o.averagePrice), white);
    cells.emplace_back(signed_pnl_text(realized));
    cells.emplace_back(text_or(o.status, "?"), Style().fg(Color::Cyan));
    cells.emplace_back(order_time_cell(o), white);
    // While the orders table has focus, every live row shows the hint, not only the selected one.
    cells.emplace_back(focused ? "x:cancel" : "", Style().fg(Color::Gray));
    return ui::Row(std::move(cells));
}

void draw_orders_table(ui::Frame& frame, ui::Rect area, App& app) {
    const OrderHistory& history = app.order_history;
    const bool focused = app.focus_orders;
    const std::size_t count = history.size();
    const std::string title = focused ? fmt::format(" Orders ({}) — Tab:switch ", count)
                                      : fmt::format(" Orders ({}) ", count);
    using C = ui::Constraint;
    // Only the rows on screen are built: a long history costs nothing more.
    const auto row_at = [&](std::size_t i) {
        // row_entry yields a pair whose second member is the order; realized takes the whole
        // entry.
        const auto& entry = history.row_entry(i);
        return order_row(entry.second, history.realized(entry), focused);
    };
    const auto table =
        ui::Table(count, row_at,
                  {C::percentage(10), C::percentage(7), C::percentage(7), C::percentage(7), C::percentage(8),
                   C::percentage(8), C::percentage(9), C::percentage(12), C::percentage(12), C::percentage(10)})
            .header(ui::Row({"Symbol", "Side", "Type", "Qty", "Limit", "Fill", "P&L", "Status", "Time", ""},
                            Style().fg(Color::Yellow).bold()))
            .block(ui::Block()
                       .borders(ui::Borders::ALL)
                       .title(ui::Line(title))
                       .border_style(Style().fg(focused ? Color::Cyan : Color::Gray)))
            .highlight_style(Style().fg(Color::White).bg(Color::Blue).bold());
    // Stateful rendering lets the table read and update the selection and offset in
    // app.orders_table, which is why app is not const.
    frame.render_stateful_widget(table, area, app.orders_table);
}

}  // namespace velquor::render
