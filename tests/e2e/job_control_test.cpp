// Job control of the real program from an interactive bash while it is
// connected to the DXtrade stand-in, so the push reader, the order logger and
// the keyring's threads all run: stops, `bg`, `fg` and an ending signal.

#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include "fakes/dxtrade_trading.hpp"
#include "dx_program.hpp"

namespace velquor::e2e {
namespace {

using namespace std::chrono_literals;

// An interactive bash without a line editor in a private keyring session
// holding the credentials; the test types the program's command into it.
struct ConnectedInBash : ProgramInTmux {
    std::string command;

    explicit ConnectedInBash(const std::string& base_url) {
        const std::string config = "[broker]\nbroker_type = \"dxtrade\"\nbase_url = \"" + base_url +
                                   "/\"\n\n[account]\nid = \"D1\"\n";
        start(config, {.stderr_to_file = true, .wrap = [this](const std::string& run) {
                           command = run;
                           return keyring_session(dir(), kUser, kPassword, "bash --norc --noprofile --noediting -i");
                       }});
    }
};

// The process's state letter from /proc ('T' when stopped).
char process_state(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = all.rfind(')');
    return close == std::string::npos || close + 2 >= all.size() ? '?' : all[close + 2];
}

template <class Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

TEST(JobControl, StopBgAndFgWhileConnectedTakeTheScreenBackEveryRound) {
    fake::DxTradingStandIn server({kUser, kPassword});
    ConnectedInBash p(server.base_url());
    auto& t = *p.tmux;
    t.send_keys({"echo shell-$((6*7))", "Enter"});
    ASSERT_TRUE(t.wait_for("shell-42", 60s)) << t.capture();
    const std::string shell_keypad = t.keypad_modes();
    EXPECT_EQ(shell_keypad, "0 0");

    t.send_keys({p.command, "Enter"});
    ASSERT_TRUE(t.wait_for("DISCONNECTED", 60s)) << t.capture();
    EXPECT_EQ(t.keypad_modes(), "1 1");
    std::optional<int> pid;
    ASSERT_TRUE(eventually([&] { return (pid = p.pid()).has_value(); }));
    t.send_keys({"c"});
    ASSERT_TRUE(t.wait_for("Connected to dxtrade", 60s)) << t.capture() << p.stderr_text();
    ASSERT_TRUE(t.wait_for("Orders (1)")) << t.capture();

    for (int round = 1; round <= 30; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_EQ(::kill(*pid, SIGTSTP), 0);
        ASSERT_TRUE(eventually([&] { return process_state(*pid) == 'T' && !t.alternate_screen_on(); }))
            << t.capture();
        EXPECT_TRUE(t.cursor_visible());
        EXPECT_EQ(t.keypad_modes(), shell_keypad);

        // Continued in the background, it stops again and leaves the
        // terminal to bash.
        t.send_keys({"clear; bg", "Enter"});
        bool stopped_again = false;
        for (int i = 0; i < 100 && !stopped_again; ++i) {
            t.send_keys({"clear; jobs", "Enter"});
            ASSERT_TRUE(eventually([&] {
                const std::string screen = t.capture();
                return screen.find("Stopped") != std::string::npos || screen.find("Running") != std::string::npos;
            })) << t.capture();
            stopped_again = t.capture().find("Stopped") != std::string::npos;
            if (!stopped_again) std::this_thread::sleep_for(50ms);
        }
        ASSERT_TRUE(stopped_again) << t.capture();
        EXPECT_FALSE(t.alternate_screen_on());
        EXPECT_EQ(t.keypad_modes(), shell_keypad);

        t.send_keys({"clear; fg", "Enter"});
        ASSERT_TRUE(t.wait_for("Orders (1)")) << "the whole screen drawn again\n" << t.capture();
        EXPECT_TRUE(t.alternate_screen_on());
        EXPECT_FALSE(t.cursor_visible());
        EXPECT_EQ(t.keypad_modes(), "1 1");
        EXPECT_NE(process_state(*pid), 'T');
    }

    // Keys still reach it, and an ending signal gives the terminal back as
    // it found it.
    t.send_keys({"Escape"});
    ASSERT_TRUE(t.wait_for("Configuration")) << t.capture();
    t.send_keys({"Escape"});
    ASSERT_TRUE(t.wait_for_gone("Configuration")) << t.capture();
    ASSERT_EQ(::kill(*pid, SIGTERM), 0);
    t.send_keys({"echo status-$?", "Enter"});
    EXPECT_TRUE(t.wait_for("status-143")) << t.capture();
    EXPECT_FALSE(t.alternate_screen_on());
    EXPECT_TRUE(t.cursor_visible());
    EXPECT_EQ(t.keypad_modes(), shell_keypad);
}

}  // namespace
}  // namespace velquor::e2e
