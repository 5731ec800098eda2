#pragma once
// The console while the program runs: raw mode, the alternate screen with a
// hidden cursor, key input and a diffing terminal on the output. Everything
// is given back by restore() or on destruction.

#include "console/console_error.hpp"
#include "console/crash_handler.hpp"
#include "console/fd_sink.hpp"
#include "console/key_input.hpp"
#include "console/raw_mode.hpp"
#include "ui/terminal.hpp"

#include <chrono>
#include <memory>
#include <optional>
#include <unistd.h>
#include <utility>

namespace velquor::console {

class Console {
public:
    // Raw mode on `in_fd`, then the alternate screen and a hidden cursor on
    // `out_fd`, then a cleared screen at the console's current size.
    static ConsoleResult<std::unique_ptr<Console>> open(int in_fd = STDIN_FILENO, int out_fd = STDOUT_FILENO);

    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;
    ~Console();

    // Paints one whole frame; the console's size is checked first and a
    // new size clears the screen and repaints everything.
    // Nothing while a stop has given the console back: the terminal is the
    // shell's until a continue takes it again, and the next frame after
    // that is drawn whole.
    template <class Paint>
    ConsoleResult<void> draw(Paint&& paint) {
        if (console_given_back()) return {};
        if (auto sized = follow_size(); !sized) return sized;
        return terminal_.draw(std::forward<Paint>(paint));
    }

    ConsoleResult<std::optional<KeyEvent>> poll_key(std::chrono::milliseconds timeout) {
        return keys_.poll_key(timeout);
    }

    ui::Size size() const { return terminal_.size(); }

    // Leaves raw mode, leaves the alternate screen and shows the cursor.
    // Every step is tried; the first failure is returned. Later calls do nothing.
    ConsoleResult<void> restore();

private:
    Console(int out_fd, RawMode raw, KeyInput keys, ui::Size size);
    ConsoleResult<void> follow_size();

    int out_fd_;
    RawMode raw_;
    KeyInput keys_;
    FdSink sink_;
    ui::Terminal terminal_;
    bool restored_ = false;
};

}  // namespace velquor::console
