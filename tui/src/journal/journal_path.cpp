#include "journal/journal_path.hpp"

#include <cstdlib>
#include <filesystem>

#include "velquor/utf8.hpp"

namespace velquor {

std::string journal_path_for_home(const char* home) {
    // A HOME that is not text names no folder we can show or trust: the
    // journal then goes under the current folder, as when HOME is unset.
    const bool usable = home != nullptr && is_valid_utf8(home);
    std::filesystem::path base = usable ? std::filesystem::path(home) : std::filesystem::path();
    return (base / ".local" / "share" / "velquor" / "orders.db").string();
}

std::string default_journal_path() { return journal_path_for_home(std::getenv("HOME")); }

}  // namespace velquor
