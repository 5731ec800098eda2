#include "velquor/log.hpp"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <mutex>

#include <unistd.h>

#include <fmt/format.h>

#include "velquor/text_escape.hpp"
#include "velquor/utf8.hpp"

namespace velquor {
namespace {

// Where lines go: standard error, or the file they are diverted to.
struct Output {
    std::mutex mutex;
    int fd = STDERR_FILENO;
};

Output& output() {
    static Output* out = new Output();  // never destroyed: threads may write lines at exit
    return *out;
}

// One write per line; the lock keeps even long lines of different threads
// apart and orders them with a diversion. A failed write is dropped: nothing
// depends on a line being written.
void write_line(std::string_view line) {
    Output& out = output();
    std::lock_guard lock(out.mutex);
    while (!line.empty()) {
        const ssize_t n = ::write(out.fd, line.data(), line.size());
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

namespace {

void write_stamped_line(std::string_view escaped) {
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(now));
    write_line(format_log_line(now, local_offset(t), escaped));
}

void write_plain_line(std::string escaped) {
    escaped += '\n';
    write_line(escaped);
}

}  // namespace

void log_line(std::string_view text) { write_stamped_line(log_text(text)); }
void plain_line(std::string_view text) { write_plain_line(log_text(text)); }
void log_line_of_escaped(std::string_view text) { write_stamped_line(escaped_line_text(text)); }
void plain_line_of_escaped(std::string_view text) { write_plain_line(escaped_line_text(text)); }

void divert_diagnostics(int fd) {
    Output& out = output();
    std::lock_guard lock(out.mutex);
    out.fd = fd < 0 ? STDERR_FILENO : fd;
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
