#pragma once
// The diagnostics file: while the full-screen UI holds the terminal that
// standard error writes to, the diagnostic lines ("[connect]", "[order]",
// "[ws]", "[ibkr]", log lines) would scroll its screen and leave rows under
// the wrong borders. They go to this file instead, appended, unchanged and in
// order; before the UI starts and after it ends they go to standard error.

#include <optional>
#include <string>

#include "velquor/private_file.hpp"

namespace velquor {

// $XDG_STATE_HOME/velquor/velquor.log when XDG_STATE_HOME is an absolute path
// in valid text, else $HOME/.local/state/velquor/velquor.log; a HOME that is
// unset or not valid text puts it under the current folder, as for the
// journal. Null pointers stand for unset variables.
std::string diagnostics_path_for(const char* xdg_state_home, const char* home);
std::string default_diagnostics_path();

// Diverts the diagnostic lines to the file at `path` while it lives (folders
// created 0700, the file 0600 when new). A file that cannot be opened leaves
// the lines on standard error.
class DiagnosticsFile {
public:
    explicit DiagnosticsFile(const std::string& path);
    ~DiagnosticsFile();
    DiagnosticsFile(const DiagnosticsFile&) = delete;
    DiagnosticsFile& operator=(const DiagnosticsFile&) = delete;

    bool diverted() const { return file_.has_value(); }

private:
    std::optional<FileDescriptor> file_;
};

}  // namespace velquor
