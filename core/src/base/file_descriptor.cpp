/*
 * Owns one POSIX descriptor, with -1 meaning none. Closing or moving takes the old value out and
 * leaves -1 behind, so the same descriptor is not closed twice.
 */
#include "velquor/file_descriptor.hpp"

#include <unistd.h>

namespace velquor {

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

int FileDescriptor::close() {
    return ::close(std::exchange(fd_, -1));
}

FileDescriptor::~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace velquor
