#pragma once
// An SQLite VFS that hands every call to another one and counts the writes,
// truncates and syncs that complete. A commit and the checkpoint after it
// write for a long time on a slow disk without a row moving; these counts
// show that the journal is still writing then.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

namespace velquor {

struct DiskWriteCounts {
    std::atomic<std::uint64_t> writes{0};  // writes, truncates and syncs done
    std::atomic<std::uint64_t> bytes{0};   // bytes written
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
