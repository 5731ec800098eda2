#pragma once
// A certificate authority made by the tests at run time, and a server
// certificate it signs for 127.0.0.1, ::1 and localhost. Nothing is kept on
// disk but the CA certificate a client is pointed at; keys live in memory.

#include <memory>
#include <string>

#include <openssl/ssl.h>

namespace velquor::fake {

struct SslCtxFree {
    void operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
};
using SslCtxPtr = std::unique_ptr<SSL_CTX, SslCtxFree>;

class TestCa {
public:
    // Made once per process, on first use; thread-safe.
    static const TestCa& instance();

    const std::string& ca_pem() const { return ca_pem_; }
    const std::string& server_cert_pem() const { return cert_pem_; }
    const std::string& server_key_pem() const { return key_pem_; }

    // Writes the CA certificate as `dir`/test-ca.pem and returns the path.
    std::string write_ca_file(const std::string& dir) const;
    // A server context holding the leaf certificate and key (TLS 1.2+).
    SslCtxPtr server_context() const;

private:
    TestCa();
    std::string ca_pem_;
    std::string cert_pem_;
    std::string key_pem_;
};

}  // namespace velquor::fake
