/*
 * Builds the hotkey summary for the quote line. Key names are shortened, each binding's action
 * gets a short label with its whole-number quantity, and the pairs are joined into styled spans
 * behind a separator.
 */
#include "render/hotkey_legend.hpp"

#include "velquor/whole_number.hpp"

#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace velquor::render {
namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    std::size_t pos = 0;
    while ((pos = text.find(from, pos)) != std::string::npos) {
        text.replace(pos, from.size(), to);
        // Skipping past the inserted text keeps the search from matching inside a replacement it
        // just made.
        pos += to.size();
    }
}

}  // namespace

std::string hotkey_key_text(std::string_view key) {
    std::string text(key);
    replace_all(text, "Shift+", "S-");
    replace_all(text, "Alt+", "M-");
    replace_all(text, "Ctrl+", "C-");
    return text;
}

std::int64_t hotkey_whole_quantity(const std::optional<double>& quantity) {
    return quantity ? whole_number(*quantity) : 1;
}

std::string hotkey_label(const HotkeyBinding& binding) {
    if (binding.action == "limit_buy") return fmt::format("buy×{}", hotkey_whole_quantity(binding.quantity));
    if (binding.action == "limit_sell") return fmt::format("sell×{}", hotkey_whole_quantity(binding.quantity));
    if (binding.action == "close_half") return "½close";
    if (binding.action == "close_position") return "close";
    // Any action that is not one of the four named above is shown as its own text.
    return binding.action;
}

std::vector<ui::Span> hotkey_legend(const std::vector<HotkeyBinding>& hotkeys) {
    std::vector<ui::Span> spans;
    if (hotkeys.empty()) return spans;
    const auto dim = ui::Style().fg(ui::Color::DarkGray);
    const auto key = ui::Style().fg(ui::Color::Cyan);
    // One separator, one span per binding and one gap between each pair: 1 + n + (n - 1) = 2n
    // spans. Two bindings give four.
    spans.reserve(hotkeys.size() * 2);
    spans.emplace_back("│  ", dim);
    for (std::size_t i = 0; i < hotkeys.size(); ++i) {
        if (i > 0) spans.emplace_back("  ", dim);
        spans.emplace_back(fmt::format("{}:{}", hotkey_key_text(hotkeys[i].key), hotkey_label(hotkeys[i])), key);
    }
    return spans;
}

}  // namespace velquor::render
