#pragma once
// The real program started in tmux with a configuration file of the test's
// own, a private HOME and no reachable Secret Service.

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>

#include "tmux_session.hpp"

namespace velquor::e2e {

inline const std::string kProgramBinary = std::string(VELQUOR_BINARY_DIR) + "/bin/velquor-tui";

struct ProgramInTmux {
    std::filesystem::path dir;
    std::unique_ptr<TmuxSession> tmux;

    explicit ProgramInTmux(const std::string& config_text, int width = 120, int height = 40) {
        char tmpl[] = "/tmp/velquor-prog-XXXXXX";
        dir = ::mkdtemp(tmpl);
        std::filesystem::create_directories(dir / "home");
        const auto config = dir / "config.toml";
        std::ofstream(config) << config_text;
        const std::string command = "cd " + sh_quote(dir.string()) + " && env HOME=" +
                                    sh_quote((dir / "home").string()) +
                                    " DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent ASAN_OPTIONS=detect_leaks=0 " +
                                    sh_quote(kProgramBinary) + " --config " + sh_quote(config.string());
        tmux = std::make_unique<TmuxSession>(command, width, height);
    }
    ~ProgramInTmux() {
        tmux.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    ProgramInTmux(const ProgramInTmux&) = delete;
    ProgramInTmux& operator=(const ProgramInTmux&) = delete;
};

}  // namespace velquor::e2e
