#pragma once
// What the journal writer tells the trader when it gives rows up or stops:
// one line, for the status bar and the diagnostics log.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "velquor/channel.hpp"

namespace velquor {

struct JournalFailure {
    int code = SQLITE_ERROR;  // SQLite's result code; its kind names the failure
    std::size_t updates = 0;  // order rows given up; 0 when the writer stopped before any arrived
};

// "Order journal: 12 updates not saved — database or disk is full".
std::string journal_failure_text(const JournalFailure& failure);

// Tells each kind of failure once until a write goes through again: a full
// disk fails every batch after it, and one line says it all.
class JournalFailureReporter {
public:
    explicit JournalFailureReporter(std::optional<Sender<JournalFailure>> to_ui = std::nullopt)
        : to_ui_(std::move(to_ui)) {}

    // Logs the line and hands it to the UI, unless this kind was told already.
    void failed(int code, std::size_t updates);
    // Rows reached the disk: every kind may be told again.
    void wrote() { told_.clear(); }

private:
    std::optional<Sender<JournalFailure>> to_ui_;
    std::vector<int> told_;  // primary result codes
};

}  // namespace velquor
