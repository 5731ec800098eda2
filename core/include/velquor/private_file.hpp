#pragma once
// Files the program writes hold account ids, orders and the session's
// diagnostics: it creates them readable by its user only (0600) and their
// folders 0700; a file or folder that exists keeps its mode. A path the user
// names may be a FIFO or a device: it is opened so that it cannot block, and
// anything but a regular file is refused.

#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include "velquor/expected.hpp"
#include "velquor/file_descriptor.hpp"

namespace velquor {

// Why a path could not be opened as a file.
struct FileOpenError {
    int os_error = 0;  // the system's error number; 0: not a regular file (a FIFO, a device, a socket)

    // "Is a directory (os error 21)", or "not a regular file".
    std::string text() const;
};

// Opens `path` with `flags` (O_RDONLY, O_WRONLY | O_APPEND, ... with O_CREAT
// to create it, mode 0600 under the umask) as a regular file, without ever
// waiting for a FIFO's other end. A folder fails with EISDIR.
Expected<FileDescriptor, FileOpenError> open_regular_file(const std::filesystem::path& path, int flags);

// Creates `folder` and every missing folder above it with mode 0700. An
// existing folder is fine; a path that exists and is no folder fails.
std::error_code create_private_folders(const std::filesystem::path& folder);

}  // namespace velquor
