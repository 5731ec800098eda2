/*
 * Tests how keys become KeyEvents, in two layers. The first test feeds hand-built libtermkey keys
 * through key_event_from_termkey against a table. The other tests run the real KeyInput decoder on
 * a pseudo-terminal: the test writes bytes on the master side, and poll_key reads them from the
 * slave after RawMode::enter. poll_key reports an error on failure, or an optional that is empty
 * when no key came within the wait.
 */
#include "console/key_event.hpp"
#include "console/key_input.hpp"
#include "console/raw_mode.hpp"
#include "pty.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace velquor::console {
namespace {

using M = Modifiers;

// Each builder value-initialises the key, so fields it does not set stay zero. `mods` takes
// libtermkey's modifier bits as they are.
TermKeyKey unicode(long cp, int mods = 0) {
    TermKeyKey k{};
    k.type = TERMKEY_TYPE_UNICODE;
    k.code.codepoint = cp;
    k.modifiers = mods;
    return k;
}
TermKeyKey sym(TermKeySym s, int mods = 0) {
    TermKeyKey k{};
    k.type = TERMKEY_TYPE_KEYSYM;
    k.code.sym = s;
    k.modifiers = mods;
    return k;
}
TermKeyKey function(int n, int mods = 0) {
    TermKeyKey k{};
    k.type = TERMKEY_TYPE_FUNCTION;
    k.code.number = n;
    k.modifiers = mods;
    return k;
}
// Only the type is set, for kinds such as mouse reports where the code does not matter.
TermKeyKey of_type(TermKeyType t) {
    TermKeyKey k{};
    k.type = t;
    return k;
}

// A Press with no modifiers unless `mods` says otherwise.
KeyEvent press(KeyCode code, Modifiers mods = M::NONE) { return {KeyKind::Press, code, mods}; }
KeyCode ch(char32_t c) { return KeyCode::character(c); }
KeyCode named(Key k) { return KeyCode::named(k); }

// An empty `out` means the key is dropped and no KeyEvent comes out.
struct MappingCase {
    const char* name;
    TermKeyKey in;
    std::optional<KeyEvent> out;
};

// The table pins the rules: an ASCII capital gains SHIFT ('X' with no modifiers gives SHIFT),
// while '!' and 0xC9 do not. Shift+Tab becomes BackTab, and DEL becomes Backspace. Control code
// points, C1 code points, surrogates and anything past 0x10FFFF give nothing.
TEST(KeyEventTest, TermkeyKeysMapToKeyEvents) {
    const MappingCase cases[] = {
        {"lower-case letter", unicode('q'), press(ch('q'))},
        {"upper-case letter gains SHIFT", unicode('X'), press(ch('X'), M::SHIFT)},
        {"upper-case with SHIFT already", unicode('C', TERMKEY_KEYMOD_SHIFT), press(ch('C'), M::SHIFT)},
        {"Ctrl+C is a key", unicode('c', TERMKEY_KEYMOD_CTRL), press(ch('c'), M::CONTROL)},
        {"Alt+1", unicode('1', TERMKEY_KEYMOD_ALT), press(ch('1'), M::ALT)},
        {"all three modifiers", unicode('b', TERMKEY_KEYMOD_SHIFT | TERMKEY_KEYMOD_CTRL | TERMKEY_KEYMOD_ALT),
         press(ch('b'), M::SHIFT | M::CONTROL | M::ALT)},
        {"punctuation keeps what the console said", unicode('!'), press(ch('!'))},
        {"non-ASCII letter, no SHIFT added", unicode(0xC9), press(ch(U'É'))},
        {"space as a code point", unicode(' '), press(ch(' '))},
        {"space as a symbol", sym(TERMKEY_SYM_SPACE), press(ch(' '))},
        {"enter", sym(TERMKEY_SYM_ENTER), press(named(Key::Enter))},
        {"keypad enter", sym(TERMKEY_SYM_KPENTER), press(named(Key::Enter))},
        {"escape", sym(TERMKEY_SYM_ESCAPE), press(named(Key::Esc))},
        {"tab", sym(TERMKEY_SYM_TAB), press(named(Key::Tab))},
        {"shift+tab is BackTab", sym(TERMKEY_SYM_TAB, TERMKEY_KEYMOD_SHIFT), press(named(Key::BackTab), M::SHIFT)},
        {"backspace", sym(TERMKEY_SYM_BACKSPACE), press(named(Key::Backspace))},
        {"DEL is backspace", sym(TERMKEY_SYM_DEL), press(named(Key::Backspace))},
        {"delete", sym(TERMKEY_SYM_DELETE), press(named(Key::Delete))},
        {"arrows", sym(TERMKEY_SYM_UP), press(named(Key::Up))},
        {"arrow with ctrl", sym(TERMKEY_SYM_LEFT, TERMKEY_KEYMOD_CTRL), press(named(Key::Left), M::CONTROL)},
        {"page down", sym(TERMKEY_SYM_PAGEDOWN), press(named(Key::PageDown))},
        {"F5", function(5), press(KeyCode::function(5))},
        {"unused symbol", sym(TERMKEY_SYM_HELP), std::nullopt},
        {"control code point", unicode(0x1B), std::nullopt},
        {"C1 code point", unicode(0x9B), std::nullopt},
        {"surrogate", unicode(0xD800), std::nullopt},
        {"past Unicode", unicode(0x110000), std::nullopt},
        {"mouse report", of_type(TERMKEY_TYPE_MOUSE), std::nullopt},
        {"unknown CSI", of_type(TERMKEY_TYPE_UNKNOWN_CSI), std::nullopt},
    };
    for (const auto& c : cases) {
        // Names the failing case in the test output.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(key_event_from_termkey(c.in), c.out);
    }
}

// The real decoder on a pseudo-terminal: bytes a console sends for keys.
TEST(KeyInputTest, DecodesConsoleBytes) {
    struct Case {
        const char* name;
        std::string bytes;
        KeyEvent expected;
    };
    // Ctrl+C reaches the decoder as byte 0x03 and comes out as 'c' with CONTROL. "\x1bj" is Alt+j,
    // while a lone "\x1b" only decodes to Esc after termkey's wait.
    const Case cases[] = {
        {"letter", "j", press(ch('j'))},
        {"upper-case", "Q", press(ch('Q'), M::SHIFT)},
        {"Ctrl+C", "\x03", press(ch('c'), M::CONTROL)},
        {"Ctrl+S", "\x13", press(ch('s'), M::CONTROL)},
        {"Enter", "\r", press(named(Key::Enter))},
        {"Tab", "\t", press(named(Key::Tab))},
        {"BackTab", "\x1b[Z", press(named(Key::BackTab), M::SHIFT)},
        {"Backspace as DEL", "\x7f", press(named(Key::Backspace))},
        {"Up", "\x1b[A", press(named(Key::Up))},
        {"Right in keypad mode", "\x1bOC", press(named(Key::Right))},
        {"Alt+j", "\x1bj", press(ch('j'), M::ALT)},
        {"lone Esc", "\x1b", press(named(Key::Esc))},
        {"UTF-8 character", "\xc3\xa9", press(ch(U'é'))},
    };
    testing::Pty pty;
    // The slave is put in raw mode so that line editing does not hold the bytes back until a
    // newline.
    auto raw = RawMode::enter(pty.slave);
    ASSERT_TRUE(raw);
    auto keys = KeyInput::open(pty.slave);
    ASSERT_TRUE(keys);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pty.type(c.bytes);
        // Ten seconds only bounds a hung test; each case expects its key well before then.
        const auto got = keys->poll_key(std::chrono::seconds(10));
        ASSERT_TRUE(got) << got.error().display();
        EXPECT_EQ(*got, std::optional<KeyEvent>(c.expected));
    }
}

