#pragma once
// The real program started in tmux with a configuration file of the test's
// own and a private HOME. Unless a wrapper says otherwise no Secret Service
// is reachable, so the program never touches a real keyring.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/file_text.hpp"
#include "support/temp_dir.hpp"
#include "tmux_session.hpp"

namespace velquor::e2e {

inline const std::string kProgramBinary = std::string(VELQUOR_BINARY_DIR) + "/bin/velquor-tui";

struct ProgramOptions {
    int width = 120;
    int height = 40;
    // Standard error goes to a file (stderr_text()), so the screen stays readable.
    bool stderr_to_file = false;
    // Turns the program's shell command into the one tmux runs, e.g. inside a
    // keyring session. The session bus is then the wrapper's to choose.
    std::function<std::string(const std::string& command)> wrap = {};
    // More command-line arguments, shell-quoted each.
    std::vector<std::string> args = {};
    // More environment settings for the program, NAME=value each.
    std::vector<std::string> env = {};
};

class ProgramInTmux {
    testing::TempDir folder_;  // outlives the session that runs in it

public:
    // Only the private folder; start() runs the program in it. For tests whose
    // configuration or wrapper names files in that folder.
    ProgramInTmux();
    explicit ProgramInTmux(const std::string& config_text, const ProgramOptions& options = {});
    ~ProgramInTmux();
    ProgramInTmux(const ProgramInTmux&) = delete;
    ProgramInTmux& operator=(const ProgramInTmux&) = delete;

    // Writes config.toml with `config_text` and starts the program on it.
    void start(const std::string& config_text, const ProgramOptions& options = {});

    const std::filesystem::path& dir() const { return folder_.path(); }
    // The order journal the program keeps under its HOME.
    std::filesystem::path journal() const;
    // What the program wrote to standard error so far (stderr_to_file only).
    std::string stderr_text() const;
    // The running program's process id, found below the pane's shell.
    std::optional<int> pid() const;

    std::unique_ptr<TmuxSession> tmux;
};

using testing::file_text;

}  // namespace velquor::e2e
