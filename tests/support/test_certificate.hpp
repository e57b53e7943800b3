#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>

namespace velmora::testing {

// The self-signed certificate of the fixture servers: made once per process, in memory, for
// 127.0.0.1 and localhost, marked as a CA so that clients accept it as their trust anchor. One
// certificate for the whole process keeps SSL_CERT_FILE valid for every server a test starts.
class TestCertificate {
  public:
    // The process-wide certificate, made on first use. Throws std::runtime_error when OpenSSL
    // cannot make it or the PEM file cannot be written.
    static const TestCertificate& instance();

    // The certificate and its private key; owned by this object.
    X509* certificate() const;
    EVP_PKEY* private_key() const;
    // Path of a temporary file with the certificate in PEM form; removed when the process ends.
    const std::string& pem_file() const;
    // The certificate in PEM form.
    const std::string& pem() const;

    ~TestCertificate();
    TestCertificate(const TestCertificate&) = delete;
    TestCertificate& operator=(const TestCertificate&) = delete;

  private:
    TestCertificate();

    struct X509Free {
        void operator()(X509* value) const { X509_free(value); }
    };
    struct KeyFree {
        void operator()(EVP_PKEY* value) const { EVP_PKEY_free(value); }
    };

    std::unique_ptr<EVP_PKEY, KeyFree> m_key;
    std::unique_ptr<X509, X509Free> m_certificate;
    std::string m_pem;
    std::string m_pem_file;
};

} // namespace velmora::testing
