#pragma once
// One key press as the screens see it: kind, key code and modifiers.
// A shifted letter arrives as its upper-case character with SHIFT; Shift+Tab
// arrives as BackTab with SHIFT.

#include <termkey.h>

#include <cstdint>
#include <optional>

namespace velquor::console {

enum class KeyKind : std::uint8_t { Press, Repeat, Release };

enum class Key : std::uint8_t {
    Char,
    Enter,
    Esc,
    Tab,
    BackTab,
    Backspace,
    Up,
    Down,
    Left,
    Right,
    Home,
    End,
    PageUp,
    PageDown,
    Insert,
    Delete,
    F,
};

struct KeyCode {
    Key key = Key::Char;
    char32_t ch = 0;        // Key::Char only
    std::uint8_t f = 0;     // Key::F only: F1 is 1

    static constexpr KeyCode character(char32_t c) { return {Key::Char, c, 0}; }
    static constexpr KeyCode function(std::uint8_t n) { return {Key::F, 0, n}; }
    static constexpr KeyCode named(Key k) { return {k, 0, 0}; }
    constexpr bool is_char(char32_t c) const { return key == Key::Char && ch == c; }
    friend constexpr bool operator==(const KeyCode&, const KeyCode&) = default;
};

struct Modifiers {
    std::uint8_t bits = 0;

    static const Modifiers NONE;
    static const Modifiers SHIFT;
    static const Modifiers CONTROL;
    static const Modifiers ALT;

    constexpr bool contains(Modifiers m) const { return (bits & m.bits) == m.bits; }
    constexpr bool empty() const { return bits == 0; }
    friend constexpr Modifiers operator|(Modifiers a, Modifiers b) {
        return Modifiers{static_cast<std::uint8_t>(a.bits | b.bits)};
    }
    friend constexpr bool operator==(const Modifiers&, const Modifiers&) = default;
};
inline constexpr Modifiers Modifiers::NONE{0};
inline constexpr Modifiers Modifiers::SHIFT{1};
inline constexpr Modifiers Modifiers::CONTROL{2};
inline constexpr Modifiers Modifiers::ALT{4};

struct KeyEvent {
    KeyKind kind = KeyKind::Press;
    KeyCode code;
    Modifiers mods;
    friend constexpr bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

// The key event for one key that libtermkey decoded; nothing for keys the
// program has no use for (mouse, terminal reports, unknown sequences) and
// for control code points.
std::optional<KeyEvent> key_event_from_termkey(const TermKeyKey& key);

}  // namespace velquor::console
