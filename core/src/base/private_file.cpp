#include "velquor/private_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "velquor/broker_error.hpp"

namespace velquor {

std::string FileOpenError::text() const {
    if (os_error == 0) return "not a regular file";
    return BrokerError::io_errno(os_error).text();
}

Expected<FileDescriptor, FileOpenError> open_regular_file(const std::filesystem::path& path, int flags) {
    // Without O_NONBLOCK, opening a FIFO waits for its other end, for good
    // when none comes; O_NOCTTY keeps a terminal from becoming ours.
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        // A FIFO without a reader (or a socket) when opened for writing.
        if (errno == ENXIO) return unexpected(FileOpenError{0});
        return unexpected(FileOpenError{errno});
    }
    FileDescriptor file(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) return unexpected(FileOpenError{errno});
    if (S_ISDIR(st.st_mode)) return unexpected(FileOpenError{EISDIR});
    if (!S_ISREG(st.st_mode)) return unexpected(FileOpenError{0});
    // Regular files ignore the flag; dropped all the same so that nothing
    // later depends on it.
    const int status = ::fcntl(fd, F_GETFL);
    if (status >= 0) (void)::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    return file;
}

std::error_code create_private_folders(const std::filesystem::path& folder) {
    std::filesystem::path sofar;
    for (const auto& part : folder) {
        sofar /= part;
        if (part.empty() || part == sofar.root_path()) continue;
        if (::mkdir(sofar.c_str(), 0700) == 0) continue;
        const int err = errno;
        struct stat st {};
        if (err == EEXIST && ::stat(sofar.c_str(), &st) == 0) {
            if (S_ISDIR(st.st_mode)) continue;
            return std::error_code(ENOTDIR, std::generic_category());
        }
        // Folders above ours may be unreadable or read-only to us while
        // existing (a shared /home): only a failure to create a missing one
        // counts.
        if ((err == EACCES || err == EROFS || err == EPERM) && ::stat(sofar.c_str(), &st) == 0 &&
            S_ISDIR(st.st_mode))
            continue;
        return std::error_code(err, std::generic_category());
    }
    return {};
}

}  // namespace velquor
