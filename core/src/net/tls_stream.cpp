/*
 * A TLS client stream over a connected non-blocking TcpSocket, built on OpenSSL with a custom BIO
 * that reads and writes the socket itself. connect fills a heap State with the socket, the BIO
 * data, the context and the SSL object. It then enables peer verification with TLS 1.2 as the
 * minimum, loads either the given CA file or the system roots, sets the host or IP to check, and
 * drives SSL_connect with wait_ready until the deadline. read_some and write_some map OpenSSL
 * results to IoResult through State::result, which marks the session broken after a fatal error so
 * shutdown sends no close_notify.
 */
#include "velquor/net/tls_stream.hpp"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdint>

#include <fmt/format.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

namespace velquor::net {

namespace {

struct CtxFree {
    void operator()(SSL_CTX* c) const { SSL_CTX_free(c); }
};
struct SslFree {
    void operator()(SSL* s) const { SSL_free(s); }
};

// OpenSSL's own socket BIO writes with write(2), which raises SIGPIPE when
// the peer has gone; this one sends with MSG_NOSIGNAL.
struct BioSocket {
    // Starts at -1 until connect copies the owned socket's descriptor in.
    int fd = -1;
    // Set when recv returns 0; BIO_CTRL_EOF and the SSL_ERROR_SYSCALL paths read it to tell a peer
    // close from a socket error.
    bool eof = false;
};

int bio_write(BIO* b, const char* data, int size) {
    auto* s = static_cast<BioSocket*>(BIO_get_data(b));
    // Clearing the retry flags on every call keeps a would-block from an earlier call from making
    // OpenSSL wait again.
    BIO_clear_retry_flags(b);
    for (;;) {
        auto n = ::send(s->fd, data, static_cast<std::size_t>(size), MSG_NOSIGNAL);
        if (n >= 0) return static_cast<int>(n);
        if (errno == EINTR) continue;
        // Only a would-block sets the retry flag, which OpenSSL turns into SSL_ERROR_WANT_WRITE;
        // other errors leave errno in place for the SSL_ERROR_SYSCALL handling.
        if (errno == EAGAIN || errno == EWOULDBLOCK) BIO_set_retry_write(b);
        return -1;
    }
}

int bio_read(BIO* b, char* out, int size) {
    auto* s = static_cast<BioSocket*>(BIO_get_data(b));
    BIO_clear_retry_flags(b);
    for (;;) {
        auto n = ::recv(s->fd, out, static_cast<std::size_t>(size), 0);
        if (n > 0) return static_cast<int>(n);
        if (n == 0) {
            s->eof = true;
            return 0;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) BIO_set_retry_read(b);
        return -1;
    }
}

long bio_ctrl(BIO* b, int cmd, long, void*) {
    switch (cmd) {
        // Writes go straight to the socket, so a flush has nothing to do and reports success;
        // unknown commands return 0.
        case BIO_CTRL_FLUSH: return 1;
        case BIO_CTRL_EOF: return static_cast<BioSocket*>(BIO_get_data(b))->eof ? 1 : 0;
        default: return 0;
    }
}

int bio_create(BIO* b) {
    // The BIO is marked ready at creation; connect attaches its BioSocket afterwards with
    // BIO_set_data.
    BIO_set_init(b, 1);
    return 1;
}

int bio_destroy(BIO*) { return 1; }  // the BioSocket belongs to the stream

const BIO_METHOD* socket_method() {
    // The method is built once in a static and shared by every stream. A null from BIO_meth_new
    // stays cached, so connect checks for it on every call.
    static const BIO_METHOD* method = [] {
        BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "velquor socket");
        if (m != nullptr) {
            BIO_meth_set_write(m, bio_write);
            BIO_meth_set_read(m, bio_read);
            BIO_meth_set_ctrl(m, bio_ctrl);
            BIO_meth_set_create(m, bio_create);
            BIO_meth_set_destroy(m, bio_destroy);
        }
        return m;
    }();
    return method;
}

// The first queued OpenSSL reason, e.g. "certificate verify failed".
std::string openssl_reason() {
    // Peeks at the most recently queued error without removing it; 0 means the queue is empty.
    unsigned long e = ERR_peek_last_error();
    if (e == 0) return "unknown TLS error";
    const char* reason = ERR_reason_error_string(e);
    if (reason != nullptr) return reason;
    // Without a reason string, the full formatted error is used, cut to fit the 256-byte buffer.
    char buf[256];
    ERR_error_string_n(e, buf, sizeof buf);
    return buf;
}

bool is_ip_literal(const std::string& host) {
    // Sized for an IPv6 address, the larger of the two forms inet_pton may write.
    unsigned char buf[sizeof(in6_addr)];
    return ::inet_pton(AF_INET, host.c_str(), buf) == 1 || ::inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

}  // namespace

// Kept behind a unique_ptr at a fixed heap address, so the BIO's pointer to `bio` stays valid when
// a TlsStream is moved.
struct TlsStream::State {
    TcpSocket socket;
    BioSocket bio;
    std::unique_ptr<SSL_CTX, CtxFree> ctx;
    std::unique_ptr<SSL, SslFree> ssl;  // declared last: freed before the socket closes
    bool broken = false;                // after a fatal error, no close_notify

