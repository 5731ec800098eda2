#include "velquor/settings/config_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <random>

#include <fmt/format.h>

#include "config_toml.hpp"
#include "velquor/private_file.hpp"
#include "velquor/utf8.hpp"

namespace velquor {
namespace fs = std::filesystem;

namespace {

BrokerError config_error(std::string text) { return BrokerError::config(std::move(text)); }

// "No such file or directory (os error 2)"
std::string os_error_text(int err) { return BrokerError::io_errno(err).text(); }

std::optional<std::string> env_text(const char* name) {
    const char* v = std::getenv(name);
    if (!v || !is_valid_utf8(v)) return std::nullopt;
    return std::string(v);
}

std::string in_folder(const fs::path& base) { return (base / "velquor" / "config.toml").string(); }

Result<std::string> read_file(const std::string& path) {
    // A FIFO would block the start-up for good, waiting for a writer.
    auto opened = open_regular_file(path, O_RDONLY);
    if (!opened) return unexpected(config_error(fmt::format("Failed to read {}: {}", path, opened.error().text())));
    const int fd = opened->get();
    std::string text;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return unexpected(config_error(fmt::format("Failed to read {}: {}", path, os_error_text(errno))));
        }
        if (n == 0) break;
        text.append(buf, static_cast<std::size_t>(n));
    }
    return text;
}

// The errno of a failed open, or kNotRegularFile.
constexpr int kNotRegularFile = -1;
int open_failure(const FileOpenError& e) { return e.os_error != 0 ? e.os_error : kNotRegularFile; }

std::string failure_text(int err) {
    return err == kNotRegularFile ? FileOpenError{0}.text() : os_error_text(err);
}

bool write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Truncates (or creates) `target` and writes `text` into it, flushed to disk.
// Returns 0 or the errno of the failed step.
int write_in_place(const fs::path& target, std::string_view text) {
    // Truncated only once it is known to be a regular file.
    auto opened = open_regular_file(target, O_WRONLY | O_CREAT);
    if (!opened) return open_failure(opened.error());
    const int fd = opened->get();
    int err = 0;
    if (::ftruncate(fd, 0) != 0) err = errno;
    if (!err && !write_all(fd, text)) err = errno;
    if (!err && ::fsync(fd) != 0) err = errno;
    if (opened->close() != 0 && !err) err = errno;
    return err;
}

// Writes `text` beside `target` and renames it over the target only once it
// is complete and on disk, so a failed or interrupted save never leaves a
// truncated config behind. A folder where no new file can be made (read-only
// for us while the file itself is writable) gets the file written in place
// instead: a save that works beats a safe one that never happens, and the
// credential move relies on it. Returns 0 or the errno of the failed step.
int replace_file(const fs::path& target, std::string_view text) {
    const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
    std::random_device rd;
    fs::path tmp;
    std::optional<FileDescriptor> file;
    for (int attempt = 0; attempt < 100 && !file; ++attempt) {
        tmp = dir / fmt::format(".{}.tmp-{:08x}", target.filename().string(), rd());
        // A new config is private; one that exists keeps its mode (below).
        auto opened = open_regular_file(tmp, O_WRONLY | O_CREAT | O_EXCL);
        if (opened) file.emplace(std::move(*opened));
        else if (opened.error().os_error != EEXIST) break;
    }
    if (!file) return write_in_place(target, text);

    const int fd = file->get();
    int err = 0;
    struct stat old {};
    if (::stat(target.c_str(), &old) == 0 && ::fchmod(fd, old.st_mode & 07777) != 0) err = errno;
    if (!err && !write_all(fd, text)) err = errno;
    if (!err && ::fsync(fd) != 0) err = errno;
    if (file->close() != 0 && !err) err = errno;
    if (!err && ::rename(tmp.c_str(), target.c_str()) != 0) err = errno;
    if (err) {
        ::unlink(tmp.c_str());
        return err;
    }
    // Make the rename itself durable; a failure here loses nothing already written.
    const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return 0;
}

}  // namespace

Result<std::string> default_config_path() {
    // APPDATA first, so a setting made for it keeps working; then the
    // platform's own configuration folder.
    if (auto appdata = env_text("APPDATA")) return in_folder(*appdata);
    if (auto xdg = env_text("XDG_CONFIG_HOME"); xdg && fs::path(*xdg).is_absolute()) return in_folder(*xdg);
    if (auto home = env_text("HOME"); home && !home->empty()) return in_folder(fs::path(*home) / ".config");
    return unexpected(config_error("Cannot determine APPDATA directory"));
}

Result<Config> load_config(const std::optional<std::string>& path) {
    std::string p;
    if (path) {
        p = *path;
    } else {
        auto d = default_config_path();
        if (!d) return unexpected(std::move(d).error());
        p = std::move(*d);
    }

    struct stat st {};
    if (::stat(p.c_str(), &st) != 0)
        return unexpected(config_error(fmt::format("Config file not found: {}. Copy config.example.toml to {}", p, p)));

    auto text = read_file(p);
    if (!text) return unexpected(std::move(text).error());
    if (!is_valid_utf8(*text))
        return unexpected(config_error(fmt::format("Failed to read {}: stream did not contain valid UTF-8", p)));

    auto config = read_config_text(*text);
    if (!config) return unexpected(config_error(fmt::format("Failed to parse {}: {}", p, config.error())));
    return std::move(*config);
}

Result<void> save_config(const Config& config, const std::optional<std::string>& path) {
    std::string p;
    if (path && !path->empty()) {
        p = *path;
    } else {
        auto d = default_config_path();
        if (!d) return unexpected(std::move(d).error());
        p = std::move(*d);
    }
    const fs::path file(p);

    if (file.has_parent_path()) {
        const std::error_code ec = create_private_folders(file.parent_path());
        if (ec)
            return unexpected(config_error(fmt::format("Failed to create config directory {}: {}",
                                                       file.parent_path().string(), os_error_text(ec.value()))));
    }

    auto text = config_file_text(config);
    if (!text) return unexpected(config_error(fmt::format("Failed to serialize config: {}", text.error())));

    // A config that is a symbolic link (kept in a dotfiles folder) stays one:
    // the file it points to is replaced.
    fs::path target = file;
    std::error_code ec;
    if (fs::is_symlink(file, ec)) {
        auto resolved = fs::canonical(file, ec);
        if (!ec) target = resolved;
    }

    if (const int err = replace_file(target, *text))
        return unexpected(config_error(fmt::format("Failed to write {}: {}", p, failure_text(err))));
    return {};
}

}  // namespace velquor
