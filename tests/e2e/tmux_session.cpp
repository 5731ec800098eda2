/*
 * Drives a private tmux server through its command line. Each query runs tmux against this
 * session's own socket in a fresh /tmp directory through popen and parses the text it prints. The
 * constructor starts a detached session named e2e whose shell runs the command, records its exit
 * status in a file and then sleeps so the pane can still be read. The wait_* methods poll either
 * the screen or that file every 50 ms until a deadline, and the destructor kills the server and
 * deletes the directory.
 */
#include "tmux_session.hpp"

#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace velquor::e2e {
namespace {

// Reads the command's standard output until EOF. A failed popen yields an empty string, which
// callers then treat as no match, no pid or mode off.
std::string run_capture(const std::string& cmd) {
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return out;
    std::array<char, 4096> buf;
    std::size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
    ::pclose(p);
    return out;
}

template <class Pred>
bool poll_until(std::chrono::milliseconds timeout, Pred pred) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (pred()) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

}  // namespace

// Wraps s in single quotes and turns each embedded quote into '\'' (close, escaped quote, reopen).
// For example, it's becomes 'it'\''s'.
std::string sh_quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

TmuxSession::TmuxSession(const std::string& command, int width, int height) {
    char tmpl[] = "/tmp/velquor-e2e-XXXXXX";
    if (!::mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
    dir_ = tmpl;
    socket_ = (dir_ / "tmux.sock").string();
    const std::string exit_file = (dir_ / "exit").string();
    // $? is the command's exit status. sleep 600 keeps the pane, its screen and its tty alive
    // after the program ends, so capture(), pane_tty() and alternate_screen_on() still work.
    const std::string script = command + "; echo $? > " + sh_quote(exit_file) + "; sleep 600";
    // Quoted twice: once as sh -c's script, then the whole sh -c line as the single command
    // argument tmux passes to its shell.
    tmux("new-session -d -s e2e -x " + std::to_string(width) + " -y " + std::to_string(height) + " " +
         sh_quote("sh -c " + sh_quote(script)));
}

TmuxSession::~TmuxSession() {
    tmux("kill-server");
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

std::string TmuxSession::tmux(const std::string& args) const {
    // 2>&1 folds tmux's own error messages into the returned text, so a failed query shows up as
    // output that fails to parse rather than on the test's stderr.
    return run_capture("TERM=xterm-256color tmux -S " + sh_quote(socket_) + " " + args + " 2>&1");
}

void TmuxSession::send_keys(const std::vector<std::string>& keys) {
    for (const auto& k : keys) {
        tmux("send-keys -t e2e " + sh_quote(k));
        // A lone Escape waits in the program for what may follow it (50 ms
        // in libtermkey); a key that arrives within that wait would join it
        // as Alt+key. Other keys are read one per turn however they arrive.
        if (k == "Escape") std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
}

void TmuxSession::send_burst(const std::vector<std::string>& keys) {
    std::string args = "send-keys -t e2e";
    for (const auto& k : keys) args += " " + sh_quote(k);
    // All keys go in one tmux call, in order, with no Escape pause between them.
    tmux(args);
}

std::string TmuxSession::capture() const { return tmux("capture-pane -p -t e2e"); }

bool TmuxSession::wait_for(const std::string& text, std::chrono::milliseconds timeout) const {
    return poll_until(timeout, [&] { return capture().find(text) != std::string::npos; });
}

std::optional<std::size_t> TmuxSession::wait_for_any(const std::vector<std::string>& texts,
                                                     std::chrono::milliseconds timeout) const {
    std::optional<std::size_t> shown;
    poll_until(timeout, [&] {
        const std::string screen = capture();
        // When several texts are on screen, the lowest index in `texts` wins, not the text that
        // appears first on screen.
        for (std::size_t i = 0; i < texts.size() && !shown; ++i)
            if (screen.find(texts[i]) != std::string::npos) shown = i;
        return shown.has_value();
    });
    return shown;
}

bool TmuxSession::wait_for_gone(const std::string& text, std::chrono::milliseconds timeout) const {
    return poll_until(timeout, [&] { return capture().find(text) == std::string::npos; });
}

std::optional<int> TmuxSession::wait_for_exit(std::chrono::milliseconds timeout) const {
    std::optional<int> status;
    poll_until(timeout, [&] {
        std::ifstream f(dir_ / "exit");
        int v;
        // A missing or still empty exit file makes the extraction fail, so polling goes on until
        // the shell has written the status.
        if (f >> v) status = v;
        return status.has_value();
    });
    return status;
}

std::optional<int> TmuxSession::pane_pid() const {
    std::istringstream out(tmux("display-message -p -t e2e '#{pane_pid}'"));
    int pid = 0;
    // Output that is not a positive number, such as tmux's error text, gives nullopt.
    if (out >> pid && pid > 0) return pid;
    return std::nullopt;
}

std::string TmuxSession::pane_tty() const {
    std::string tty = tmux("display-message -p -t e2e '#{pane_tty}'");
    while (!tty.empty() && (tty.back() == '\n' || tty.back() == '\r')) tty.pop_back();
    return tty;
}

bool TmuxSession::alternate_screen_on() const {
    // tmux prints 1 or 0; any 1 in the output counts as on.
    return tmux("display-message -p -t e2e '#{alternate_on}'").find('1') != std::string::npos;
}

bool TmuxSession::cursor_visible() const {
    return tmux("display-message -p -t e2e '#{cursor_flag}'").find('1') != std::string::npos;
}

std::string TmuxSession::keypad_modes() const {
    std::string modes = tmux("display-message -p -t e2e '#{keypad_cursor_flag} #{keypad_flag}'");
    while (!modes.empty() && (modes.back() == '\n' || modes.back() == '\r')) modes.pop_back();
    return modes;
}

}  // namespace velquor::e2e
