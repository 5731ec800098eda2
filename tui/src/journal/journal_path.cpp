#include "journal/journal_path.hpp"

#include <cstdlib>
#include <filesystem>

namespace velquor {

std::string journal_path_for_home(const char* home) {
    std::filesystem::path base = home ? std::filesystem::path(home) : std::filesystem::path();
    return (base / ".local" / "share" / "velquor" / "orders.db").string();
}

std::string default_journal_path() { return journal_path_for_home(std::getenv("HOME")); }

}  // namespace velquor
