// Preloaded into the program by end-to-end tests: a disk as Linux shows a
// slow one behind its page cache, where writes return at once and each sync
// then takes its time. Every fsync or fdatasync of a file whose name ends in
// "-wal" first sleeps for the milliseconds written in the file that
// VELQUOR_TEST_SYNC_PAUSE_FILE names, read at each sync, so a test slows the
// disk down at the moment it chooses. No such file: no pause.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

typedef int (*sync_fn)(int);

static long pause_ms(void) {
    const char* path = getenv("VELQUOR_TEST_SYNC_PAUSE_FILE");
    if (!path) return 0;
    FILE* f = fopen(path, "r");
    if (!f) return 0;
    long ms = 0;
    if (fscanf(f, "%ld", &ms) != 1) ms = 0;
    fclose(f);
    return ms;
}

static int is_log(int fd) {
    char link[64];
    char target[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, target, sizeof target - 1);
    if (n < 4) return 0;
    target[n] = '\0';
    return strcmp(target + n - 4, "-wal") == 0;
}

static int slow_sync(int fd, const char* name) {
    const int saved = errno;
    if (is_log(fd)) {
        const long ms = pause_ms();
        struct timespec left = {ms / 1000, (ms % 1000) * 1000000L};
        while (ms > 0 && nanosleep(&left, &left) != 0 && errno == EINTR) {
        }
    }
    errno = saved;
    const sync_fn real = (sync_fn)dlsym(RTLD_NEXT, name);
    return real ? real(fd) : 0;
}

int fsync(int fd) { return slow_sync(fd, "fsync"); }
int fdatasync(int fd) { return slow_sync(fd, "fdatasync"); }
