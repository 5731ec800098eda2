#include "program/main_loop.hpp"

#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>

#include "app/session.hpp"
#include "console/console.hpp"
#include "keys/handle_key.hpp"
#include "render/draw_ui.hpp"
#include "velquor/log.hpp"

namespace velquor {
namespace {

std::chrono::milliseconds input_wait(std::uint64_t refresh_ms) {
    // A day is long enough for any idle wait and keeps the value far from overflow.
    constexpr std::uint64_t max_ms = 24ull * 60 * 60 * 1000;
    return std::chrono::milliseconds(static_cast<std::int64_t>(std::min(refresh_ms, max_ms)));
}

// After "d" or "q": waits for the stopped journal writer with the screen
// saying so. The line about batches it could not write in time comes back
// for the caller, who prints it where it stays readable.
Expected<std::optional<std::string>, std::string> save_journal(App& app, console::Console& console) {
    if (!app.journal_stopping) return std::nullopt;
    if (app.journal_stopping->ended()) {
        app.journal_stopping.reset();
        return std::nullopt;
    }
    std::string status = std::exchange(app.status, "Saving the order journal…");
    auto drawn = console.draw([&](ui::Frame& frame) { draw_ui(frame, app); });
    const std::size_t unwritten = wait_for_journal(app);
    app.status = std::move(status);
    if (!drawn) return unexpected(drawn.error().message);
    if (unwritten == 0) return std::nullopt;
    return journal_unsaved_line(unwritten, app.timings.journal_save);
}

}  // namespace

Expected<void, std::string> run_app(App& app) {
    auto opened = console::Console::open();
    if (!opened) return unexpected(opened.error().message);
    auto& console = **opened;

    for (;;) {
        update_turn(app);
        auto saved = save_journal(app, console);
        if (!saved) return unexpected(saved.error());
        if (*saved) plain_line(**saved);
        auto drawn = console.draw([&](ui::Frame& frame) { draw_ui(frame, app); });
        if (!drawn) return unexpected(drawn.error().message);

        auto key = console.poll_key(input_wait(app.refresh_ms));
        if (!key) return unexpected(key.error().message);
        if (!*key || !handle_key(app, **key)) continue;

        disconnect_session(app);
        saved = save_journal(app, console);
        if (!saved) return unexpected(saved.error());
        if (auto restored = console.restore(); !restored) return unexpected(restored.error().message);
        // The screen is gone: a line about unsaved batches goes to standard
        // error, where the trader sees it, not to the diagnostics file.
        divert_diagnostics(-1);
        if (*saved) plain_line(**saved);
        return {};
    }
}

}  // namespace velquor
