#include "fakes/test_ca.hpp"

#include <fstream>
#include <stdexcept>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace velquor::fake {

namespace {

// Deleters that let unique_ptr release each OpenSSL object with its own free call.
struct KeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
    void operator()(X509* c) const { X509_free(c); }
};
struct BioFree {
    void operator()(BIO* b) const { BIO_free(b); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
using CertPtr = std::unique_ptr<X509, CertFree>;
using BioPtr = std::unique_ptr<BIO, BioFree>;

// Turns a failed OpenSSL step into an exception whose message names that step, so a test shows
// which one failed.
void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test CA: ") + what);
}

KeyPtr make_key() {
    // EVP_EC_gen returns null on failure, which the check below reports.
    KeyPtr key(EVP_EC_gen("P-256"));
    check(key != nullptr, "key generation");
    return key;
}

// Builds one X.509v3 extension from its text form and appends it at the end (-1); issuer and
// subject are put in the context because values such as hash and keyid:always are computed from
// those certificates.
void add_ext(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    check(ext != nullptr, "extension");
    X509_add_ext(cert, ext, -1);
    // X509_add_ext stores its own copy, so the local extension is freed here.
    X509_EXTENSION_free(ext);
}

CertPtr make_cert(EVP_PKEY* key, const char* cn, long serial, X509* issuer, EVP_PKEY* issuer_key, bool is_ca) {
    CertPtr cert(X509_new());
    check(cert != nullptr, "certificate");
    // The value 2 means an X.509 v3 certificate, which extensions require.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    // Valid from one hour ago, so a slightly behind clock still accepts it, until 60*60*24*365*10
    // = 315,360,000 seconds (ten years) from now.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 60L * 60 * 24 * 365 * 10);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
    // A null issuer means self-signed: the certificate signs itself, its issuer name equals its
    // subject name, and the caller passes the certificate's own key as issuer_key.
    X509* signer = issuer != nullptr ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
    if (is_ca) {
        add_ext(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        add_ext(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
        add_ext(cert.get(), signer, NID_subject_key_identifier, "hash");
    } else {
        add_ext(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
        add_ext(cert.get(), signer, NID_key_usage, "critical,digitalSignature");
        add_ext(cert.get(), signer, NID_ext_key_usage, "serverAuth");
        add_ext(cert.get(), signer, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1,IP:::1");
        // keyid:always copies the signer's subject key identifier, so the signer must already
        // carry one, as the CA branch adds.
        add_ext(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
    }
    // issuer_key must belong to the signer, or the leaf will not verify against the CA.
    check(X509_sign(cert.get(), issuer_key, EVP_sha256()) > 0, "signing");
    return cert;
}

// A memory BIO's data is not NUL-terminated, so the length from BIO_get_mem_data bounds the copy.
std::string bio_text(BIO* bio) {
    char* data = nullptr;
    long n = BIO_get_mem_data(bio, &data);
    return std::string(data, static_cast<std::size_t>(n));
}

std::string cert_pem(X509* cert) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    check(PEM_write_bio_X509(bio.get(), cert) == 1, "PEM certificate");
    return bio_text(bio.get());
}

std::string key_pem(EVP_PKEY* key) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    check(PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1, "PEM key");
    return bio_text(bio.get());
}

}  // namespace

// The CA (serial 1) is made first because the leaf (serial 2) is signed with its key and takes its
// name; the CA key is dropped on return, so nothing more can be signed.
TestCa::TestCa() {
    KeyPtr ca_key = make_key();
    CertPtr ca = make_cert(ca_key.get(), "velquor test CA", 1, nullptr, ca_key.get(), true);
    KeyPtr leaf_key = make_key();
    CertPtr leaf = make_cert(leaf_key.get(), "localhost", 2, ca.get(), ca_key.get(), false);
    ca_pem_ = cert_pem(ca.get());
    cert_pem_ = cert_pem(leaf.get());
    key_pem_ = key_pem(leaf_key.get());
}

// A function-local static is initialised once and thread-safely; if the constructor throws, the
// next call tries again.
const TestCa& TestCa::instance() {
    static const TestCa ca;
    return ca;
}

// Any existing file is truncated; the flushed stream's state catches a failed open or write.
std::string TestCa::write_ca_file(const std::string& dir) const {
    std::string path = dir + "/test-ca.pem";
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << ca_pem_;
    check(static_cast<bool>(out.flush()), "writing the CA file");
    return path;
}

// Each call returns a new context; the parsed cert and key are freed on return, as
// SSL_CTX_use_certificate and SSL_CTX_use_PrivateKey keep their own references.
SslCtxPtr TestCa::server_context() const {
    SslCtxPtr ctx(SSL_CTX_new(TLS_server_method()));
    check(ctx != nullptr, "server context");
    SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION);
    BioPtr cert_bio(BIO_new_mem_buf(cert_pem_.data(), static_cast<int>(cert_pem_.size())));
    CertPtr cert(PEM_read_bio_X509(cert_bio.get(), nullptr, nullptr, nullptr));
    BioPtr key_bio(BIO_new_mem_buf(key_pem_.data(), static_cast<int>(key_pem_.size())));
    KeyPtr key(PEM_read_bio_PrivateKey(key_bio.get(), nullptr, nullptr, nullptr));
    check(cert && key, "reading the leaf back");
    check(SSL_CTX_use_certificate(ctx.get(), cert.get()) == 1, "server certificate");
    check(SSL_CTX_use_PrivateKey(ctx.get(), key.get()) == 1, "server key");
    return ctx;
}

}  // namespace velquor::fake
