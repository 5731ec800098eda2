/*
 * Draws the order ticket over the main screen. It is a centred box eight rows high holding, in
 * order, a quote for the form's symbol, the symbol, quantity and price fields, the side, type and
 * time-in-force toggles with a SEND badge, and a message or key hint. The field or toggle named by
 * the form's focus is highlighted.
 */
#include "render/order_entry_overlay.hpp"

#include <algorithm>

#include "render/cell_format.hpp"
#include "render/overlay_box.hpp"
#include "render/palette.hpp"
#include "ui/layout.hpp"
#include "ui/paragraph.hpp"
#include "ui/white_space.hpp"

namespace velquor::render {
namespace {

using ui::Color;
using ui::Span;
using ui::Style;


ui::Line form_quote_line(const App& app) {
    const std::string& symbol = app.order_form.symbol;
    // With an empty symbol there is nothing to look up, so the row shows the prompt.
    if (symbol.empty()) return ui::Line(Span("  type a symbol, then Tab to Qty", kGray));
    ui::Line line{Span("  "), Span(symbol, Style().fg(Color::Cyan).bold()), Span("  ")};
    const auto quote = app.state.quotes_by_symbol.find(symbol);
    if (quote == app.state.quotes_by_symbol.end()) {
        line.spans.emplace_back("  no quote yet", kGray);
        return line;
    }
    const auto& q = quote->second;
    // Each price is shown only if present. Last has no trailing blanks because nothing follows it.
    if (q.bid) {
        line.spans.emplace_back("Bid ", kGray);
        line.spans.emplace_back(fixed_text(*q.bid, 2), Style().fg(Color::Green).bold());
        line.spans.emplace_back("  ");
    }
    if (q.ask) {
        line.spans.emplace_back("Ask ", kGray);
        line.spans.emplace_back(fixed_text(*q.ask, 2), Style().fg(Color::Red).bold());
        line.spans.emplace_back("  ");
    }
    if (q.last) {
        line.spans.emplace_back("Last ", kGray);
        line.spans.emplace_back(fixed_text(*q.last, 2), Style().fg(Color::White));
    }
    return line;
}

Span text_field(const OrderEntryForm& form, OrderEntryField field, const std::string& text, std::size_t width) {
    // Trailing white space is trimmed before the cursor, so the cursor sits right after the last
    // visible character.
    if (form.focus == field)
        return Span(std::string(ui::trim_white_space_end(text)) + "▌",
                    Style().fg(Color::Black).bg(Color::White).bold());
    // Unfocused fields are padded to their width so the labels after them stay in place.
    return Span(pad_right(text, width), Style().fg(Color::White));
}

// The chosen option in its own colour; the other brighter while its toggle
// has the focus.
Span toggle_option(const char* text, bool chosen, Color chosen_bg, bool toggle_focused) {
    if (chosen) return Span(text, Style().fg(Color::Black).bg(chosen_bg).bold());
    return Span(text, Style().fg(toggle_focused ? Color::White : Color::Gray));
}

ui::Line fields_line(const OrderEntryForm& form) {
    // The widths are 12 for the symbol, 8 for the quantity and 10 for the price.
    return ui::Line{
        Span("  Symbol ", kGray), text_field(form, OrderEntryField::Symbol, form.symbol, 12),
        Span("   Qty ", kGray),   text_field(form, OrderEntryField::Qty, form.quantity, 8),
        Span("   Price ", kGray), text_field(form, OrderEntryField::Price, form.price, 10),
    };
}

ui::Line toggles_line(const OrderEntryForm& form) {
    const bool side = form.focus == OrderEntryField::Side;
    const bool type = form.focus == OrderEntryField::Type;
    const bool tif = form.focus == OrderEntryField::Tif;
    const bool buy = form.side == OrderSide::Buy;
    const bool limit = form.order_type == OrderKind::Limit;
    const bool day = form.tif == OrderTif::Day;
    // SEND is always shown in the same style; it is not a toggle and the focus does not change it.
    return ui::Line{
        Span("  Side ", kGray),
        toggle_option(" BUY ", buy, Color::Green, side),
        Span("|", kGray),
        toggle_option(" SELL ", !buy, Color::Red, side),
        Span("    Type ", kGray),
        toggle_option(" LIMIT ", limit, Color::Yellow, type),
        Span("|", kGray),
        toggle_option(" MARKET ", !limit, Color::Yellow, type),
        Span("    TIF ", kGray),
        toggle_option(" DAY ", day, Color::Blue, tif),
        Span("|", kGray),
        toggle_option(" GTC ", !day, Color::Blue, tif),
        Span("    ", kGray),
        Span(" SEND ", Style().fg(Color::Black).bg(Color::Cyan).bold()),
    };
}

ui::Line message_line(const OrderEntryForm& form) {
    if (!form.message.empty())
        return ui::Line(Span("  " + one_line_text(form.message), Style().fg(Color::White).bold()));
    return ui::Line(Span("  Tab:next field   ←→ Space:toggle   Enter:send   Esc:back", kGray));
}

}  // namespace

void draw_order_entry(ui::Frame& frame, const App& app) {
    const ui::Rect screen = frame.area();
    // Four columns narrower than the screen, capped at 86. On a screen 4 columns wide or less the
    // box width is 0.
    const auto width = static_cast<std::uint16_t>(std::min(screen.width > 4 ? screen.width - 4 : 0, 86));
    const ui::Rect inner = draw_overlay_box(frame, centered_rect(width, 8, screen), " Order Entry ");
    using C = ui::Constraint;
    // Six single rows. The second and the sixth are left empty: one separates the quote from the
    // fields, and the other sits under the message.
    const auto rows = ui::Layout::vertical({C::length(1), C::length(1), C::length(1), C::length(1), C::length(1),
                                            C::length(1)})
                          .split(inner);
    const OrderEntryForm& form = app.order_form;
    frame.render_widget(ui::Paragraph(form_quote_line(app)), rows[0]);
    frame.render_widget(ui::Paragraph(fields_line(form)), rows[2]);
    frame.render_widget(ui::Paragraph(toggles_line(form)), rows[3]);
    frame.render_widget(ui::Paragraph(message_line(form)), rows[4]);
}

}  // namespace velquor::render
