#include "support/test_certificate.hpp"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/ecdsa.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace velmora::testing {
namespace {

struct BioFree {
    void operator()(BIO* value) const { BIO_free(value); }
};
struct SignatureFree {
    void operator()(ECDSA_SIG* value) const { ECDSA_SIG_free(value); }
};
struct ExtensionFree {
    void operator()(X509_EXTENSION* value) const { X509_EXTENSION_free(value); }
};

// Every OpenSSL step that fails ends the construction with this exception, named after the step.
[[noreturn]] void openssl_failure(const char* what) {
    throw std::runtime_error(std::string("test certificate: ") + what + " failed");
}

// Issuer and subject are the same certificate because it signs itself. "keyid:always" reads the
// issuer's subject key identifier, so that extension has to be added first.
void add_extension(X509* certificate, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    std::unique_ptr<X509_EXTENSION, ExtensionFree> extension(
        X509V3_EXT_conf_nid(nullptr, &context, nid, value));
    if (!extension || X509_add_ext(certificate, extension.get(), -1) != 1) {
        openssl_failure(value);
    }
}

std::string temp_directory() {
    std::error_code error;
    auto dir = std::filesystem::temp_directory_path(error);
    return error ? std::string("/tmp") : dir.string();
}

// BN_num_bytes drops leading zero bytes, so an r or s below 2^248 counts 31 bytes or fewer and the
// check fails.
bool has_full_width_signature(const X509* certificate) {
    const ASN1_BIT_STRING* signature = nullptr;
    X509_get0_signature(&signature, nullptr, certificate);
    const unsigned char* data = ASN1_STRING_get0_data(signature);
    std::unique_ptr<ECDSA_SIG, SignatureFree> pair(
        d2i_ECDSA_SIG(nullptr, &data, ASN1_STRING_length(signature)));
    if (!pair) {
        openssl_failure("d2i_ECDSA_SIG");
    }
    constexpr int k_p256_bytes = 32;
    return BN_num_bytes(ECDSA_SIG_get0_r(pair.get())) == k_p256_bytes &&
           BN_num_bytes(ECDSA_SIG_get0_s(pair.get())) == k_p256_bytes;
}

} // namespace

// A function-local static is built once, even when threads race, and destroyed at program exit,
// which removes the PEM file.
const TestCertificate& TestCertificate::instance() {
    static const TestCertificate certificate;
    return certificate;
}

TestCertificate::TestCertificate() {
    // P-256 keys are made in microseconds, unlike RSA, and every client here accepts them.
    m_key.reset(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    if (!m_key) {
        openssl_failure("key generation");
    }
    m_certificate.reset(X509_new());
    X509* certificate = m_certificate.get();
    // Version 2 means X.509 v3, because the field counts from zero; extensions require v3.
    if (certificate == nullptr || X509_set_version(certificate, 2) != 1) {
        openssl_failure("X509_new");
    }
    unsigned char serial_bytes[16];
    if (RAND_bytes(serial_bytes, sizeof(serial_bytes)) != 1) {
        openssl_failure("RAND_bytes");
    }
    // Clearing the top bit keeps the 16-byte serial positive as a two's-complement ASN.1 INTEGER.
    serial_bytes[0] &= 0x7f;
    BIGNUM* serial = BN_bin2bn(serial_bytes, sizeof(serial_bytes), nullptr);
    const bool serial_set =
        serial != nullptr && BN_to_ASN1_INTEGER(serial, X509_get_serialNumber(certificate));
    BN_free(serial);
    if (!serial_set) {
        openssl_failure("serial number");
    }
    // Valid from a day back so that small clock differences do not matter.
    X509_gmtime_adj(X509_getm_notBefore(certificate), -24L * 60 * 60);
    // The certificate stays valid for 30 days from now.
    X509_gmtime_adj(X509_getm_notAfter(certificate), 30L * 24 * 60 * 60);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("Velmora fixture"), -1, -1,
                               0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    // Using the subject as the issuer makes the certificate self-signed.
    if (X509_set_issuer_name(certificate, name) != 1 ||
        X509_set_pubkey(certificate, m_key.get()) != 1) {
        openssl_failure("names");
    }
    // CA:TRUE with keyCertSign lets a client accept this certificate as its own root when given
    // the PEM file. The subject alternative name carries the IP address that clients compare
    // against.
    add_extension(certificate, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(certificate, NID_key_usage, "critical,digitalSignature,keyCertSign");
    add_extension(certificate, NID_ext_key_usage, "serverAuth");
    add_extension(certificate, NID_subject_key_identifier, "hash");
    add_extension(certificate, NID_authority_key_identifier, "keyid:always");
    add_extension(certificate, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    // Wine's certificate chain check rejects an ECDSA signature whose r or s is shorter than
    // the curve's 32 bytes, one signature in about 128; signing again draws a new pair.
    do {
        // X509_sign returns the signature length, or 0 on failure. ECDSA is randomized, so each
        // pass produces a new (r, s).
        if (X509_sign(certificate, m_key.get(), EVP_sha256()) == 0) {
            openssl_failure("X509_sign");
        }
    } while (!has_full_width_signature(certificate));

    std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_X509(bio.get(), certificate) != 1) {
        openssl_failure("PEM_write_bio_X509");
    }
    char* data = nullptr;
    // The data pointer belongs to the BIO, so it is copied into `m_pem` before the BIO is freed.
    const long length = BIO_get_mem_data(bio.get(), &data);
    m_pem.assign(data, static_cast<std::size_t>(length));

    std::string path_template = temp_directory() + "/velmora-fixture-cert-XXXXXX.pem";
    std::vector<char> path(path_template.begin(), path_template.end());
    path.push_back('\0');
    // mkstemps replaces the six X's and keeps the 4-character ".pem" suffix. It edits the name in
    // place, which is why it gets a writable, null-terminated copy.
    const int fd = mkstemps(path.data(), 4);
    if (fd < 0) {
        throw std::runtime_error("test certificate: cannot create " + path_template);
    }
    std::size_t written = 0;
    // Partial writes continue from where they stopped; a return of zero or less counts as failure.
    while (written < m_pem.size()) {
        const ssize_t n = ::write(fd, m_pem.data() + written, m_pem.size() - written);
        if (n <= 0) {
            ::close(fd);
            throw std::runtime_error("test certificate: cannot write " + std::string(path.data()));
        }
        written += static_cast<std::size_t>(n);
    }
    ::close(fd);
    // The buffer now holds the generated name.
    m_pem_file = path.data();
}

TestCertificate::~TestCertificate() {
    if (!m_pem_file.empty()) {
        ::unlink(m_pem_file.c_str());
    }
}

X509* TestCertificate::certificate() const {
    return m_certificate.get();
}

EVP_PKEY* TestCertificate::private_key() const {
    return m_key.get();
}

const std::string& TestCertificate::pem_file() const {
    return m_pem_file;
}

const std::string& TestCertificate::pem() const {
    return m_pem;
}

} // namespace velmora::testing
