#pragma once
// An owned, non-blocking TCP socket: the plain stream.

#include "velquor/file_descriptor.hpp"
#include "velquor/net/tcp_stream.hpp"

namespace velquor::net {

class TcpSocket final : public TcpStream {
public:
    TcpSocket() = default;
    // Takes `fd` over and makes it non-blocking.
    explicit TcpSocket(int fd);
    TcpSocket(TcpSocket&& other) noexcept = default;
    TcpSocket& operator=(TcpSocket&& other) noexcept = default;
    TcpSocket(const TcpSocket&) = delete;
    TcpSocket& operator=(const TcpSocket&) = delete;
    ~TcpSocket() override = default;

    bool valid() const { return fd_.get() >= 0; }

    IoResult read_some(char* out, std::size_t size) override;
    IoResult write_some(const char* data, std::size_t size) override;
    void shutdown() override {}
    int fd() const override { return fd_.get(); }

private:
    FileDescriptor fd_;
};

// "Connection reset by peer (os error 104)", the form the core uses for OS errors.
std::string os_error_text(int err);

}  // namespace velquor::net