    // Maps an SSL_read/SSL_write result.
    IoResult result(int rc) {
        // SSL_get_error needs the rc of the call just made and an error queue cleared before that
        // call, which read_some and write_some provide.
        int err = SSL_get_error(ssl.get(), rc);
        switch (err) {
            case SSL_ERROR_WANT_READ: return {IoStatus::WantRead, 0, {}};
            case SSL_ERROR_WANT_WRITE: return {IoStatus::WantWrite, 0, {}};
            case SSL_ERROR_ZERO_RETURN: return {IoStatus::Eof, 0, {}};
            case SSL_ERROR_SYSCALL: {
                int saved = errno;
                broken = true;
                // errno is saved before anything else can change it; a recorded peer close or an
                // errno of 0 counts as end of stream rather than an error.
                if (bio.eof || saved == 0) return {IoStatus::Eof, 0, {}};
                return {IoStatus::Error, 0, os_error_text(saved)};
            }
            default: {
                broken = true;
                // OpenSSL can report a peer that closed without close_notify under this reason; it
                // is treated as Eof, like the SYSCALL case.
                if (ERR_GET_REASON(ERR_peek_last_error()) == SSL_R_UNEXPECTED_EOF_WHILE_READING)
                    return {IoStatus::Eof, 0, {}};
                return {IoStatus::Error, 0, "TLS error: " + openssl_reason()};
            }
        }
    }
};

TlsStream::TlsStream(std::unique_ptr<State> state) : state_(std::move(state)) {}
TlsStream::TlsStream(TlsStream&&) noexcept = default;
TlsStream& TlsStream::operator=(TlsStream&&) noexcept = default;
TlsStream::~TlsStream() = default;

NetResult<TlsStream> TlsStream::connect(TcpSocket socket, std::string_view host_view, const TlsOptions& options,
                                        Deadline deadline) {
    const std::string host(host_view);
    // Every failure here is Kind::Tls with the host in its text; only the timeout path uses
    // Kind::TimedOut instead.
    auto fail = [&](std::string why) {
        return unexpected(NetError{NetError::Kind::Tls, fmt::format("TLS handshake with {} failed: {}", host, why)});
    };
    // Clearing the queue first makes openssl_reason report only failures from this handshake.
    ERR_clear_error();
    auto state = std::make_unique<State>();
    state->socket = std::move(socket);
    // Copied after the socket moves into State, so the BIO uses the descriptor State owns.
    state->bio.fd = state->socket.fd();

    state->ctx.reset(SSL_CTX_new(TLS_client_method()));
    if (!state->ctx) return fail(openssl_reason());
    SSL_CTX* ctx = state->ctx.get();
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    // Partial writes let SSL_write_ex report how much of a buffer went out. A moving buffer lets a
    // retried write pass a different pointer than the attempt that returned WANT_WRITE.
    SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    if (options.ca_file) {
        if (SSL_CTX_load_verify_locations(ctx, options.ca_file->c_str(), nullptr) != 1)
            return fail(fmt::format("cannot load the CA file {}: {}", *options.ca_file, openssl_reason()));
    } else if (SSL_CTX_set_default_verify_paths(ctx) != 1) {
        return fail("cannot load the system's root certificates: " + openssl_reason());
    }

    state->ssl.reset(SSL_new(ctx));
    const BIO_METHOD* method = socket_method();
    if (!state->ssl || method == nullptr) return fail(openssl_reason());
    SSL* ssl = state->ssl.get();
    BIO* bio = BIO_new(method);
    if (bio == nullptr) return fail(openssl_reason());
    // The BIO's data is the BioSocket inside State, which outlives the SSL object because `ssl` is
    // destroyed first.
    BIO_set_data(bio, &state->bio);
    // The one BIO serves both directions and is owned by the SSL object from here on.
    SSL_set_bio(ssl, bio, bio);

    X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
    // A wildcard matches only a whole label, so "*.example.com" is accepted but "w*.example.com"
    // is not.
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    if (is_ip_literal(host)) {
        // No SNI for addresses; the certificate must carry the address itself.
        if (X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) != 1) return fail("bad address");
    } else {
        // A name gets both SNI and name verification; an empty host fails here, before any
        // handshake bytes are sent.
        if (host.empty() || SSL_set_tlsext_host_name(ssl, host.c_str()) != 1 || SSL_set1_host(ssl, host.c_str()) != 1)
            return fail("bad host name");
    }

