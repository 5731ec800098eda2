#include "program/main_loop.hpp"

#include <algorithm>
#include <chrono>

#include "app/session.hpp"
#include "console/console.hpp"
#include "keys/handle_key.hpp"
#include "render/draw_ui.hpp"

namespace velquor {
namespace {

std::chrono::milliseconds input_wait(std::uint64_t refresh_ms) {
    // A day is long enough for any idle wait and keeps the value far from overflow.
    constexpr std::uint64_t max_ms = 24ull * 60 * 60 * 1000;
    return std::chrono::milliseconds(static_cast<std::int64_t>(std::min(refresh_ms, max_ms)));
}

}  // namespace

Expected<void, std::string> run_app(App& app) {
    auto opened = console::Console::open();
    if (!opened) return unexpected(opened.error().message);
    auto& console = **opened;

    for (;;) {
        update_turn(app);
        auto drawn = console.draw([&](ui::Frame& frame) { draw_ui(frame, app); });
        if (!drawn) return unexpected(drawn.error().message);

        auto key = console.poll_key(input_wait(app.refresh_ms));
        if (!key) return unexpected(key.error().message);
        if (!*key || !handle_key(app, **key)) continue;

        disconnect_session(app);
        wait_for_journal(app);
        if (auto restored = console.restore(); !restored) return unexpected(restored.error().message);
        return {};
    }
}

}  // namespace velquor
