#pragma once
// TLS over a non-blocking TCP socket (OpenSSL): the system's root
// certificates, the host-name or IP-address check, SNI for host names.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "velquor/net/tcp_socket.hpp"

namespace velquor::net {

struct TlsOptions {
    // Trust only this PEM file instead of the system's roots. For tests
    // against a stand-in server with its own authority; the settings never
    // reach it.
    std::optional<std::string> ca_file;
};

class TlsStream final : public TcpStream {
public:
    // Runs the TLS handshake over `socket` until the deadline; the server's
    // certificate must chain to a trusted root and name `host` (a DNS name,
    // or an IPv4/IPv6 literal without brackets).
    static NetResult<TlsStream> connect(TcpSocket socket, std::string_view host, const TlsOptions& options,
                                        Deadline deadline);

    TlsStream(TlsStream&&) noexcept;
    TlsStream& operator=(TlsStream&&) noexcept;
    ~TlsStream() override;

    IoResult read_some(char* out, std::size_t size) override;
    IoResult write_some(const char* data, std::size_t size) override;
    void shutdown() override;
    int fd() const override;

private:
    struct State;
    explicit TlsStream(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace velquor::net
