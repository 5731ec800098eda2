#pragma once
// Where orders.db lives: ".local/share/velquor" under HOME, or under the
// current folder when HOME is unset or not valid UTF-8.

#include <string>

namespace velquor {

// `home` is HOME's value, or null when it is unset.
std::string journal_path_for_home(const char* home);

// From the environment.
std::string default_journal_path();

}  // namespace velquor
