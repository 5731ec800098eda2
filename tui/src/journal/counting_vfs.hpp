#pragma once
// An SQLite VFS that hands every call to another one, counts the writes,
// truncates and syncs that complete, and shows the one under way. A commit
// writes for a long time on a slow disk without a row moving, and one sync
// may take many seconds where a page cache sits in front of the disk; these
// show that the journal is still writing then.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace velquor {

enum class DiskCall : std::uint8_t { Write, Sync };  // a truncate is a write

struct DiskCallUnderWay {
    DiskCall kind;
    std::chrono::steady_clock::duration running;
};

struct DiskWriteCounts {
    std::atomic<std::uint64_t> writes{0};  // writes, truncates and syncs done
    std::atomic<std::uint64_t> bytes{0};   // bytes written

    // The write, truncate or sync under way on a counted file, and how long
    // it has run; nothing between calls. A connection makes one call at a
    // time, so one slot holds it.
    std::optional<DiskCallUnderWay> call_under_way() const;
    void call_began(DiskCall kind);
    void call_ended();

private:
    // When the call began on the steady clock, in nanoseconds, shifted left
    // one, with the low bit set for a sync; 0 between calls.
    std::atomic<std::uint64_t> under_way_{0};
};

// The name of the counting VFS over the one named `base` (empty: SQLite's
// default), registered on first use and kept for the process's life.
// Nothing when no VFS has that name.
std::optional<std::string> counting_vfs(const std::string& base = {});

// While it lives, every file a connection of this thread opens through a
// counting VFS counts into `counts`, for as long as that file is open.
// Files opened with none alive count nothing.
class CountDiskWrites {
public:
    explicit CountDiskWrites(DiskWriteCounts& counts);
    ~CountDiskWrites();
    CountDiskWrites(const CountDiskWrites&) = delete;
    CountDiskWrites& operator=(const CountDiskWrites&) = delete;

private:
    DiskWriteCounts* outer_;
};

}  // namespace velquor