    for (;;) {
        ERR_clear_error();
        int rc = SSL_connect(ssl);
        if (rc == 1) break;
        int err = SSL_get_error(ssl, rc);
        // The handshake resumes after wait_ready, and one deadline covers the whole handshake
        // rather than each step.
        if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) {
            auto want = err == SSL_ERROR_WANT_READ ? IoStatus::WantRead : IoStatus::WantWrite;
            if (!wait_ready(state->bio.fd, want, deadline))
                return unexpected(NetError{NetError::Kind::TimedOut, fmt::format("TLS handshake with {} timed out", host)});
            continue;
        }
        // A failed certificate check is reported ahead of the generic reason, so the message names
        // the verification error.
        long verify = SSL_get_verify_result(ssl);
        if (verify != X509_V_OK)
            return fail(fmt::format("certificate verify failed ({})", X509_verify_cert_error_string(verify)));
        if (err == SSL_ERROR_SYSCALL) {
            int saved = errno;
            return fail(state->bio.eof || saved == 0 ? std::string("the server closed the connection")
                                                     : os_error_text(saved));
        }
        return fail(openssl_reason());
    }
    return TlsStream(std::move(state));
}

IoResult TlsStream::read_some(char* out, std::size_t size) {
    // A zero-size call returns Done with 0 bytes without calling OpenSSL.
    if (size == 0) return {IoStatus::Done, 0, {}};
    ERR_clear_error();
    std::size_t got = 0;
    int rc = SSL_read_ex(state_->ssl.get(), out, size, &got);
    if (rc == 1) return {IoStatus::Done, got, {}};
    return state_->result(rc);
}

IoResult TlsStream::write_some(const char* data, std::size_t size) {
    if (size == 0) return {IoStatus::Done, 0, {}};
    ERR_clear_error();
    std::size_t put = 0;
    int rc = SSL_write_ex(state_->ssl.get(), data, size, &put);
    if (rc == 1) return {IoStatus::Done, put, {}};
    return state_->result(rc);
}

void TlsStream::shutdown() {
    // Does nothing for a moved-from stream or after a fatal error; marking the stream broken
    // afterwards makes later calls do nothing as well.
    if (!state_ || state_->broken) return;
    ERR_clear_error();
    (void)SSL_shutdown(state_->ssl.get());  // one try, no wait: the socket is non-blocking
    state_->broken = true;
}

// A moved-from stream reports -1.
int TlsStream::fd() const { return state_ ? state_->socket.fd() : -1; }

}  // namespace velquor::net
