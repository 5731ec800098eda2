/*
 * Turns one key decoded by libtermkey into the program's KeyEvent. Modifiers are copied bit by
 * bit, printable code points become characters, a fixed set of keysyms become named keys, and F1
 * to F255 become function keys. Everything else is dropped, and every event made is a Press.
 */
#include "console/key_event.hpp"

namespace velquor::console {
namespace {

// Maps libtermkey's named keys to ours: Enter and keypad Enter both give Enter, and any symbol not
// listed gives nothing.
std::optional<Key> named_key(TermKeySym sym) {
    switch (sym) {
        case TERMKEY_SYM_BACKSPACE:
        case TERMKEY_SYM_DEL:  // what most consoles send for the Backspace key
            return Key::Backspace;
        case TERMKEY_SYM_TAB: return Key::Tab;
        case TERMKEY_SYM_ENTER:
        case TERMKEY_SYM_KPENTER: return Key::Enter;
        case TERMKEY_SYM_ESCAPE: return Key::Esc;
        case TERMKEY_SYM_UP: return Key::Up;
        case TERMKEY_SYM_DOWN: return Key::Down;
        case TERMKEY_SYM_LEFT: return Key::Left;
        case TERMKEY_SYM_RIGHT: return Key::Right;
        case TERMKEY_SYM_HOME: return Key::Home;
        case TERMKEY_SYM_END: return Key::End;
        case TERMKEY_SYM_PAGEUP: return Key::PageUp;
        case TERMKEY_SYM_PAGEDOWN: return Key::PageDown;
        case TERMKEY_SYM_INSERT: return Key::Insert;
        case TERMKEY_SYM_DELETE: return Key::Delete;
        default: return std::nullopt;
    }
}

}  // namespace

std::optional<KeyEvent> key_event_from_termkey(const TermKeyKey& key) {
    Modifiers mods;
    if (key.modifiers & TERMKEY_KEYMOD_SHIFT) mods = mods | Modifiers::SHIFT;
    if (key.modifiers & TERMKEY_KEYMOD_CTRL) mods = mods | Modifiers::CONTROL;
    if (key.modifiers & TERMKEY_KEYMOD_ALT) mods = mods | Modifiers::ALT;

    switch (key.type) {
        case TERMKEY_TYPE_UNICODE: {
            const long cp = key.code.codepoint;
            // Drops C0 controls, DEL and the C1 range, surrogates, and anything past the last
            // Unicode code point; e.g. 0x1B, Esc as a code point, gives nothing.
            if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
                return std::nullopt;
            // libtermkey reports an upper-case letter without SHIFT.
            if (cp >= 'A' && cp <= 'Z') mods = mods | Modifiers::SHIFT;
            return KeyEvent{KeyKind::Press, KeyCode::character(static_cast<char32_t>(cp)), mods};
        }
        case TERMKEY_TYPE_KEYSYM: {
            // Space arrives as a keysym rather than a code point, so it is turned back into the
            // character U' ' with its modifiers.
            if (key.code.sym == TERMKEY_SYM_SPACE) return KeyEvent{KeyKind::Press, KeyCode::character(U' '), mods};
            const auto named = named_key(key.code.sym);
            if (!named) return std::nullopt;
            if (*named == Key::Tab && mods.contains(Modifiers::SHIFT))
                return KeyEvent{KeyKind::Press, KeyCode::named(Key::BackTab), mods};
            return KeyEvent{KeyKind::Press, KeyCode::named(*named), mods};
        }
        case TERMKEY_TYPE_FUNCTION:
            // Numbers outside 1 to 255 are dropped rather than wrapped into the uint8_t field;
            // e.g. 256 would otherwise become 0.
            if (key.code.number < 1 || key.code.number > 255) return std::nullopt;
            return KeyEvent{KeyKind::Press, KeyCode::function(static_cast<std::uint8_t>(key.code.number)), mods};
        default:
            return std::nullopt;
    }
}

}  // namespace velquor::console
