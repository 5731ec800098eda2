/*
 * Wraps an SQLite VFS in one that forwards every call and counts into whichever DiskWriteCounts
 * the opening thread has set through CountDiskWrites. counting_vfs registers one wrapper per base
 * VFS and keeps it for the process's life. vfs_open does two things: it stores the thread's counts
 * in a small header that sits in front of the base VFS's file object in the same allocation, and
 * it installs a method table that matches the base file's version. Writes, truncates and syncs go
 * through CountedCall, which marks the call in the counts' one atomic slot and adds to the totals
 * on success; every other call passes straight through. A file counts only if a CountDiskWrites
 * was alive on its thread when it was opened.
 */
#include "journal/counting_vfs.hpp"

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>

#include <sqlite3.h>

namespace velquor {
namespace {

// Each connection is used by the one thread that opened it (NOMUTEX), so the
// thread that opens a file is the one whose writes it counts.
thread_local DiskWriteCounts* t_counting = nullptr;

// counting_vfs keeps this for the process's life; name owns the characters that vfs.zName points
// at, so it must not change after registration.
struct CountingVfs {
    sqlite3_vfs vfs;  // first: SQLite hands back a pointer to it
    sqlite3_vfs* base;
    std::string name;
};

// Ours, followed by the base VFS's own file object.
struct CountingFile {
    sqlite3_file file;  // first, as for the VFS
    // The opening thread's counts, or null; fixed when the file opens, so a later CountDiskWrites
    // on that thread does not redirect this file.
    DiskWriteCounts* counts;
};
// On a 64-bit build the struct is two 8-byte pointers, so base_file starts 16 bytes in.
static_assert(sizeof(CountingFile) % 8 == 0, "the base file that follows needs 8-byte alignment");

sqlite3_vfs* base_of(sqlite3_vfs* vfs) { return reinterpret_cast<CountingVfs*>(vfs)->base; }
CountingFile* counting_file(sqlite3_file* f) { return reinterpret_cast<CountingFile*>(f); }
// The base VFS's file object lies right after our header in the szOsFile bytes SQLite allocates,
// one CountingFile past the start.
sqlite3_file* base_file(sqlite3_file* f) { return reinterpret_cast<sqlite3_file*>(counting_file(f) + 1); }
// Valid only once the base xOpen has set pMethods; vfs_open installs our table only in that case.
const sqlite3_io_methods& base_methods(sqlite3_file* f) { return *base_file(f)->pMethods; }

// Steady-clock nanoseconds, used both to stamp a call's start and to measure how long it has run.
std::uint64_t steady_ns() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// One write, truncate or sync of a counted file: under way while it lives,
// counted once it has succeeded.
class CountedCall {
public:
    // Takes the counts from the file header, so a file opened without CountDiskWrites costs only a
    // null check.
    CountedCall(sqlite3_file* f, DiskCall kind) : counts_(counting_file(f)->counts) {
        if (counts_) counts_->call_began(kind);
    }
    // Clears the slot whether the base call succeeded or failed, so a failed write does not stay
    // shown as under way.
    ~CountedCall() {
        if (counts_) counts_->call_ended();
    }
    CountedCall(const CountedCall&) = delete;
    CountedCall& operator=(const CountedCall&) = delete;

