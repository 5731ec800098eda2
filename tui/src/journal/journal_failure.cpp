#include "journal/journal_failure.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "velquor/log.hpp"

namespace velquor {

std::string journal_failure_text(const JournalFailure& failure) {
    // SQLite's own words for the kind, never its message: that may quote a path.
    const char* kind = sqlite3_errstr(failure.code);
    if (failure.updates == 0) return fmt::format("Order journal: updates not saved — {}", kind);
    return fmt::format("Order journal: {} {} not saved — {}", failure.updates,
                       failure.updates == 1 ? "update" : "updates", kind);
}

void JournalFailureReporter::failed(int code, std::size_t updates) {
    const int kind = code & 0xff;
    if (std::find(told_.begin(), told_.end(), kind) != told_.end()) return;
    told_.push_back(kind);
    const JournalFailure failure{code, updates};
    plain_line("[journal] " + journal_failure_text(failure));
    if (to_ui_) (void)to_ui_->send(failure);
}

}  // namespace velquor
