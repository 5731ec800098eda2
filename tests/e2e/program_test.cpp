// The real program in a real terminal: start-up, screens and quitting.

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <optional>
#include <thread>
#include <vector>
#include <filesystem>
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

void keys_reach_their_screens(const std::string& config) {
    ProgramInTmux p(config);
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

TEST(Program, KeysReachTheirScreens) {
    // A zero input wait still reads every key waiting.
    for (const std::string tui : {"", "[tui]\nrefresh_ms = 0\n"}) {
        SCOPED_TRACE(tui.empty() ? "default input wait" : "refresh_ms = 0");
        keys_reach_their_screens(std::string(kDxConfig) + tui);
    }
}

// A save from the configuration screen goes into the file given with
// --config, not into the default one, and the status line names it.
TEST(Program, ConfigurationSaveWritesTheFileGivenOnTheCommandLine) {
    ProgramInTmux p(R"(
[broker]
broker_type = "ibkr"
base_url = ""
gateway_address = "127.0.0.1:4002"
client_id = 1
)");
    ASSERT_TRUE(p.tmux->wait_for("DISCONNECTED")) << p.tmux->capture();
    p.tmux->send_keys({"Escape"});
    ASSERT_TRUE(p.tmux->wait_for("Client ID")) << p.tmux->capture();
    p.tmux->send_keys({"Tab", "Tab", "7", "Enter"});
    const std::string file = (p.dir() / "config.toml").string();
    EXPECT_TRUE(p.tmux->wait_for("Config saved to " + file)) << p.tmux->capture();
    EXPECT_NE(file_text(file).find("client_id = 17\n"), std::string::npos) << file_text(file);
    EXPECT_FALSE(std::filesystem::exists(p.dir() / "home" / ".config")) << "nothing written to the default place";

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

// Every other signal whose default action ends a process, one run each in
// one pane: the pane's shell starts the next run when the test says so.
TEST(Program, EveryEndingSignalGivesTheTerminalBack) {
    struct Run {
        int sig;
        bool ignored_by_parent;
        bool ignored;  // then it changes nothing and "q" quits
    };
    const std::vector<Run> runs = {
        {SIGQUIT, false, false}, {SIGUSR1, false, false}, {SIGUSR2, false, false}, {SIGALRM, false, false},
        {SIGVTALRM, false, false}, {SIGPROF, false, false}, {SIGXCPU, false, false}, {SIGXFSZ, false, false},
        // The credential store's D-Bus library ignores SIGPIPE from its first
        // use at start-up on, for its own socket writes; it stays so.
        {SIGPIPE, false, true},
        {SIGUSR1, true, true},
        // What the program hands a continue on as, from within; sent from
        // outside it ends the program like any other.
        {SIGRTMAX, false, false},
    };
    const auto name = [](int sig) {
        const char* abbrev = sigabbrev_np(sig);
        return abbrev ? std::string(abbrev) : "signal " + std::to_string(sig);
    };
    ProgramInTmux p;
    const auto go = p.dir() / "go";
    const auto status_file = p.dir() / "status";
    ProgramOptions options;
    options.wrap = [&](const std::string& command) {
        std::string script = "export DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent; ";
        for (const auto& run : runs) {
            script += "while [ ! -e " + sh_quote(go.string()) + " ]; do sleep 0.05; done; rm -f " +
                      sh_quote(go.string()) + "; (" +
                      (run.ignored_by_parent ? "trap '' " + name(run.sig) + "; " : "") + command +
                      "); echo $? > " + sh_quote(status_file.string()) + "; ";
        }
        return script + "true";
    };
    p.start(kDxConfig, options);
    auto& t = *p.tmux;
    for (const auto& run : runs) {
        SCOPED_TRACE(name(run.sig) + (run.ignored_by_parent ? " ignored by the parent" : ""));
        std::filesystem::remove(status_file);
        std::ofstream(go).flush();
        ASSERT_TRUE(t.wait_for("DISCONNECTED")) << t.capture();
        ASSERT_TRUE(t.alternate_screen_on());
        std::optional<int> pid;
        for (int i = 0; i < 100 && !(pid = p.pid()); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_TRUE(pid);

        ASSERT_EQ(::kill(*pid, run.sig), 0);
        int expected = 128 + run.sig;
        if (run.ignored) {
            t.send_keys({"Escape"});  // still reading keys
            EXPECT_TRUE(t.wait_for("Configuration")) << t.capture();
            t.send_keys({"Escape", "q"});
            expected = 0;
        }
        std::optional<int> status;
        for (int i = 0; i < 400 && !status; ++i) {
            std::ifstream f(status_file);
            if (int v; f >> v) status = v;
            else std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ASSERT_TRUE(status) << t.capture();
        EXPECT_EQ(*status, expected);
        EXPECT_FALSE(t.alternate_screen_on()) << "the alternate screen is left";
        EXPECT_EQ(t.capture().find("DISCONNECTED"), std::string::npos) << t.capture();
        const int tty = ::open(t.pane_tty().c_str(), O_RDONLY | O_NOCTTY);
        ASSERT_GE(tty, 0) << t.pane_tty();
        termios settings{};
        ASSERT_EQ(::tcgetattr(tty, &settings), 0);
        ::close(tty);
        EXPECT_TRUE((settings.c_lflag & ICANON) && (settings.c_lflag & ECHO) && (settings.c_lflag & ISIG))
            << "raw mode is left";
    }
}

termios pane_settings(const TmuxSession& t) {
    termios settings{};
    const int tty = ::open(t.pane_tty().c_str(), O_RDONLY | O_NOCTTY);
    EXPECT_GE(tty, 0) << t.pane_tty();
    EXPECT_EQ(::tcgetattr(tty, &settings), 0);
    ::close(tty);
    return settings;
}

// Stopped from outside under a shell with job control: the shell gets a
// usable terminal back, and "fg" gives the program the whole screen and its
// keys one at a time again.
TEST(Program, AStopGivesTheTerminalBackAndFgTakesItAgain) {
    ProgramInTmux p;
    std::string program;
    ProgramOptions options;
    options.wrap = [&](const std::string& command) {
        program = command;
        return "bash --norc --noprofile --noediting -i";  // no line editor: the terminal as the shell found it
    };
    p.start(kDxConfig, options);
    auto& t = *p.tmux;
    t.send_keys({program, "Enter"});
    ASSERT_TRUE(t.wait_for("press c to connect")) << t.capture();
    ASSERT_TRUE(t.alternate_screen_on());
    std::optional<int> pid;
    for (int i = 0; i < 100 && !(pid = p.pid()); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(pid);

    ASSERT_EQ(::kill(*pid, SIGTSTP), 0);
    ASSERT_TRUE(t.wait_for("Stopped")) << t.capture();
    EXPECT_FALSE(t.alternate_screen_on()) << "the alternate screen is left";
    EXPECT_TRUE(t.cursor_visible());
    const termios stopped = pane_settings(t);
    EXPECT_TRUE((stopped.c_lflag & ICANON) && (stopped.c_lflag & ECHO)) << "raw mode is left";
    t.send_keys({"echo shell-$((6*7))", "Enter"});
    EXPECT_TRUE(t.wait_for("shell-42")) << t.capture();

    t.send_keys({"fg", "Enter"});
    EXPECT_TRUE(t.wait_for("press c to connect")) << "the whole screen drawn again\n" << t.capture();
    EXPECT_TRUE(t.alternate_screen_on());
    EXPECT_FALSE(t.cursor_visible());
    t.send_keys({"q"});
    EXPECT_TRUE(t.wait_for_gone("press c to connect")) << "q alone quits\n" << t.capture();
    t.send_keys({"echo status-$?", "Enter"});
    EXPECT_TRUE(t.wait_for("status-0")) << t.capture();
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

// A FIFO waits for its other end on open: as a debug log, from the command
// line or the configuration screen, it must neither freeze the program nor
// take its lines.
TEST(Program, ADebugLogFifoNeverFreezesTheProgram) {
    const char* kIbkrConfig = "[broker]\nbroker_type = \"ibkr\"\nbase_url = \"\"\ngateway_address = \"127.0.0.1:1\"\n";
    for (const bool from_screen : {false, true}) {
        SCOPED_TRACE(from_screen ? "configuration screen" : "--debug-log");
        ProgramInTmux p;
        const std::string fifo = (p.dir() / "debug.fifo").string();
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        ProgramOptions options;
        if (!from_screen) options.args = {"--debug-log", fifo};
        p.start(kIbkrConfig, options);
        auto& t = *p.tmux;
        ASSERT_TRUE(t.wait_for("DISCONNECTED")) << t.capture();
        if (from_screen) {
            // Broker, back-tab to the debug-log field, the path, save.
            t.send_keys({"Escape", "BTab", fifo, "Enter"});
            EXPECT_TRUE(t.wait_for("Config saved")) << t.capture();
        }
        // Still answering keys.
        t.send_keys({"Escape"});
        EXPECT_TRUE(t.wait_for("Configuration")) << t.capture();
        t.send_keys({"Escape"});
        EXPECT_TRUE(t.wait_for_gone("Configuration")) << t.capture();
        t.send_keys({"q"});
        auto status = t.wait_for_exit();
        ASSERT_TRUE(status) << t.capture();
        EXPECT_EQ(*status, 0);
    }
}

TEST(Program, AConfigFifoIsAConfigError) {
    testing::TempDir dir("velquor-prog");
    const std::string fifo = dir.file("config.toml");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    TmuxSession tmux("env HOME=" + sh_quote(dir.path().string()) + " " + sh_quote(kProgramBinary) + " --config " +
                     sh_quote(fifo));
    auto status = tmux.wait_for_exit();
    ASSERT_TRUE(status) << tmux.capture();
    EXPECT_EQ(*status, 1);
    EXPECT_TRUE(tmux.wait_for("Config error: config error: Failed to read " + fifo + ": not a regular file"))
        << tmux.capture();
}

}  // namespace
}  // namespace velquor::e2e
