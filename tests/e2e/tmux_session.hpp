#pragma once
// Runs the real program in a detached tmux session on a private server, so
// tests can type keys and read the screen as a trader would.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velquor::e2e {

class TmuxSession {
public:
    // Starts `command` (a shell command line) in a 120x40 pane; the pane stays
    // after the program exits, and its exit status is written to exit_file().
    explicit TmuxSession(const std::string& command, int width = 120, int height = 40);
    ~TmuxSession();
    TmuxSession(const TmuxSession&) = delete;
    TmuxSession& operator=(const TmuxSession&) = delete;

    // tmux key names ("Escape", "BTab", "M-1", "q"), one send-keys each, with
    // a pause after each Escape so it is not merged with the next key.
    void send_keys(const std::vector<std::string>& keys);
    // Keys without Escape in one send-keys, so the program reads them at once.
    void send_burst(const std::vector<std::string>& keys);
    std::string capture() const;
    // Waits until the pane shows `text`; returns the last capture either way.
    // A wait ends once the screen answers; the default leaves a loaded machine room.
    bool wait_for(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(60)) const;
    bool wait_for_gone(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(60)) const;
    // Waits until the pane shows one of `texts`; the index of the first shown.
    std::optional<std::size_t> wait_for_any(const std::vector<std::string>& texts,
                                            std::chrono::milliseconds timeout = std::chrono::seconds(60)) const;
    // The program's exit status once it has ended.
    std::optional<int> wait_for_exit(std::chrono::milliseconds timeout = std::chrono::seconds(60)) const;
    bool alternate_screen_on() const;
    bool cursor_visible() const;
    // The application cursor and keypad modes, as "1 1" or "0 0".
    std::string keypad_modes() const;
    // The process tmux started in the pane (the shell around the command).
    std::optional<int> pane_pid() const;
    // The pane's terminal device, e.g. for its settings after the program left.
    std::string pane_tty() const;

    const std::filesystem::path& dir() const { return dir_; }

private:
    std::string tmux(const std::string& args) const;

    std::filesystem::path dir_;
    std::string socket_;
};

// Shell-quotes one argument.
std::string sh_quote(const std::string& s);

}  // namespace velquor::e2e
