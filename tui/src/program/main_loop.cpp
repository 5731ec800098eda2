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
// saying how far it has come, then takes its last word. What the trader is
// to be told (the updates not saved in this run, those the wait gave up on
// included) comes back for the caller, who puts it where it stays readable.
Expected<std::optional<std::string>, std::string> save_journal(App& app, console::Console& console) {
    std::size_t unsaved = 0;
    std::string status = app.status;
    if (app.journal_stopping && !app.journal_stopping->settled()) {
        std::optional<std::string> draw_failed;
        unsaved = wait_for_journal(app, [&](const JournalSaveProgress& progress) {
            if (draw_failed) return;
            app.status = journal_saving_text(progress);
            auto drawn = console.draw([&](ui::Frame& frame) { draw_ui(frame, app); });
            if (!drawn) draw_failed = drawn.error().message;
        });
        if (draw_failed) return unexpected(*draw_failed);
    }
    app.journal_stopping.reset();
    show_journal_failures(app);
    app.status = std::move(status);
    return journal_closing_text(app, unsaved);
}

}  // namespace

Expected<void, std::string> run_app(App& app) {
    auto opened = console::Console::open();
    if (!opened) return unexpected(opened.error().message);
    auto& console = **opened;

    for (;;) {
        update_turn(app);
        if (app.journal_stopping) {  // "d" in the last turn
            auto saved = save_journal(app, console);
            if (!saved) return unexpected(saved.error());
            if (*saved) {
                app.status = **saved;
                plain_line("[journal] " + **saved);
            }
        }
        auto drawn = console.draw([&](ui::Frame& frame) { draw_ui(frame, app); });
        if (!drawn) return unexpected(drawn.error().message);

        auto key = console.poll_key(input_wait(app.refresh_ms));
        if (!key) return unexpected(key.error().message);
        if (!*key || !handle_key(app, **key)) continue;

        disconnect_session(app);
        auto saved = save_journal(app, console);
        if (!saved) return unexpected(saved.error());
        if (auto restored = console.restore(); !restored) return unexpected(restored.error().message);
        // The screen is gone: the journal's last word goes to standard error,
        // where the trader sees it, not to the diagnostics file.
        divert_diagnostics(-1);
        if (*saved) plain_line("[journal] " + **saved);
        return {};
    }
}

}  // namespace velquor
