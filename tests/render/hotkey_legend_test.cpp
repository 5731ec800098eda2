/*
 * Checks three helpers: the short key names, the action labels and the coloured legend that are
 * built from hotkey bindings.
 */
#include "render/hotkey_legend.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace velquor::render {
namespace {

// Only the exact words Shift, Alt and Ctrl followed by "+" become S-, M- and C-, in the order
// written. The final key is kept as is.
TEST(HotkeyLegendTest, KeyTexts) {
    const std::pair<const char*, const char*> cases[] = {
        {"Shift+!", "S-!"},
        {"Alt+1", "M-1"},
        {"Ctrl+x", "C-x"},
        {"Shift+Ctrl+B", "S-C-B"},
        {"Ctrl+Alt+Shift+Up", "C-M-S-Up"},
        {"shift+a", "shift+a"},  // case-sensitive
        {"F5", "F5"},
        {"", ""},
    };
    for (const auto& [key, text] : cases) EXPECT_EQ(hotkey_key_text(key), text) << key;
}

TEST(HotkeyLegendTest, Labels) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* action;
        std::optional<double> quantity;
        const char* label;
    };
    // The quantity is truncated toward zero to a 64-bit integer and clamped at that type's limits,
    // so infinity gives the maximum. NaN gives 0 and no quantity gives 1. Close actions show no
    // quantity. An unknown or differently cased action name shows as written.
    const Case cases[] = {
        {"limit_buy", 2.7, "buy×2"},
        {"limit_buy", std::nullopt, "buy×1"},
        {"limit_sell", -3.9, "sell×-3"},
        {"limit_sell", nan, "sell×0"},
        {"limit_buy", 1e300, "buy×9223372036854775807"},
        {"limit_buy", -1e300, "buy×-9223372036854775808"},
        {"limit_buy", std::numeric_limits<double>::infinity(), "buy×9223372036854775807"},
        {"close_half", 5.0, "½close"},
        {"close_position", std::nullopt, "close"},
        {"flatten_all", 3.0, "flatten_all"},
        {"Limit_Buy", 3.0, "Limit_Buy"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hotkey_label({"k", c.action, c.quantity, std::nullopt}), c.label) << c.action;
    }
}

TEST(HotkeyLegendTest, LegendOfTheDefaultBindings) {
    const auto spans = hotkey_legend(default_hotkeys());
    std::string text;
    for (const auto& s : spans) text += s.content;
    EXPECT_EQ(text, "│  S-!:buy×1  S-@:buy×2  M-1:sell×1  M-2:sell×2  S-C:½close  S-X:close");
    // One leading DarkGray separator, six Cyan key:label spans and five DarkGray gaps between them
    // make twelve spans. An empty binding list gives no spans at all.
    ASSERT_EQ(spans.size(), 12u);
    EXPECT_EQ(spans[0].style, ui::Style().fg(ui::Color::DarkGray));
    EXPECT_EQ(spans[1].style, ui::Style().fg(ui::Color::Cyan));
    EXPECT_EQ(spans[2].style, ui::Style().fg(ui::Color::DarkGray));
    EXPECT_TRUE(hotkey_legend({}).empty());
}

}  // namespace
}  // namespace velquor::render
