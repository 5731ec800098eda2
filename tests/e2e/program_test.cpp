// The real program in a real terminal: start-up, screens and quitting.

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include <gtest/gtest.h>

#include "program.hpp"
#include "support/temp_dir.hpp"

namespace velquor::e2e {
namespace {

const char* kDxConfig = R"(
[broker]
broker_type = "dxtrade"
base_url = "https://dxtrade.invalid"
)";

TEST(Program, StartsDisconnectedAndQuitsCleanly) {
    ProgramInTmux p(kDxConfig);
    ASSERT_TRUE(p.tmux->wait_for("DISCONNECTED")) << p.tmux->capture();
    EXPECT_TRUE(p.tmux->wait_for("press c to connect")) << p.tmux->capture();
    EXPECT_TRUE(p.tmux->alternate_screen_on());

    p.tmux->send_keys({"Escape"});
    EXPECT_TRUE(p.tmux->wait_for("Configuration")) << p.tmux->capture();
    EXPECT_TRUE(p.tmux->wait_for("https://dxtrade.invalid")) << p.tmux->capture();
    p.tmux->send_keys({"Escape"});
    EXPECT_TRUE(p.tmux->wait_for_gone("Configuration")) << p.tmux->capture();

    p.tmux->send_keys({"q"});
    auto status = p.tmux->wait_for_exit();
    ASSERT_TRUE(status) << p.tmux->capture();
    EXPECT_EQ(*status, 0);
    EXPECT_FALSE(p.tmux->alternate_screen_on()) << "the alternate screen is left on quit";
    EXPECT_EQ(p.tmux->capture().find("DISCONNECTED"), std::string::npos);
}

TEST(Program, KeysReachTheirScreens) {
    ProgramInTmux p(kDxConfig);
    ASSERT_TRUE(p.tmux->wait_for("DISCONNECTED")) << p.tmux->capture();

    // Main screen: order keys need a broker; Alt+1 and an upper-case letter
    // are hotkey candidates, which need one too, so nothing changes.
    p.tmux->send_keys({"b"});
    EXPECT_TRUE(p.tmux->wait_for("Not connected — press c to connect")) << p.tmux->capture();
    p.tmux->send_keys({"M-1", "Q"});
    EXPECT_TRUE(p.tmux->wait_for("Not connected — press c to connect")) << p.tmux->capture();

    // Configuration: back-tab wraps from Broker to the debug-log field, and
    // an upper-case letter arrives as itself.
    p.tmux->send_keys({"Escape", "BTab", "X"});
    EXPECT_TRUE(p.tmux->wait_for("Debug log X▌")) << p.tmux->capture();
    p.tmux->send_keys({"Escape"});
    EXPECT_TRUE(p.tmux->wait_for_gone("Configuration")) << p.tmux->capture();

    p.tmux->send_keys({"c"});
    EXPECT_TRUE(p.tmux->wait_for("Connection failed: ")) << p.tmux->capture();

    p.tmux->send_keys({"q"});
    auto status = p.tmux->wait_for_exit();
    ASSERT_TRUE(status) << p.tmux->capture();
    EXPECT_EQ(*status, 0);
}

TEST(Program, TerminatedFromOutsideItGivesTheTerminalBack) {
    ProgramInTmux p(kDxConfig);
    ASSERT_TRUE(p.tmux->wait_for("DISCONNECTED")) << p.tmux->capture();
    ASSERT_TRUE(p.tmux->alternate_screen_on());
    const auto pid = p.pid();
    ASSERT_TRUE(pid);

    ASSERT_EQ(::kill(*pid, SIGTERM), 0);
    auto status = p.tmux->wait_for_exit();
    ASSERT_TRUE(status) << p.tmux->capture();
    EXPECT_EQ(*status, 128 + SIGTERM);
    EXPECT_FALSE(p.tmux->alternate_screen_on()) << "the alternate screen is left";
    EXPECT_EQ(p.tmux->capture().find("DISCONNECTED"), std::string::npos) << p.tmux->capture();

    // Raw mode is left too: the line discipline echoes and edits lines again.
    const int tty = ::open(p.tmux->pane_tty().c_str(), O_RDONLY | O_NOCTTY);
    ASSERT_GE(tty, 0) << p.tmux->pane_tty();
    termios settings{};
    ASSERT_EQ(::tcgetattr(tty, &settings), 0);
    ::close(tty);
    EXPECT_TRUE(settings.c_lflag & ICANON);
    EXPECT_TRUE(settings.c_lflag & ECHO);
    EXPECT_TRUE(settings.c_lflag & ISIG);
}

TEST(Program, MissingConfigFileIsReportedBeforeTheConsoleIsTaken) {
    testing::TempDir dir("velquor-prog");
    TmuxSession tmux("env HOME=" + sh_quote(dir.path().string()) + " " + sh_quote(kProgramBinary) + " --config " +
                     sh_quote(dir.file("nope.toml")));
    auto status = tmux.wait_for_exit();
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 1);
    EXPECT_TRUE(tmux.wait_for("Config error: config error: ")) << tmux.capture();
}

}  // namespace
}  // namespace velquor::e2e
