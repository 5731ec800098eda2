/*
 * Chooses where diagnostic lines go and diverts them to that file while a DiagnosticsFile lives.
 * The path comes from XDG_STATE_HOME or HOME; the constructor creates the folders, opens only a
 * regular file for appending and diverts to it, and the destructor switches back to standard
 * error.
 */
#include "app/diagnostics_file.hpp"

#include <fcntl.h>

#include <cstdlib>
#include <filesystem>

#include "velquor/log.hpp"
#include "velquor/utf8.hpp"

namespace velquor {

std::string diagnostics_path_for(const char* xdg_state_home, const char* home) {
    namespace fs = std::filesystem;
    // A relative or non-UTF-8 XDG_STATE_HOME is ignored and the HOME rule applies.
    if (xdg_state_home != nullptr && is_valid_utf8(xdg_state_home) && fs::path(xdg_state_home).is_absolute())
        return (fs::path(xdg_state_home) / "velquor" / "velquor.log").string();
    const bool usable = home != nullptr && is_valid_utf8(home);
    // An empty base makes the result the relative path ".local/state/velquor/velquor.log".
    const fs::path base = usable ? fs::path(home) : fs::path();
    return (base / ".local" / "state" / "velquor" / "velquor.log").string();
}

std::string default_diagnostics_path() {
    return diagnostics_path_for(std::getenv("XDG_STATE_HOME"), std::getenv("HOME"));
}

DiagnosticsFile::DiagnosticsFile(const std::string& path) {
    const std::filesystem::path file(path);
    // A truthy result from create_private_folders ends construction with nothing diverted.
    if (file.has_parent_path() && create_private_folders(file.parent_path())) return;
    auto opened = open_regular_file(file, O_WRONLY | O_APPEND | O_CREAT);
    if (!opened) return;
    file_.emplace(std::move(*opened));
    // Diverts only after file_ holds the descriptor, so diverted() is true exactly when the lines
    // go here.
    divert_diagnostics(file_->get());
}

DiagnosticsFile::~DiagnosticsFile() {
    // Back to standard error before the file closes: a line written meanwhile
    // by another thread goes to one of them whole.
    if (file_) divert_diagnostics(-1);
}

}  // namespace velquor
