/*
 * Draws the account switcher over the main screen. It is a centred box at most 50 columns wide and
 * sized to the account list, clipped to the screen height. Each account row shows a
 * current-account marker, the id, the account code (or the id again), and PAPER or LIVE. The row
 * at app.popup_index is highlighted, and a key hint fills the box's last row.
 */
#include "render/account_popup_overlay.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "render/overlay_box.hpp"
#include "ui/paragraph.hpp"

namespace velquor::render {

void draw_account_popup(ui::Frame& frame, const App& app) {
    using ui::Color;
    using ui::Style;
    const ui::Rect screen = frame.area();
    const auto& accounts = app.state.account_list;
    // Four rows beyond the account count, capped at the screen's height. On a short screen the box
    // shrinks, and the loop below then lists fewer accounts.
    const auto height = static_cast<std::uint16_t>(std::min<std::size_t>(accounts.size() + 4, screen.height));
    const auto width = std::min<std::uint16_t>(screen.width, 50);
    const ui::Rect inner = draw_overlay_box(frame, centered_rect(width, height, screen), " Switch Account ");
    // A box with no inner rows has no room for the hint, and room below would underflow.
    if (inner.height == 0) return;

    // The last row holds the hint; the rows above hold as many accounts as fit.
    const std::size_t room = inner.height - 1u;
    const auto& current = app.state.current_account;
    std::vector<ui::Line> lines;
    // Only the first `room` accounts are listed. The list starts at index 0 and does not scroll.
    for (std::size_t i = 0; i < accounts.size() && i < room; ++i) {
        const Account& acc = accounts[i];
        const bool is_current = current && current->id == acc.id;
        const std::string text = fmt::format("{}{} · {} · {}", is_current ? "● " : "  ", acc.id,
                                             acc.account_code.value_or(acc.id), acc.is_paper() ? "PAPER" : "LIVE");
        // The selection highlight wins over the bold of the current account, so a selected current
        // account still reads in black on cyan.
        const Style style = i == app.popup_index ? Style().fg(Color::Black).bg(Color::Cyan).bold()
                            : is_current         ? Style().fg(Color::White).bold()
                                                 : Style().fg(Color::White);
        lines.emplace_back(ui::Span(text, style));
    }
    if (!lines.empty())
        frame.render_widget(ui::Paragraph(std::move(lines)),
                            ui::Rect(inner.x, inner.y, inner.width, static_cast<std::uint16_t>(room)));
    frame.render_widget(ui::Paragraph(ui::Line(ui::Span(" ↑↓:select  Enter:switch  Esc:cancel", Style().fg(Color::Gray)))),
                        ui::Rect(inner.x, static_cast<std::uint16_t>(inner.bottom() - 1), inner.width, 1));
}

}  // namespace velquor::render
