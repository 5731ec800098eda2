/*
 * Draws the main screen's positions table from app.state.position_list, building rows on demand
 * through position_row. Focus is the reverse of the orders table's. When app.focus_orders is
 * false, this table gets the Cyan border, the Tab hint in its title and the close hints. Selection
 * and scrolling live in app.positions_table, which the stateful render reads and updates.
 */
#include "render/positions_table.hpp"

#include <fmt/format.h>

#include "render/cell_format.hpp"
#include "ui/table.hpp"

namespace velquor::render {
namespace {

using ui::Color;
using ui::Style;
using ui::TableCell;

ui::Row position_row(const Position& p, const App& app, bool focused) {
    // The label falls back from the symbol to the position key's code, and then to "?".
    std::string symbol = p.symbol                                    ? *p.symbol
                         : p.positionKey && p.positionKey->positionCode ? *p.positionKey->positionCode
                                                                        : std::string("?");
    // Only an exact match with the app's active symbol turns the symbol Cyan.
    const bool active = app.active_symbol && *app.active_symbol == symbol;
    const double qty = p.quantity.value_or(0.0);
    const Style white = Style().fg(Color::White);
    std::vector<TableCell> cells;
    cells.reserve(5);
    cells.emplace_back(std::move(symbol), Style().fg(active ? Color::Cyan : Color::White).bold());
    // A flat or long quantity is Green and a short one is Red, both bold.
    cells.emplace_back(quantity_text(qty), Style().fg(qty >= 0 ? Color::Green : Color::Red).bold());
    cells.emplace_back(price_cell(p.cost), white);
    cells.emplace_back(price_cell(p.costBasis), white);
    // IBKR closes no position: "x" would only say so.
    const bool closable = focused && qty != 0 && !connected_to_ibkr(app);
    cells.emplace_back(closable ? "x:close" : "", Style().fg(Color::Gray));
    return ui::Row(std::move(cells));
}

}  // namespace

void draw_positions_table(ui::Frame& frame, ui::Rect area, App& app) {
    const auto& positions = app.state.position_list;
    const bool focused = !app.focus_orders;
    const std::string title = focused ? fmt::format(" Positions ({}) — Tab:switch ", positions.size())
                                      : fmt::format(" Positions ({}) ", positions.size());
    using C = ui::Constraint;
    // Each row is built when the table asks for its index, so it reflects the app's state at draw
    // time.
    const auto row_at = [&](std::size_t i) { return position_row(positions[i], app, focused); };
    const auto table =
        ui::Table(positions.size(), row_at,
                  {C::percentage(28), C::percentage(15), C::percentage(20), C::percentage(22), C::percentage(15)})
            .header(ui::Row({"Symbol", "Qty", "Cost", "Cost Basis", ""}, Style().fg(Color::Yellow).bold()))
            .block(ui::Block()
                       .borders(ui::Borders::ALL)
                       .title(ui::Line(title))
                       .border_style(Style().fg(focused ? Color::Cyan : Color::Gray)))
            .highlight_style(Style().fg(Color::White).bg(Color::Blue).bold());
    frame.render_stateful_widget(table, area, app.positions_table);
}

}  // namespace velquor::render
