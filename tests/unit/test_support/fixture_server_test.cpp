#include "support/fixture_server.hpp"
#include "support/run_process.hpp"

#include <gtest/gtest.h>

namespace velmora::testing {
namespace {

TEST(FixtureServerSmoke, CurlTrustsTheCertificate) {
    FixtureServer server;
    server.route("/hello", {200, R"({"a":1})", "application/json", {}});
    const ProcessResult result = run_process(
        {"curl", {"-sS", "--cacert", server.cert_file(), server.base_url() + "/hello"}, {}, {}, {}, {}});
    EXPECT_EQ(result.exit_code, 0) << describe(result);
    EXPECT_EQ(result.out, R"({"a":1})");
}

} // namespace
} // namespace velmora::testing
