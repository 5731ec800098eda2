#pragma once

#include <string>

#include "app/app.hpp"
#include "velquor/expected.hpp"

namespace velquor {

// The UI thread's loop: takes the console, then each turn takes connection
// results and broker events, draws the frame, and waits at most refresh_ms
// for one key. Returns after "q", or with the console layer's error text.
Expected<void, std::string> run_app(App& app);

}  // namespace velquor
