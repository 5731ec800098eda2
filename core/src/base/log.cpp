#include "velquor/log.hpp"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <mutex>

#include <unistd.h>

#include <fmt/format.h>

#include "velquor/utf8.hpp"

namespace velquor {
namespace {

// One write per line; the lock keeps even long lines of different threads
// apart. A failed write is dropped: nothing depends on a line being written.
void write_stderr(std::string_view line) {
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    while (!line.empty()) {
        const ssize_t n = ::write(STDERR_FILENO, line.data(), line.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        line.remove_prefix(static_cast<std::size_t>(n));
    }
}

// The local zone's offset at `t`; UTC when the zone cannot be determined.
std::chrono::seconds local_offset(std::time_t t) {
    std::tm tm{};
    if (!localtime_r(&t, &tm)) return std::chrono::seconds(0);
    return std::chrono::seconds(tm.tm_gmtoff);
}

}  // namespace

std::string format_log_line(std::chrono::system_clock::time_point at, std::chrono::seconds utc_offset,
                            std::string_view text) {
    using namespace std::chrono;
    const auto local = floor<milliseconds>(at) + utc_offset;
    const auto day = floor<days>(local);
    const year_month_day date{day};
    const hh_mm_ss time{local - day};
    return fmt::format("[{:04}-{:02}-{:02} {:02}:{:02}:{:02}.{:03}] {}\n", static_cast<int>(date.year()),
                       static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), time.hours().count(),
                       time.minutes().count(), time.seconds().count(), time.subseconds().count(), text);
}

void log_line(std::string_view text) {
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(now));
    write_stderr(format_log_line(now, local_offset(t), text));
}

void plain_line(std::string_view text) {
    std::string line;
    line.reserve(text.size() + 1);
    line.append(text);
    line += '\n';
    write_stderr(line);
}

bool debug_enabled() {
    // A function-local static is initialised once, also under concurrent
    // first calls, and read without locking afterwards.
    static const bool enabled = [] {
        const char* value = std::getenv("VELQUOR_DEBUG");
        return value != nullptr && is_valid_utf8(value);
    }();
    return enabled;
}

}  // namespace velquor
