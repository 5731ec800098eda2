// The real program in a real terminal: start-up, screens and quitting.

#include <fstream>

#include <gtest/gtest.h>

#include "tmux_session.hpp"

namespace velquor::e2e {
namespace {

const std::string kBinary = std::string(VELQUOR_BINARY_DIR) + "/bin/velquor-tui";

// A private HOME with a configuration file; no Secret Service is reachable,
// so the program never touches a real keyring.
std::string program_command(const std::filesystem::path& dir, const std::string& config_text) {
    std::filesystem::create_directories(dir / "home");
    const auto config = dir / "config.toml";
    std::ofstream(config) << config_text;
    return "cd " + sh_quote(dir.string()) + " && env HOME=" + sh_quote((dir / "home").string()) +
           " DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent ASAN_OPTIONS=detect_leaks=0 " + sh_quote(kBinary) +
           " --config " + sh_quote(config.string());
}

struct Program {
    std::filesystem::path dir;
    std::unique_ptr<TmuxSession> tmux;

    explicit Program(const std::string& config_text) {
        // The session's own folder is only known once it exists, so the
        // program gets a folder of its own next to it.
        char tmpl[] = "/tmp/velquor-prog-XXXXXX";
        dir = ::mkdtemp(tmpl);
        tmux = std::make_unique<TmuxSession>(program_command(dir, config_text));
    }
    ~Program() {
        tmux.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

const char* kDxConfig = R"(
[broker]
broker_type = "dxtrade"
base_url = "https://dxtrade.invalid"
)";

TEST(Program, StartsDisconnectedAndQuitsCleanly) {
    Program p(kDxConfig);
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
    Program p(kDxConfig);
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

TEST(Program, MissingConfigFileIsReportedBeforeTheConsoleIsTaken) {
    char tmpl[] = "/tmp/velquor-prog-XXXXXX";
    std::filesystem::path dir = ::mkdtemp(tmpl);
    TmuxSession tmux("env HOME=" + sh_quote(dir.string()) + " " + sh_quote(kBinary) + " --config " +
                     sh_quote((dir / "nope.toml").string()));
    auto status = tmux.wait_for_exit();
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 1);
    EXPECT_TRUE(tmux.wait_for("Config error: config error: ")) << tmux.capture();
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace velquor::e2e
