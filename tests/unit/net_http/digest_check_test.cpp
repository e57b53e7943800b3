/*
 * Tests verify_download, which compares a download's byte count and SHA-1 hex digest against
 * whatever values a DownloadCheck publishes. It also tests the download paths that apply the
 * check: download_file, spawn_download on a runtime, and HttpClient::fetch_to_file, which can hash
 * the body as it streams. A parameter table fixes each failure message. The HTTP tests, using the
 * HttpTest fixture's server, show that a failed check leaves the target as it was and leaves no
 * other files.
 */
#include "net/http/digest_check.hpp"
#include "net/http/download.hpp"
#include "net/http/http_client.hpp"

#include "http_test_support.hpp"
#include "platform/sha1.hpp"
#include "runtime/runtime.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velmora::net {
namespace {

namespace fs = std::filesystem;
using test::HttpTest;
using velmora::testing::directory_listing;
using velmora::testing::read_file;
using velmora::testing::TempDir;
using velmora::testing::write_file;

constexpr const char* k_url = "https://repo.example/server.jar";
constexpr const char* k_content = "hello world";
// The tests treat this as the digest of k_content, as the stored-download test proves. The 11U
// used below is k_content's length.
constexpr const char* k_content_sha1 = "2aae6c35c94fcfb415dbe95f408b9ce91ee846ed";

// Hashes the given bytes with platform::Sha1, so expected messages can name the digest of whatever
// body a route serves.
std::string digest_of(std::string_view bytes) {
    platform::Sha1 hasher;
    hasher.update(bytes);
    return hasher.hex_digest();
}

struct CheckCase {
    std::string name;
    std::optional<std::string> sha1; // none: not published
    std::optional<std::uint64_t> size;
    Result<void> expected;
};

void PrintTo(const CheckCase& c, std::ostream* out) {
    *out << c.name;
}

class DigestCheckTest : public ::testing::TestWithParam<CheckCase> {};

TEST_P(DigestCheckTest, ComparesSizeThenDigest) {
    const CheckCase& c = GetParam();
    // The actual size and digest are given directly, so only the published values vary and no
    // network is involved.
    EXPECT_EQ(verify_download(DownloadCheck{k_url, c.sha1, c.size}, 11U, k_content_sha1),
              c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DigestCheckTest,
    ::testing::Values(
        CheckCase{"BothMatch", k_content_sha1, 11U, {}},
        CheckCase{"UpperCaseDigestMatches", "2AAE6C35C94FCFB415DBE95F408B9CE91EE846ED", 11U, {}},
        CheckCase{"NothingToCheck", std::nullopt, std::nullopt, {}},
        CheckCase{"OnlyTheDigest", k_content_sha1, std::nullopt, {}},
        CheckCase{"OnlyTheSize", std::nullopt, 11U, {}},
        // Published values are compared whatever they are: an empty digest or a size of 0
        // matches no body of 11 bytes.
        CheckCase{"AnEmptyDigestIsCompared", "", std::nullopt,
                  fail("Download of https://repo.example/server.jar has the wrong SHA-1 digest: "
                       "expected , got " +
                       std::string(k_content_sha1))},
        CheckCase{"ASizeOfZeroIsCompared", std::nullopt, 0U,
                  fail("Download of https://repo.example/server.jar has the wrong size: expected "
                       "0 bytes, got 11 bytes")},
        CheckCase{"WrongSize", k_content_sha1, 12U,
                  fail("Download of https://repo.example/server.jar has the wrong size: expected "
                       "12 bytes, got 11 bytes")},
        CheckCase{"WrongDigest", "0000000000000000000000000000000000000000", 11U,
                  fail("Download of https://repo.example/server.jar has the wrong SHA-1 digest: "
                       "expected 0000000000000000000000000000000000000000, got " +
                       std::string(k_content_sha1))},
        CheckCase{"SizeIsComparedFirst", "0000000000000000000000000000000000000000", 10U,
                  fail("Download of https://repo.example/server.jar has the wrong size: expected "
                       "10 bytes, got 11 bytes")},
        CheckCase{"AHostileDigestIsQuotedEscapedAndCut", "\x1b[2J" + std::string(100, 'f'),
                  std::nullopt,
                  fail("Download of https://repo.example/server.jar has the wrong SHA-1 digest: "
                       "expected \\u{1b}[2J" +
                       std::string(76, 'f') + "\u2026 (104 bytes in all), got " + k_content_sha1)}),
    [](const auto& info) { return info.param.name; });

TEST_F(HttpTest, AFailedCheckDiscardsTheDownloadAndKeepsTheOldFile) {
    server.route("/server.jar", {200, "<html>not a jar</html>", "text/html"});
    const fs::path target = temp / "server.jar";
    write_file(target, "old bytes");
    const auto result =
        download_file(url("/server.jar"), target,
                      DownloadCheck{url("/server.jar"), k_content_sha1, std::nullopt});
    // The message names the digest of the HTML actually served, not of anything on disk.
    EXPECT_EQ(result, Result<void>(fail("Download of " + url("/server.jar") +
                                        " has the wrong SHA-1 digest: expected " + k_content_sha1 +
                                        ", got " + digest_of("<html>not a jar</html>"))));
    // The earlier file survives. The listing shows only server.jar, so no partial download was
    // left beside it.
    EXPECT_EQ(read_file(target), "old bytes");
    EXPECT_EQ(directory_listing(temp.path()), std::vector<std::string>{"server.jar"});
}

TEST_F(HttpTest, ASpawnedDownloadThatPassesItsCheckIsStored) {
    server.route("/lib.jar", {200, k_content, "application/java-archive"});
    // Constructed before spawn_download and kept until after join, so the task has a runtime for
    // its whole life.
    runtime::Runtime runtime(1);
    const fs::path target = temp / "libraries/lib.jar";
    auto task = spawn_download(url("/lib.jar"), target,
                               DownloadCheck{url("/lib.jar"), k_content_sha1, 11U});
    const auto joined = task.join();
    // The first assertion checks that the task produced a result; the second checks that the
    // result is the target path.
    ASSERT_TRUE(joined);
    ASSERT_EQ(*joined, Result<fs::path>(target));
    EXPECT_EQ(read_file(target), k_content);
    EXPECT_EQ(directory_listing(target.parent_path()), std::vector<std::string>{"lib.jar"});
}

TEST_F(HttpTest, TheDigestIsTakenAsTheBodyArrivesWhenAskedFor) {
    // Large enough to arrive in many pieces.
    std::string body;
    // Numbers are appended until the body passes 3 * 1024 * 1024 = 3145728 bytes.
    for (std::uint64_t i = 0; body.size() < 3 * 1024 * 1024; ++i) {
        body += std::to_string(i * 7919) + ',';
    }
    server.route("/server.jar", {200, body, "application/java-archive"});
    runtime::Runtime runtime(1);
    for (const bool asked : {true, false}) {
        SCOPED_TRACE(asked);
        auto fetched = HttpClient::instance()
                           .fetch_to_file(url("/server.jar"), temp / "server.jar", asked)
                           .get();
        ASSERT_TRUE(fetched) << fetched.error();
        ASSERT_TRUE(fetched->file);
        EXPECT_EQ(fetched->size, body.size());
        EXPECT_EQ(read_file(fetched->file->path()), body);
        // The digest is reported only when asked for; otherwise sha1 stays empty, while size and
        // file contents are the same either way.
        EXPECT_EQ(fetched->sha1,
                  asked ? std::optional<std::string>(digest_of(body)) : std::nullopt);
    }
}

TEST_F(HttpTest, ASpawnedDownloadThatFailsItsCheckFailsWithItsMessage) {
    server.route("/lib.jar", {200, "truncated", "application/java-archive"});
    runtime::Runtime runtime(1);
    const fs::path target = temp / "libraries/lib.jar";
    auto task = spawn_download(url("/lib.jar"), target,
                               DownloadCheck{url("/lib.jar"), k_content_sha1, 11U});
    const auto joined = task.join();
    ASSERT_TRUE(joined);
    // The served "truncated" is 9 bytes against 11 published, so the size check fails before any
    // digest comparison.
    EXPECT_EQ(*joined,
              Result<fs::path>(fail("Download of " + url("/lib.jar") +
                                    " has the wrong size: expected 11 bytes, got 9 bytes")));
    // The directory made for the file goes with it.
    EXPECT_EQ(directory_listing(temp.path()), std::vector<std::string>{});
}

} // namespace
} // namespace velmora::net
