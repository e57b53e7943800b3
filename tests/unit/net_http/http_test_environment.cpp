#include "support/test_certificate.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Trust the fixture servers' certificate before any request; it is one per process.
class CertificateEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        ::setenv("SSL_CERT_FILE", velmora::testing::TestCertificate::instance().pem_file().c_str(),
                 1);
    }
};

[[maybe_unused]] ::testing::Environment* const k_environment =
    ::testing::AddGlobalTestEnvironment(new CertificateEnvironment);

} // namespace
