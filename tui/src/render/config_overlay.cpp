/*
 * Draws the configuration form: broker toggle, connection fields, account, live-trading toggle and
 * debug log, with a hint or error on the last row. The field and toggle that the form's focus
 * names are highlighted. Other fields are padded to one width, so the labels and hints after them
 * line up.
 */
#include "render/config_overlay.hpp"

#include <algorithm>

#include "render/overlay_box.hpp"
#include "render/palette.hpp"
#include "ui/paragraph.hpp"

namespace velquor::render {
namespace {

using ui::Color;
using ui::Line;
using ui::Span;
using ui::Style;


// The chosen option is always black on cyan. The other option is white while its toggle has the
// focus and dark gray otherwise.
Span config_toggle(const char* text, bool chosen, bool toggle_focused) {
    if (chosen) return Span(text, Style().fg(Color::Black).bg(Color::Cyan).bold());
    return Span(text, Style().fg(toggle_focused ? Color::White : Color::DarkGray));
}

}  // namespace

ui::Span form_field_text(const ConfigForm& form, ui::Style focused, ui::Style unfocused, const std::string& text,
                         ConfigField field) {
    // The focused field is not padded. Its text plus the cursor may be shorter or longer than the
    // 42 cells the others take, so the trailing hint on that row can shift.
    if (form.focus == field) return Span(text + "▌", focused);
    return Span(pad_right(text, 42), unfocused);
}

void draw_config_screen(ui::Frame& frame, const App& app) {
    const ui::Rect screen = frame.area();
    const ui::Rect inner =
        draw_overlay_box(frame, centered_rect(std::min<std::uint16_t>(screen.width, 66), 16, screen), " Configuration ");
    const ConfigForm& form = app.config_form;
    const Style focused = Style().fg(Color::Black).bg(Color::White).bold();
    const Style unfocused = Style().fg(Color::White);
    const auto field = [&](const std::string& text, ConfigField f) {
        return form_field_text(form, focused, unfocused, text, f);
    };
    const bool ibkr = form.broker == BrokerType::ibkr;
    const bool broker_focused = form.focus == ConfigField::Broker;
    const bool live_focused = form.focus == ConfigField::AllowLive;

    std::vector<Line> lines;
    lines.reserve(12);
    lines.emplace_back("");
    lines.push_back(Line{Span("  Broker    ", kGray), config_toggle(" dxTrade ", !ibkr, broker_focused),
                         Span(" | ", kDarkGray), config_toggle(" IBKR ", ibkr, broker_focused),
                         Span("   ←→/Space:toggle", kGray)});
    lines.emplace_back("");
    // Both branches add three rows, so the rows from Account down stay in the same place when the
    // broker toggle changes. In all, 12 lines are built, matching the reserve.
    if (ibkr) {
        lines.push_back(Line{Span("  Gateway   ", kGray), field(form.gateway, ConfigField::Gateway)});
        lines.push_back(Line{Span("  Client ID ", kGray), field(form.client_id, ConfigField::ClientId)});
        lines.emplace_back("");
    } else {
        lines.push_back(Line{Span("  URL       ", kGray), field(form.url, ConfigField::Url)});
        lines.push_back(Line{Span("  Username  ", kGray), field(form.username, ConfigField::Username)});
        // Never the password itself: one star per byte.
        lines.push_back(Line{Span("  Password  ", kGray),
                             field(std::string(form.password.size(), '*'), ConfigField::Password)});
    }
    lines.emplace_back("");
    lines.push_back(Line{Span("  Account   ", kGray), field(form.account, ConfigField::Account),
                         Span("  optional", kDarkGray)});
    lines.push_back(Line{Span("  Allow live", kGray), config_toggle(" No  ", !form.allow_live, live_focused),
                         Span(" | ", kDarkGray), config_toggle(" Yes ", form.allow_live, live_focused)});
    lines.push_back(Line{Span("  Debug log ", kGray), field(form.debug_log, ConfigField::DebugLog),
                         Span("  empty = off", kDarkGray)});
    lines.emplace_back("");
    // An error replaces the key hint on the last row until the form's error text is emptied.
    if (!form.error.empty())
        lines.emplace_back(Span("  " + form.error, Style().fg(Color::White).bold()));
    else
        lines.emplace_back(Span("  Tab:next field   Enter:save   Esc:cancel", kGray));
    frame.render_widget(ui::Paragraph(std::move(lines)), inner);
}

}  // namespace velquor::render
