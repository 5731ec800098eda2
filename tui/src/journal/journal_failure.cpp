/*
 * Formats the journal's loss messages and holds both sides of their rate limit. On the writer's
 * side, lost and wrote record state, and flush_if_due sends only once every_ has passed since the
 * last send. flush first sends any loss count still pending. Then, if the losses have stopped
 * after a loss was told, it sends a saving-again word with zero updates. add_journal_failure is
 * the UI's side, folding each word into the run's total.
 */
#include "journal/journal_failure.hpp"

#include <fmt/format.h>

namespace velquor {

std::string grouped_count(std::uint64_t n) {
    std::string digits = std::to_string(n);
    // Inserts commas from the right every three digits. For 1234567, a comma goes in at 4 and then
    // at 1, giving "1,234,567".
    for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, 1, ',');
    return digits;
}

std::string journal_updates_text(std::size_t n) { return grouped_count(n) + (n == 1 ? " update" : " updates"); }

std::string journal_unsaved_text(std::size_t updates, int code) {
    // SQLite's own words for the kind, never its message: that may quote a path.
    const char* kind = sqlite3_errstr(code);
    if (updates == 0) return fmt::format("Order journal: updates not saved — {}", kind);
    return fmt::format("Order journal: {} not saved — {}", journal_updates_text(updates), kind);
}

std::string journal_saving_again_text(std::size_t updates) {
    if (updates == 0) return "Order journal: saving again";
    return fmt::format("Order journal: saving again — {} {} not saved", journal_updates_text(updates),
                       updates == 1 ? "was" : "were");
}

std::string add_journal_failure(JournalUnsaved& total, const JournalFailure& failure) {
    total.updates += failure.updates;
    // A saving-again word carries no new code, so the total keeps the code of the last loss.
    total.saving_again = failure.saving_again;
    if (failure.saving_again) return journal_saving_again_text(total.updates);
    total.code = failure.code;
    return journal_unsaved_text(total.updates, total.code);
}

void JournalFailureReporter::lost(int code, std::size_t updates) {
    untold_.code = code;
    untold_.updates += updates;
    news_ = true;
    losing_ = true;
    flush_if_due();
}

void JournalFailureReporter::wrote() {
    losing_ = false;
    if (untold()) flush_if_due();
}

JournalFailureReporter::Clock::duration JournalFailureReporter::until_due() const {
    // Nothing has been told yet, so the first loss goes at once.
    if (!last_told_) return Clock::duration::zero();
    const auto left = *last_told_ + every_ - Clock::now();
    return left > Clock::duration::zero() ? left : Clock::duration::zero();
}

void JournalFailureReporter::flush_if_due() {
    if (untold() && until_due() == Clock::duration::zero()) flush();
}

void JournalFailureReporter::flush() {
    if (!untold()) return;
    if (news_) {
        // untold_.code is left as it is, so a later saving-again word carries the latest loss's
        // code.
        if (to_ui_) (void)to_ui_->send(untold_);
        untold_.updates = 0;
        news_ = false;
        told_losing_ = true;
    }
    // This runs only once losing_ is false, that is, once wrote came after the last lost; it can
    // then follow a loss told in the same flush.
    if (!losing_ && told_losing_) {
        if (to_ui_) (void)to_ui_->send(JournalFailure{untold_.code, 0, true});
        told_losing_ = false;
    }
    // Stamped even when flush is called directly, so the next flush_if_due waits a full every_
    // from here.
    last_told_ = Clock::now();
}

}  // namespace velquor
