/*
 * Drives Console through a pseudo-terminal pair. Opening switches the slave side to raw mode and
 * writes setup sequences, keys typed on the master come back through poll_key, and drawing reaches
 * the master. Restore or destruction brings back the original terminal settings. pty.seen
 * accumulates the master's output and is cleared before a step whose output is checked on its own.
 * A pipe instead of a terminal must make open fail.
 */
#include "console/console.hpp"
#include "pty.hpp"
#include "ui/paragraph.hpp"

#include <gtest/gtest.h>

#include <sys/ioctl.h>

namespace velquor::console {
namespace {

TEST(ConsoleTest, TakesAndGivesBackThePseudoTerminal) {
    testing::Pty pty(40, 10);
    termios before{};
    ASSERT_EQ(::tcgetattr(pty.slave, &before), 0);

    auto console = Console::open(pty.slave, pty.slave);
    ASSERT_TRUE(console) << console.error().display();
    termios raw{};
    ASSERT_EQ(::tcgetattr(pty.slave, &raw), 0);
    // Raw mode turns off line buffering, echo, signal keys and extended input, plus flow control
    // and CR-to-NL mapping, so every byte reaches the key reader as typed.
    EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(raw.c_iflag & (IXON | ICRNL), 0u);
    EXPECT_EQ((*console)->size(), (ui::Size{40, 10}));
    // Reading up to the clear-screen sequence collects what open wrote, and the two setup
    // sequences must be among it.
    const std::string opened = pty.read_until("\x1b[2J");
    EXPECT_NE(opened.find("\x1b[?1049h"), std::string::npos);
    EXPECT_NE(opened.find("\x1b[?25l"), std::string::npos);

    // Ctrl+C and Ctrl+Z arrive as keys, not as signals that end or stop us.
    for (const char letter : {'c', 'z'}) {
        SCOPED_TRACE(letter);
        // letter - 'a' + 1 gives the control byte: 'c' becomes 3 and 'z' becomes 26. With ISIG off
        // these arrive as bytes rather than raising SIGINT or SIGTSTP.
        pty.type(std::string(1, static_cast<char>(letter - 'a' + 1)));
        const auto key = (*console)->poll_key(std::chrono::seconds(10));
        // The first test is for success, and the second is for a key having arrived within the
        // ten-second wait.
        ASSERT_TRUE(key && *key);
        EXPECT_EQ((*key)->code, KeyCode::character(static_cast<char32_t>(letter)));
        EXPECT_EQ((*key)->mods, Modifiers::CONTROL);
    }

    const auto paint = [](ui::Frame& f) { ui::Paragraph(ui::Line("QUOTE 1.25")).render(f.area(), f.buffer()); };
    ASSERT_TRUE((*console)->draw(paint));
    pty.read_until("QUOTE 1.25");

    // A new console size clears the screen and paints everything again.
    winsize ws{};
    ws.ws_col = 30;
    ws.ws_row = 5;
    // Resizing through the master changes what the slave reports, and the next draw must notice it
    // and repaint in full.
    ASSERT_EQ(::ioctl(pty.master, TIOCSWINSZ, &ws), 0);
    pty.seen.clear();
    ASSERT_TRUE((*console)->draw(paint));
    const std::string repaint = pty.read_until("QUOTE 1.25");
    EXPECT_NE(repaint.find("\x1b[2J"), std::string::npos);
    EXPECT_EQ((*console)->size(), (ui::Size{30, 5}));

    pty.seen.clear();
    ASSERT_TRUE((*console)->restore());
    const std::string closed = pty.read_until("\x1b[?25h");
    EXPECT_NE(closed.find("\x1b[?1049l"), std::string::npos);
    termios after{};
    ASSERT_EQ(::tcgetattr(pty.slave, &after), 0);
    // After restore, the terminal settings must match those taken before open.
    EXPECT_TRUE(testing::same_settings(before, after));
}

TEST(ConsoleTest, DestructionRestoresAndNonTerminalsFail) {
    testing::Pty pty;
    termios before{};
    ASSERT_EQ(::tcgetattr(pty.slave, &before), 0);
    {
        auto console = Console::open(pty.slave, pty.slave);
        ASSERT_TRUE(console);
    }
    // Leaving the block destroys the console without an explicit restore, and its output must
    // still include the restoring sequences.
    pty.read_until("\x1b[?25h");
    EXPECT_NE(pty.seen.find("\x1b[?1049l"), std::string::npos);
    termios after{};
    ASSERT_EQ(::tcgetattr(pty.slave, &after), 0);
    EXPECT_TRUE(testing::same_settings(before, after));

    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    const auto refused = Console::open(pipe_fds[0], pipe_fds[1]);
    ASSERT_FALSE(refused);
    // A pipe has no terminal settings, so open fails at tcgetattr and the error names that call.
    EXPECT_NE(refused.error().display().find("tcgetattr"), std::string::npos);
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
}

}  // namespace
}  // namespace velquor::console
