#pragma once
// What the journal writer tells the trader about the rows it could not save:
// the writer adds them up and tells them a few times a second at most, the UI
// keeps the run's total for the status bar and the diagnostics log.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include <sqlite3.h>

#include "velquor/channel.hpp"

namespace velquor {

// One word of a writer to the UI.
struct JournalFailure {
    int code = SQLITE_ERROR;    // SQLite's result code of the latest loss; its kind names the failure
    std::size_t updates = 0;    // order rows given up since the writer last told; 0 for a set-up
                                // failure before any arrived
    bool saving_again = false;  // rows reached the disk again after the losses told before
};

// The updates not saved in this run, of every kind, as the UI adds them up.
struct JournalUnsaved {
    std::size_t updates = 0;
    int code = SQLITE_OK;       // the latest loss
    bool saving_again = false;  // the last word was that rows reach the disk again
};

// 37677 -> "37,677": the counts run to tens of thousands.
std::string grouped_count(std::uint64_t n);
// "1 update", "37,677 updates".
std::string journal_updates_text(std::size_t n);
// "Order journal: 37,677 updates not saved — database or disk is full":
// the total and SQLite's words for the kind.
std::string journal_unsaved_text(std::size_t updates, int code);
// "Order journal: saving again — 37,677 updates were not saved".
std::string journal_saving_again_text(std::size_t updates);
// Adds one word of a writer to the run's total; returns the status line it
// calls for.
std::string add_journal_failure(JournalUnsaved& total, const JournalFailure& failure);

// The writer's side: adds up what it gives up and tells it at most once per
// `every` while the losses go on, and whatever is left once it has nothing
// to do; says once when rows reach the disk again. A full disk fails every
// batch, and the trader needs the count, not a line per batch.
class JournalFailureReporter {
public:
    using Clock = std::chrono::steady_clock;

    explicit JournalFailureReporter(std::optional<Sender<JournalFailure>> to_ui = std::nullopt,
                                    std::chrono::milliseconds every = std::chrono::milliseconds(250))
        : to_ui_(std::move(to_ui)), every_(every) {}

    // `updates` rows given up for `code` (0 for a set-up failure, which is
    // news all the same).
    void lost(int code, std::size_t updates);
    // Rows reached the disk.
    void wrote();
    // A wait gave up on the rows in hand and told the trader they were not
    // saved: rows that reach the disk from now on are news, as after a loss.
    void given_up_on() { told_losing_ = true; }
    // Something is still to be told.
    bool untold() const { return news_ || (!losing_ && told_losing_); }
    // How long until the next word may go; zero when it may go now.
    Clock::duration until_due() const;
    // Tells what is left once it may go.
    void flush_if_due();
    // Tells what is left now: when the writer has nothing to do, and at its end.
    void flush();

private:
    std::optional<Sender<JournalFailure>> to_ui_;
    std::chrono::milliseconds every_;
    std::optional<Clock::time_point> last_told_;
    JournalFailure untold_;     // the losses not told yet
    bool news_ = false;         // untold_ holds a loss
    bool losing_ = false;       // no row reached the disk since the last loss
    bool told_losing_ = false;  // the UI's last word from here is a loss
};

}  // namespace velquor
