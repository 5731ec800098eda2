#include "app/debug_log.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

namespace velquor {
namespace {

// Owns one open file descriptor.
class FileHandle {
public:
    explicit FileHandle(int fd) : fd_(fd) {}
    FileHandle(FileHandle&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    FileHandle& operator=(FileHandle&&) = delete;
    ~FileHandle() {
        if (fd_ >= 0) ::close(fd_);
    }
    int fd() const { return fd_; }

private:
    int fd_;
};

// The debug-log lock and the file it guards. Function-local so that a line
// written during static initialisation elsewhere still finds them built.
struct DebugLog {
    std::mutex lock;
    std::optional<FileHandle> file;
};

DebugLog& debug_log() {
    static DebugLog* log = new DebugLog();  // never destroyed: lines may come late at exit
    return *log;
}

bool is_valid_utf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t len;
        char32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            len = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (s.size() - i < len) return false;
        for (std::size_t k = 1; k < len; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Overlong forms, surrogates and values beyond U+10FFFF are not text.
        if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
            (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
            return false;
        }
        i += len;
    }
    return true;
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
    if (resolved.has_parent_path()) {
        std::error_code ignored;
        std::filesystem::create_directories(resolved.parent_path(), ignored);
    }
    const int fd = ::open(resolved.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return;
    FileHandle opened(fd);

    DebugLog& log = debug_log();
    std::lock_guard<std::mutex> guard(log.lock);
    log.file.reset();  // closes the earlier file before the new one takes its place
    log.file.emplace(std::move(opened));
}

void debug_log_vline(fmt::string_view format, fmt::format_args args) {
    DebugLog& log = debug_log();
    std::lock_guard<std::mutex> guard(log.lock);
    if (!log.file) return;
    try {
        fmt::memory_buffer line;
        fmt::vformat_to(fmt::appender(line), format, args);
        line.push_back('\n');
        write_all(log.file->fd(), line.data(), line.size());
    } catch (...) {
        // A line that cannot be formatted is lost like one that cannot be
        // written; the lock is released normally, so later lines still go out.
    }
}

}  // namespace velquor
