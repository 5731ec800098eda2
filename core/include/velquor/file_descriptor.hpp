#pragma once
// The one owner of an open file descriptor (files, sockets), closed with its
// owner.

#include <utility>

namespace velquor {

class FileDescriptor {
public:
    FileDescriptor() = default;  // owns nothing
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor();

    int get() const { return fd_; }
    // Closes it now; 0, or -1 with errno set (a write-back error on some file
    // systems shows only here).
    int close();

private:
    int fd_ = -1;
};

}  // namespace velquor
