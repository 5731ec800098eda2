/*
 * Runs the program binary in tmux inside a private folder. start() writes config.toml, builds a
 * single shell command line that fixes the umask, working directory, environment, arguments and
 * optional stderr redirect, lets the wrapper rewrite it, and hands it to a TmuxSession. journal()
 * and stderr_text() read files the program left under that folder, and pid() walks /proc down from
 * the pane's shell to find the program's process.
 */
#include "program.hpp"

#include <fstream>
#include <sstream>
#include <vector>

namespace velquor::e2e {

ProgramInTmux::ProgramInTmux() : folder_("velquor-prog") {}

ProgramInTmux::ProgramInTmux(const std::string& config_text, const ProgramOptions& options) : ProgramInTmux() {
    start(config_text, options);
}

// The tmux server is killed first, while the folder it runs in still exists; folder_ is removed
// afterwards with the other members.
ProgramInTmux::~ProgramInTmux() { tmux.reset(); }

void ProgramInTmux::start(const std::string& config_text, const ProgramOptions& options) {
    const auto home = dir() / "home";
    const auto config = dir() / "config.toml";
    std::filesystem::create_directories(home);
    std::ofstream(config) << config_text;
    // Every file the program makes lands under the private HOME, made under
    // the usual umask.
    std::string command = "umask 022 && cd " + sh_quote(dir().string()) +
                          " && env -u APPDATA -u XDG_CONFIG_HOME -u XDG_STATE_HOME HOME=" + sh_quote(home.string());
    if (!options.wrap) command += " DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent";
    for (const auto& setting : options.env) command += " " + sh_quote(setting);
    // A test may preload a library of its own ahead of the sanitizer's.
    command += " ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0 " + sh_quote(kProgramBinary) + " --config " + sh_quote(config.string());
    for (const auto& arg : options.args) command += " " + sh_quote(arg);
    // Added after the arguments so only the program's stderr goes to the file, and before wrapping
    // so the wrapper receives it as part of the command.
    if (options.stderr_to_file) command += " 2> " + sh_quote((dir() / "stderr.txt").string());
    if (options.wrap) command = options.wrap(command);
    tmux = std::make_unique<TmuxSession>(command, options.width, options.height);
}

std::filesystem::path ProgramInTmux::journal() const {
    return dir() / "home" / ".local" / "share" / "velquor" / "orders.db";
}

std::string ProgramInTmux::stderr_text() const { return file_text(dir() / "stderr.txt"); }

std::optional<int> ProgramInTmux::pid() const {
    const auto shell = tmux->pane_pid();
    if (!shell) return std::nullopt;
    std::error_code ec;
    // canonical() resolves symlinks so the result compares equal to /proc/<pid>/exe. On error it
    // yields an empty path, so no process matches and the search returns nullopt.
    const auto binary = std::filesystem::canonical(kProgramBinary, ec);
    // Breadth first through the shell's descendants (cd, env, the program).
    std::vector<int> queue{*shell};
    // At most 64 processes are visited, which bounds the walk however many descendants show up.
    for (std::size_t i = 0; i < queue.size() && i < 64; ++i) {
        const std::string proc = "/proc/" + std::to_string(queue[i]);
        if (queue[i] != *shell && std::filesystem::read_symlink(proc + "/exe", ec) == binary) return queue[i];
        // Reads the children list of the process's main thread, whose thread id equals its pid.
        std::istringstream children(file_text(proc + "/task/" + std::to_string(queue[i]) + "/children"));
        for (int child = 0; children >> child;) queue.push_back(child);
    }
    return std::nullopt;
}

}  // namespace velquor::e2e
