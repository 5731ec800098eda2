#pragma once
// The short form of the hotkey bindings shown on the quote line.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/text.hpp"
#include "velquor/settings/config.hpp"

namespace velquor::render {

// "Shift+" -> "S-", then "Alt+" -> "M-", then "Ctrl+" -> "C-".
std::string hotkey_key_text(std::string_view key);

// A binding's quantity as a whole number: toward zero, saturating at the
// 64-bit limits, NaN 0, absent 1.
std::int64_t hotkey_whole_quantity(const std::optional<double>& quantity);

// "buy×2", "sell×1", "½close", "close", or the action's own text.
std::string hotkey_label(const HotkeyBinding& binding);

// "│  " then "key:label" per binding, two blanks between; nothing for an
// empty list.
std::vector<ui::Span> hotkey_legend(const std::vector<HotkeyBinding>& hotkeys);

}  // namespace velquor::render