    // Only a successful call adds to the totals. A 4096-byte xWrite that returns SQLITE_OK adds
    // 4096 to bytes and 1 to writes, while a truncate or a sync adds 1 and no bytes. rc goes back
    // to SQLite unchanged.
    int done(int rc, std::uint64_t bytes) const {
        if (rc == SQLITE_OK && counts_) {
            counts_->bytes.fetch_add(bytes, std::memory_order_relaxed);
            counts_->writes.fetch_add(1, std::memory_order_relaxed);
        }
        return rc;
    }

private:
    DiskWriteCounts* counts_;
};

// The calls that change nothing on disk forward straight to the base file and are not counted.
int file_close(sqlite3_file* f) { return base_methods(f).xClose(base_file(f)); }
int file_read(sqlite3_file* f, void* out, int n, sqlite3_int64 at) { return base_methods(f).xRead(base_file(f), out, n, at); }
int file_write(sqlite3_file* f, const void* data, int n, sqlite3_int64 at) {
    // The call is made before the base xWrite runs and destroyed after done returns, so
    // call_under_way shows it for the whole base call.
    const CountedCall call(f, DiskCall::Write);
    return call.done(base_methods(f).xWrite(base_file(f), data, n, at), static_cast<std::uint64_t>(n));
}
int file_truncate(sqlite3_file* f, sqlite3_int64 size) {
    // Counted as a write, since DiskCall has no kind of its own for a truncate.
    const CountedCall call(f, DiskCall::Write);
    return call.done(base_methods(f).xTruncate(base_file(f), size), 0);
}
int file_sync(sqlite3_file* f, int flags) {
    const CountedCall call(f, DiskCall::Sync);
    return call.done(base_methods(f).xSync(base_file(f), flags), 0);
}
int file_size(sqlite3_file* f, sqlite3_int64* size) { return base_methods(f).xFileSize(base_file(f), size); }
int file_lock(sqlite3_file* f, int level) { return base_methods(f).xLock(base_file(f), level); }
int file_unlock(sqlite3_file* f, int level) { return base_methods(f).xUnlock(base_file(f), level); }
int file_check_reserved(sqlite3_file* f, int* out) { return base_methods(f).xCheckReservedLock(base_file(f), out); }
int file_control(sqlite3_file* f, int op, void* arg) { return base_methods(f).xFileControl(base_file(f), op, arg); }
int file_sector_size(sqlite3_file* f) { return base_methods(f).xSectorSize(base_file(f)); }
int file_device(sqlite3_file* f) { return base_methods(f).xDeviceCharacteristics(base_file(f)); }
// The -shm file is mapped memory, not writes to the disk: not counted.
int file_shm_map(sqlite3_file* f, int page, int size, int extend, void volatile** out) {
    return base_methods(f).xShmMap(base_file(f), page, size, extend, out);
}
int file_shm_lock(sqlite3_file* f, int offset, int n, int flags) {
    return base_methods(f).xShmLock(base_file(f), offset, n, flags);
}
void file_shm_barrier(sqlite3_file* f) { base_methods(f).xShmBarrier(base_file(f)); }
int file_shm_unmap(sqlite3_file* f, int remove) { return base_methods(f).xShmUnmap(base_file(f), remove); }
// Memory-mapped reads pass through; they write nothing.
int file_fetch(sqlite3_file* f, sqlite3_int64 at, int n, void** out) {
    return base_methods(f).xFetch(base_file(f), at, n, out);
}
int file_unfetch(sqlite3_file* f, sqlite3_int64 at, void* p) { return base_methods(f).xUnfetch(base_file(f), at, p); }

// One table per version of the base file's methods: SQLite asks only for
// what that version has.
constexpr sqlite3_io_methods methods_of_version(int version) {
    // A positional initializer in sqlite3_io_methods' member order. The three tables differ only
    // in iVersion, which tells SQLite which of the later pointers it may call.
    return {version,
            file_close, file_read, file_write, file_truncate, file_sync, file_size, file_lock, file_unlock,
            file_check_reserved, file_control, file_sector_size, file_device,
            file_shm_map, file_shm_lock, file_shm_barrier, file_shm_unmap,  // version 2
            file_fetch, file_unfetch};                                      // version 3
}
// Indexed by version minus one; being constexpr statics, the tables outlive every file that points
// at them.
constexpr sqlite3_io_methods kMethods[] = {methods_of_version(1), methods_of_version(2), methods_of_version(3)};

int vfs_open(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* f, int flags, int* out_flags) {
    sqlite3_vfs* base = base_of(vfs);
    // Captures the opening thread's counts; a thread with no CountDiskWrites alive stores null,
    // and the file then counts nothing.
    counting_file(f)->counts = t_counting;
    const int rc = base->xOpen(base, name, base_file(f), flags, out_flags);
    // SQLite closes a file whose methods are set, even after a failed open.
    const sqlite3_io_methods* methods = base_file(f)->pMethods;
    // A base that set no methods gets no close call from SQLite, so ours must be null too.
    if (!methods) {
        f->pMethods = nullptr;
    } else {
        // Clamped to 1..3: a base that reports version 4 gets the version-3 table, and one that
        // reports 0 gets the version-1 table.
        const int version = methods->iVersion < 1 ? 1 : methods->iVersion > 3 ? 3 : methods->iVersion;
        f->pMethods = &kMethods[version - 1];
    }
    // The base's result goes back unchanged, failures included.
    return rc;
}
// The remaining VFS calls work on names or the system rather than on files, so each forwards with
// the base as its own VFS.
int vfs_delete(sqlite3_vfs* vfs, const char* name, int sync_dir) {
    return base_of(vfs)->xDelete(base_of(vfs), name, sync_dir);
}
int vfs_access(sqlite3_vfs* vfs, const char* name, int flags, int* out) {
    return base_of(vfs)->xAccess(base_of(vfs), name, flags, out);
}
int vfs_full_pathname(sqlite3_vfs* vfs, const char* name, int n, char* out) {
    return base_of(vfs)->xFullPathname(base_of(vfs), name, n, out);
}
void* vfs_dl_open(sqlite3_vfs* vfs, const char* name) { return base_of(vfs)->xDlOpen(base_of(vfs), name); }
void vfs_dl_error(sqlite3_vfs* vfs, int n, char* out) { base_of(vfs)->xDlError(base_of(vfs), n, out); }
void (*vfs_dl_sym(sqlite3_vfs* vfs, void* lib, const char* symbol))(void) {
    return base_of(vfs)->xDlSym(base_of(vfs), lib, symbol);
}
void vfs_dl_close(sqlite3_vfs* vfs, void* lib) { base_of(vfs)->xDlClose(base_of(vfs), lib); }
int vfs_randomness(sqlite3_vfs* vfs, int n, char* out) { return base_of(vfs)->xRandomness(base_of(vfs), n, out); }
int vfs_sleep(sqlite3_vfs* vfs, int us) { return base_of(vfs)->xSleep(base_of(vfs), us); }
int vfs_current_time(sqlite3_vfs* vfs, double* out) { return base_of(vfs)->xCurrentTime(base_of(vfs), out); }
int vfs_last_error(sqlite3_vfs* vfs, int n, char* out) { return base_of(vfs)->xGetLastError(base_of(vfs), n, out); }
int vfs_current_time_int64(sqlite3_vfs* vfs, sqlite3_int64* out) {
    return base_of(vfs)->xCurrentTimeInt64(base_of(vfs), out);
}
int vfs_set_system_call(sqlite3_vfs* vfs, const char* name, sqlite3_syscall_ptr call) {
    return base_of(vfs)->xSetSystemCall(base_of(vfs), name, call);
}
sqlite3_syscall_ptr vfs_get_system_call(sqlite3_vfs* vfs, const char* name) {
    return base_of(vfs)->xGetSystemCall(base_of(vfs), name);
}
const char* vfs_next_system_call(sqlite3_vfs* vfs, const char* name) {
    return base_of(vfs)->xNextSystemCall(base_of(vfs), name);
}

// Copies the base's version and path limit, and forwards each optional method only where the base
// has one, so SQLite sees the same VFS with a larger file object.
std::unique_ptr<CountingVfs> make_counting_vfs(sqlite3_vfs* base, std::string name) {
    auto c = std::make_unique<CountingVfs>();
    c->base = base;
    c->name = std::move(name);
    sqlite3_vfs& v = c->vfs;
    v.iVersion = base->iVersion;
    // SQLite allocates this many bytes per file: our header, then the base's object. A 16-byte
    // header over a base that needs 120 bytes asks for 136.
    v.szOsFile = static_cast<int>(sizeof(CountingFile)) + base->szOsFile;
    v.mxPathname = base->mxPathname;
    v.zName = c->name.c_str();
    v.pAppData = nullptr;
    v.xOpen = vfs_open;
    v.xDelete = vfs_delete;
    v.xAccess = vfs_access;
    v.xFullPathname = vfs_full_pathname;
    // An optional method stays null when the base lacks it, so SQLite never reaches a forwarder
    // that would call a null pointer.
    v.xDlOpen = base->xDlOpen ? vfs_dl_open : nullptr;
    v.xDlError = base->xDlError ? vfs_dl_error : nullptr;
    v.xDlSym = base->xDlSym ? vfs_dl_sym : nullptr;
    v.xDlClose = base->xDlClose ? vfs_dl_close : nullptr;
    v.xRandomness = vfs_randomness;
    v.xSleep = vfs_sleep;
    v.xCurrentTime = vfs_current_time;
    v.xGetLastError = base->xGetLastError ? vfs_last_error : nullptr;
    // Version-2 and version-3 fields are read only when the base's iVersion says they exist;
    // otherwise they stay zero from make_unique's value-initialization.
    if (base->iVersion >= 2)
        v.xCurrentTimeInt64 = base->xCurrentTimeInt64 ? vfs_current_time_int64 : nullptr;
    if (base->iVersion >= 3) {
        v.xSetSystemCall = base->xSetSystemCall ? vfs_set_system_call : nullptr;
        v.xGetSystemCall = base->xGetSystemCall ? vfs_get_system_call : nullptr;
        v.xNextSystemCall = base->xNextSystemCall ? vfs_next_system_call : nullptr;
    }
    return c;
}

}  // namespace

// The lookup and registration run under the mutex, so two threads that ask at once register only
// one wrapper.
std::optional<std::string> counting_vfs(const std::string& base_name) {
    static std::mutex mutex;
    // Never freed: SQLite keeps registered VFSes until the process ends.
    static auto& registered = *new std::map<std::string, std::unique_ptr<CountingVfs>>;  // by base name
    std::lock_guard lock(mutex);
    // An empty name asks sqlite3_vfs_find for the default VFS.
    sqlite3_vfs* base = sqlite3_vfs_find(base_name.empty() ? nullptr : base_name.c_str());
    if (!base) return std::nullopt;
    // Keyed by the base's own name: the default is also known by its name.
    const std::string key = base->zName;
    // A second call for the same base, whether by its name or as the default, returns the wrapper
    // made first.
    if (auto it = registered.find(key); it != registered.end()) return it->second->name;
    // A base named "unix" gives "velquor-counting:unix".
    auto made = make_counting_vfs(base, "velquor-counting:" + key);
    // Registered as not the default (0). On failure the wrapper is freed and nothing is kept, so a
    // later call tries again.
    if (sqlite3_vfs_register(&made->vfs, 0) != SQLITE_OK) return std::nullopt;
    return registered.emplace(key, std::move(made)).first->second->name;
}

// One atomic load reads the kind and the start together, so a call that ends meanwhile gives
// either the whole old call or nothing.
std::optional<DiskCallUnderWay> DiskWriteCounts::call_under_way() const {
    const std::uint64_t slot = under_way_.load();
    if (slot == 0) return std::nullopt;
    // The start was stored shifted left by one: a slot of 2001 is a sync that began at 1000 ns.
    const std::uint64_t began = slot >> 1;
    const std::uint64_t now = steady_ns();
    // A now that is no later than began gives zero rather than wrapping round.
    return DiskCallUnderWay{(slot & 1) ? DiskCall::Sync : DiskCall::Write,
                            std::chrono::nanoseconds(now > began ? now - began : 0)};
}

// A call that begins at 1000 ns stores 2000 for a write and 2001 for a sync.
void DiskWriteCounts::call_began(DiskCall kind) {
    // Never 0: the steady clock counts from the machine's start.
    under_way_.store((steady_ns() << 1) | (kind == DiskCall::Sync ? 1 : 0));
}

// 0 is the between-calls mark that call_under_way tests for.
void DiskWriteCounts::call_ended() { under_way_.store(0); }

// Saves the thread's current counts and points the thread at `counts`, so scopes nest; the
// destructor puts the outer counts back.
CountDiskWrites::CountDiskWrites(DiskWriteCounts& counts) : outer_(t_counting) { t_counting = &counts; }

// Files already open keep the counts they captured; only later opens see the restored pointer.
CountDiskWrites::~CountDiskWrites() { t_counting = outer_; }

}  // namespace velquor
