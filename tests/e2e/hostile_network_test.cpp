#include "net/http/http_client.hpp"
#include "net/http/http_error.hpp"

#include "e2e/installer_run.hpp"
#include "support/fixture_server.hpp"
#include "support/plain_http_server.hpp"
#include "support/run_process.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::Fault;
using testing::FaultKind;
using testing::FixtureResponse;
using testing::FixtureServer;
using testing::k_error_prefix;
using testing::PlainHttpServer;
using testing::ProcessResult;
using testing::ProcessSpec;
using testing::TempDir;

ProcessResult installer(const FixtureServer& server, std::vector<std::string> args,
                        std::vector<std::pair<std::string, std::string>> extra_env = {},
                        const fs::path& cwd = {}) {
    return testing::run_installer(server, std::move(args), cwd, std::move(extra_env));
}

std::string failure(net::HttpError::Kind kind, const std::string& url, const std::string& cause) {
    return std::string(k_error_prefix) +
           net::HttpError{kind, url, std::nullopt, net::quote_debug(cause)}.describe() + "\n";
}

TEST(HostileNetworkTest, ARedirectToPlainHttpEndsTheListingWithoutReachingIt) {
    FixtureServer server;
    PlainHttpServer plain;
    const std::string target = plain.base_url() + "/v3/versions/game";
    server.route("/v3/versions/game",
                 FixtureResponse{302, "moved", "text/plain", {{"Location", target}}});
    const ProcessResult result = installer(server, {"game-versions"});
    EXPECT_EQ(result.exit_code, 1) << testing::describe(result);
    EXPECT_EQ(result.out,
              failure(net::HttpError::Kind::Redirect, server.base_url() + "/v3/versions/game",
                      "the redirect to plain HTTP was refused (" + target + ")"));
    EXPECT_EQ(plain.request_count(), 0);
}

// A redirect target with bytes that are not UTF-8: 0x9B, 0x9D and 0x9C are CSI, OSC and ST to a
// terminal that reads 8-bit codes, so the refusal that quotes it shows them escaped.
TEST(HostileNetworkTest, ARedirectTargetThatIsNotUtf8IsShownEscaped) {
    FixtureServer server;
    server.route("/v3/versions/game", FixtureResponse{302,
                                                      "moved",
                                                      "text/plain",
                                                      {{"Location", "/x\x7f\x9b"
                                                                    "2J\x9d"
                                                                    "0;PWNED\x9c"}}});
    const ProcessResult result = installer(server, {"game-versions"});
    EXPECT_EQ(result.exit_code, 1) << testing::describe(result);
    EXPECT_EQ(result.out, std::string(k_error_prefix) + "Error { kind: Redirect, url: \"" +
                              server.base_url() +
                              "/v3/versions/game\", source: \"the redirect to "
                              "/x\\u{7f}\\x{9b}2J\\x{9d}0;PWNED\\x{9c} cannot be followed: "
                              "it is not a valid URL\" }\n");
    EXPECT_FALSE(testing::has_raw_control(result.out)) << result.out;
    EXPECT_EQ(result.err, "");
}

TEST(HostileNetworkTest, AStalledServerEndsTheListingAfterTheStallLimit) {
    FixtureServer server;
    server.fault("/v3/versions/game", Fault{.kind = FaultKind::Stall});
    const ProcessResult result =
        installer(server, {"game-versions"}, {{"VELMORA_STALL_TIMEOUT", "1"}});
    EXPECT_EQ(result.exit_code, 1) << testing::describe(result);
    EXPECT_EQ(result.out,
              failure(net::HttpError::Kind::Request, server.base_url() + "/v3/versions/game",
                      "no data received for 1 s"));
}

TEST(HostileNetworkTest, AnEndlessMetadataBodyEndsTheListingAtTheLimit) {
    FixtureServer server;
    server.fault("/v3/versions/game", Fault{.kind = FaultKind::EndlessBody});
    const ProcessResult result = installer(server, {"game-versions"});
    EXPECT_EQ(result.exit_code, 1) << testing::describe(result);
    EXPECT_EQ(result.out,
              failure(net::HttpError::Kind::Body, server.base_url() + "/v3/versions/game",
                      "the response is larger than the 64 MiB limit"));
}

// The SHA-1 of `size` spaces, as the HugeBody fault sends them, in lower-case hex.
std::string sha1_of_spaces(std::size_t size) {
    const std::string block(64 * 1024, ' ');
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    EVP_DigestInit_ex(context, EVP_sha1(), nullptr);
    for (std::size_t left = size; left > 0;) {
        const std::size_t count = std::min(left, block.size());
        EVP_DigestUpdate(context, block.data(), count);
        left -= count;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context, digest, &length);
    EVP_MD_CTX_free(context);
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        hex += fmt::format("{:02x}", digest[i]);
    }
    return hex;
}

std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The largest resident set of any child this process has waited for, in KiB.
long children_peak_rss_kib() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return usage.ru_maxrss;
}

TEST(HostileNetworkTest, ALargeDownloadDoesNotGrowTheInstallersMemory) {
    // Only the children of this test may count: ctest runs each test in a process of its own.
    if (children_peak_rss_kib() != 0) {
        GTEST_SKIP() << "other children ran in this process before; run this test alone";
    }
    FixtureServer server;
    TempDir temp;
    // AddressSanitizer keeps freed blocks (up to 256 MiB) before reusing them, which would make
    // any transfer of many small blocks look like growth; a small quarantine keeps its checks.
    const std::vector<std::pair<std::string, std::string>> k_env{
        {"ASAN_OPTIONS", "detect_leaks=1:abort_on_error=1:quarantine_size_mb=4"}};
    const ProcessResult small =
        installer(server, {"server", "-m", "1.20.1", "-d", "small"}, k_env, temp.path());
    ASSERT_EQ(small.exit_code, 0) << testing::describe(small);
    const long baseline = children_peak_rss_kib();

    // The details document names a large server.jar with its real digest and size. The
    // server makes the body as it sends it: a child forked from a process holding it would
    // start with it counted in its own resident set.
    constexpr std::size_t k_size = 100 * 1024 * 1024;
    const std::string details_path = "/mc-versions/details/1.20.1.json";
    std::string details_text =
        read_bytes(fs::path(FixtureServer::world_build_dir()) / details_path.substr(1));
    for (std::size_t at = 0; (at = details_text.find("{{BASE_URL}}", at)) != std::string::npos;) {
        details_text.replace(at, 12, server.base_url());
    }
    auto details = nlohmann::ordered_json::parse(details_text);
    const std::string sha1 = sha1_of_spaces(k_size);
    const std::string jar_path = "/v1/objects/" + sha1 + "/server.jar";
    details["downloads"]["server"] = {
        {"sha1", sha1}, {"size", k_size}, {"url", server.base_url() + jar_path}};
    server.route(details_path, FixtureResponse{200, details.dump(), "application/json", {}});
    server.fault(jar_path, Fault{.kind = FaultKind::HugeBody, .size = k_size});

    const ProcessResult large =
        installer(server, {"server", "-m", "1.20.1", "-d", "large"}, k_env, temp.path());
    ASSERT_EQ(large.exit_code, 0) << testing::describe(large);
    ASSERT_EQ(fs::file_size(temp / "large/server.jar"), k_size);
    const long growth_kib = children_peak_rss_kib() - baseline;
    // Held whole, the body alone would add the file's size; streamed, only buffers remain.
    EXPECT_LT(growth_kib, static_cast<long>(k_size / 1024 / 4))
        << "baseline " << baseline << " KiB";
}

} // namespace
} // namespace velmora
