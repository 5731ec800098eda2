#pragma once
// Configurable one-key orders on the main screen: bindings from the
// `hotkeys` list of the settings, matched against key presses that are none
// of the main screen's own keys.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.hpp"
#include "console/key_event.hpp"
#include "velquor/whole_number.hpp"

namespace velquor {

// What a binding's key text ("Shift+C", "Alt+1", "Space") describes.
struct HotkeyKey {
    console::KeyCode code;
    console::Modifiers mods;

    friend bool operator==(const HotkeyKey&, const HotkeyKey&) = default;
};

// Nothing when the last "+"-separated part names no key (empty, a longer
// unknown word, a non-ASCII character); such a binding never matches.
std::optional<HotkeyKey> parse_hotkey_key(std::string_view text);

// Same key, and the binding's modifiers equal the pressed ones with or
// without SHIFT added (consoles report "!" without SHIFT).
bool hotkey_matches(const HotkeyKey& binding, const console::KeyCode& code, console::Modifiers mods);

// The first binding that matches the press, if any.
const HotkeyBinding* find_hotkey(const std::vector<HotkeyBinding>& bindings, const console::KeyCode& code,
                                 console::Modifiers mods);

// The quote's price for the side (ask to buy, bid to sell, else last) plus
// the offset, rounded to the more places of the two as the broker gave the
// quote and the settings the offset (shortest decimals): 187.27 + 0.05 is
// 187.32, 1.08345 + 0.0001 is 1.08355. Nothing without such a price.
std::optional<double> hotkey_price(const App& app, std::string_view symbol, OrderSide side,
                                   std::optional<double> offset);

// Runs the first matching binding for the active symbol; nothing without a
// match.
void handle_hotkey(App& app, const console::KeyCode& code, console::Modifiers mods);

// The shortest decimal text that reads back to `v`, without an exponent
// (1 for 1.0, 2.5 for 2.5); "NaN", "inf", "-inf" like the screen.
std::string shortest_decimal(double v);

}  // namespace velquor
