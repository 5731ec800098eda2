#pragma once
// A D-Bus session bus that is there and never answers: a listening socket
// whose connections the kernel completes and nobody ever reads or answers.
// A client connects, sends its greeting and waits for a reply that never
// comes, as with a bus or keyring that hangs.

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <string>

#include "support/temp_dir.hpp"

namespace velquor::testing {

class SilentBus {
public:
    SilentBus() : dir_("velquor-bus") {
        const std::string path = dir_.file("bus");
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        if (path.size() >= sizeof addr.sun_path) throw std::runtime_error("socket path too long: " + path);
        std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(fd_, 64) != 0)
            throw std::runtime_error("cannot listen on " + path);
        address_ = "unix:path=" + path;
    }
    ~SilentBus() {
        if (fd_ >= 0) ::close(fd_);
    }
    SilentBus(const SilentBus&) = delete;
    SilentBus& operator=(const SilentBus&) = delete;

    // For DBUS_SESSION_BUS_ADDRESS.
    const std::string& address() const { return address_; }

private:
    TempDir dir_;
    int fd_ = -1;
    std::string address_;
};

}  // namespace velquor::testing
