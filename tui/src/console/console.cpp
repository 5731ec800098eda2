#include "console/console.hpp"

#include "console/crash_handler.hpp"
#include "console/escape_codes.hpp"
#include "console/keypad_mode.hpp"
#include "console/terminal_size.hpp"

#include <cstdlib>

namespace velquor::console {

Console::Console(int out_fd, RawMode raw, KeyInput keys, ui::Size size)
    : out_fd_(out_fd), raw_(std::move(raw)), keys_(std::move(keys)), sink_(out_fd), terminal_(sink_, size) {}

ConsoleResult<std::unique_ptr<Console>> Console::open(int in_fd, int out_fd) {
    auto raw = RawMode::enter(in_fd);
    if (!raw) return velquor::unexpected(std::move(raw).error());
    // libtermkey turns the keypad mode on at its start; a signal handler
    // turns it off (and on again after a stop) without libtermkey.
    const KeypadMode keypad = keypad_mode_for(std::getenv("TERM"));
    arm_crash_restore(in_fd, raw->saved(), raw->raw(), out_fd, keypad.on, keypad.off);

    FdSink sink(out_fd);
    auto fail = [&](ConsoleError e) -> ConsoleResult<std::unique_ptr<Console>> {
        hold_crash_restore();
        (void)raw->leave();
        (void)sink.write(escape::kRestoreScreen);
        disarm_crash_restore();
        return velquor::unexpected(std::move(e));
    };
    if (auto r = sink.write(escape::kTakeScreen); !r) return fail(std::move(r).error());
    auto size = terminal_size(out_fd);
    if (!size) return fail(std::move(size).error());
    auto keys = KeyInput::open(in_fd);
    if (!keys) return fail(std::move(keys).error());

    std::unique_ptr<Console> console(new Console(out_fd, std::move(*raw), std::move(*keys), *size));
    if (auto r = console->terminal_.clear(); !r) {
        auto e = std::move(r).error();
        (void)console->restore();
        return velquor::unexpected(std::move(e));
    }
    return console;
}

Console::~Console() { (void)restore(); }

ConsoleResult<void> Console::follow_size() {
    // Taken again after a stop: the screen holds nothing of our last frame.
    const bool retaken = console_taken_again();
    auto size = terminal_size(out_fd_);
    if (!size) return velquor::unexpected(std::move(size).error());
    if (*size != terminal_.size()) return terminal_.resize(*size);
    if (retaken) return terminal_.clear();
    return {};
}

ConsoleResult<void> Console::restore() {
    if (restored_) return {};
    restored_ = true;
    // A signal meanwhile waits: it would find the console half given back.
    hold_crash_restore();
    keys_.stop();
    auto left_raw = raw_.leave();
    auto wrote = sink_.write(escape::kRestoreScreen);
    disarm_crash_restore();
    if (!left_raw) return left_raw;
    return wrote;
}

}  // namespace velquor::console
