#include "app/debug_log.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "velquor/private_file.hpp"
#include "velquor/text_escape.hpp"
#include "velquor/utf8.hpp"

namespace velquor {
namespace {

// The debug-log lock and the file it guards. Function-local so that a line
// written during static initialisation elsewhere still finds them built.
struct DebugLog {
    std::mutex lock;
    std::optional<FileDescriptor> file;
};

DebugLog& debug_log() {
    static DebugLog* log = new DebugLog();  // never destroyed: lines may come late at exit
    return *log;
}

std::string resolve_path(std::string_view text) {
    if (text.substr(0, 2) != "~/") return std::string(text);
    const char* home = std::getenv("HOME");
    std::string base = (home != nullptr && is_valid_utf8(home)) ? std::string(home) : std::string(".");
    base += '/';
    base += text.substr(2);
    return base;
}

// Writes the whole buffer; a failure drops the rest of the line.
void write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

}  // namespace

void open_debug_log(std::string_view path) {
    const std::filesystem::path resolved(resolve_path(path));
    if (resolved.has_parent_path()) (void)create_private_folders(resolved.parent_path());
    // A FIFO or a device (a typo, or a path entered on the configuration
    // screen) would block the UI thread or take the lines elsewhere: only a
    // regular file becomes the log, anything else counts as a failed open.
    auto opened = open_regular_file(resolved, O_WRONLY | O_APPEND | O_CREAT);
    if (!opened) return;

    DebugLog& log = debug_log();
    std::lock_guard<std::mutex> guard(log.lock);
    log.file.reset();  // closes the earlier file before the new one takes its place
    log.file.emplace(std::move(*opened));
}

void debug_log_vline(fmt::string_view format, fmt::format_args args) {
    DebugLog& log = debug_log();
    std::lock_guard<std::mutex> guard(log.lock);
    if (!log.file) return;
    try {
        fmt::memory_buffer text;
        fmt::vformat_to(fmt::appender(text), format, args);
        // Symbols and error texts come from servers and files.
        std::string line = log_text(std::string_view(text.data(), text.size()));
        line += '\n';
        write_all(log.file->get(), line.data(), line.size());
    } catch (...) {
        // A line that cannot be formatted is lost like one that cannot be
        // written; the lock is released normally, so later lines still go out.
    }
}

}  // namespace velquor