// A zero wait still looks at the console: a key waiting there is read, and a
// lone Esc comes out over several calls once termkey's wait time has passed.
TEST(KeyInputTest, AZeroWaitReadsWhatIsWaiting) {
    testing::Pty pty;
    auto raw = RawMode::enter(pty.slave);
    ASSERT_TRUE(raw);
    auto keys = KeyInput::open(pty.slave);
    ASSERT_TRUE(keys);
    // Blocks up to ten seconds until the slave has bytes to read, so the zero-wait call below
    // finds them already there.
    auto waiting = [&] {
        pollfd p{pty.slave, POLLIN, 0};
        return ::poll(&p, 1, 10000) == 1;
    };

    pty.type("x");
    ASSERT_TRUE(waiting());
    const auto x = keys->poll_key(std::chrono::milliseconds(0));
    ASSERT_TRUE(x);
    EXPECT_EQ(*x, std::optional<KeyEvent>(press(ch('x'))));

    pty.type("\x1b");
    ASSERT_TRUE(waiting());
    std::optional<KeyEvent> esc;
    // Up to 2000 tries 5 ms apart, about ten seconds in all. Empty answers are expected until
    // termkey stops waiting for the rest of an escape sequence.
    for (int i = 0; i < 2000 && !esc; ++i) {
        const auto got = keys->poll_key(std::chrono::milliseconds(0));
        ASSERT_TRUE(got);
        esc = *got;
        if (!esc) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(esc, std::optional<KeyEvent>(press(named(Key::Esc))));
}

TEST(KeyInputTest, WaitsAtMostTheTimeoutAndReportsClosedInput) {
    auto pty = std::make_unique<testing::Pty>();
    auto raw = RawMode::enter(pty->slave);
    ASSERT_TRUE(raw);
    auto keys = KeyInput::open(pty->slave);
    ASSERT_TRUE(keys);

    const auto start = std::chrono::steady_clock::now();
    // With nothing typed, the call succeeds with no key and takes at least the whole 30 ms.
    const auto none = keys->poll_key(std::chrono::milliseconds(30));
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));

    // Two keys in one read come out one per call.
    pty->type("ab");
    const auto a = keys->poll_key(std::chrono::seconds(10));
    // A zero wait is enough for "b": it arrived in the same write as "a".
    const auto b = keys->poll_key(std::chrono::milliseconds(0));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*a, std::optional<KeyEvent>(press(ch('a'))));
    EXPECT_EQ(*b, std::optional<KeyEvent>(press(ch('b'))));

    // A key arriving while we wait ends the wait.
    std::thread typist([&] {
        // The 20 ms delay makes the key arrive while poll_key is already waiting.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        pty->type("k");
    });
    const auto k = keys->poll_key(std::chrono::seconds(10));
    typist.join();
    ASSERT_TRUE(k);
    EXPECT_EQ(*k, std::optional<KeyEvent>(press(ch('k'))));

    ::close(pty->master);
    pty->master = -1;
    const auto closed = keys->poll_key(std::chrono::seconds(10));
    EXPECT_FALSE(closed);
}

}  // namespace
}  // namespace velquor::console
