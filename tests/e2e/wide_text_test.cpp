// Wide characters in a real terminal: each takes two columns, and what
// follows stays in its place.

#include <string>

#include <gtest/gtest.h>

#include "program.hpp"

namespace velquor::e2e {
namespace {

const char* kWideAccountConfig = R"(
[broker]
broker_type = "dxtrade"
base_url = "https://dxtrade.invalid"

[account]
id = "株式会社ABC"
)";

TEST(WideText, AccountIdOnTheConfigurationScreenShowsWhole) {
    ProgramInTmux p(kWideAccountConfig);
    ASSERT_TRUE(p.tmux->wait_for("DISCONNECTED")) << p.tmux->capture();

    p.tmux->send_keys({"Escape"});
    ASSERT_TRUE(p.tmux->wait_for("Configuration")) << p.tmux->capture();
    // 11 columns of text padded to 42, then the hint at its usual place.
    const std::string row = "│  Account   株式会社ABC" + std::string(31, ' ') + "  optional│";
    EXPECT_TRUE(p.tmux->wait_for(row)) << p.tmux->capture();

    // Typed wide text lands in the field, and Backspace takes it back.
    p.tmux->send_keys({"Tab", "Tab", "Tab", "Tab", "東"});
    EXPECT_TRUE(p.tmux->wait_for("│  Account   株式会社ABC東▌  optional")) << p.tmux->capture();
    p.tmux->send_keys({"BSpace"});
    EXPECT_TRUE(p.tmux->wait_for("│  Account   株式会社ABC▌  optional")) << p.tmux->capture();

    p.tmux->send_keys({"Escape"});
    EXPECT_TRUE(p.tmux->wait_for_gone("Configuration")) << p.tmux->capture();
    p.tmux->send_keys({"q"});
    auto status = p.tmux->wait_for_exit();
    ASSERT_TRUE(status) << p.tmux->capture();
    EXPECT_EQ(*status, 0);
}

}  // namespace
}  // namespace velquor::e2e
