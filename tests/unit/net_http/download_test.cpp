/*
 * Tests download_file and spawn_download against the fixture server from HttpTest. A success
 * creates missing parent directories and replaces an existing target. A failed transfer or a
 * filesystem error must leave the old file byte-identical, with no other entry left in its
 * directory. The concurrency tests set the server to hold responses until a given number of
 * requests are open at once and then check barrier_reached, so they pass only when transfers
 * really overlap. The last test aborts downloads while the server holds the response and expects
 * Cancelled results and an empty directory.
 */
#include "net/http/download.hpp"
#include "net/http/http_client.hpp"

#include "../runtime/runtime_test_support.hpp"
#include "http_test_support.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace velmora::net {
namespace {

namespace fs = std::filesystem;
using test::HttpTest;
using velmora::testing::directory_listing;
using velmora::testing::Fault;
using velmora::testing::FaultKind;
using velmora::testing::FixtureResponse;
using velmora::testing::read_file;
using velmora::testing::write_file;

TEST_F(HttpTest, DownloadCreatesTheParentChain) {
    server.route("/lib.jar", {200, "jar bytes", "application/java-archive"});
    // Four directory levels below temp are missing, and the download must make all of them.
    const fs::path target = temp / "libraries/net/velmoramc/zarn/lib.jar";
    ASSERT_EQ(download_file(url("/lib.jar"), target), Result<void>());
    EXPECT_EQ(read_file(target), "jar bytes");
    // The listing shows that only the finished file remains, with nothing temporary beside it.
    EXPECT_EQ(directory_listing(target.parent_path()), std::vector<std::string>{"lib.jar"});
}

TEST_F(HttpTest, DownloadReplacesAnExistingFile) {
    server.route("/server.jar", {200, "new", "application/java-archive"});
    const fs::path target = temp / "server.jar";
    // The old content is longer than the new, so leftover old bytes after the new ones would show
    // in the comparison.
    write_file(target, "old and longer");
    ASSERT_EQ(download_file(url("/server.jar"), target), Result<void>());
    EXPECT_EQ(read_file(target), "new");
    EXPECT_EQ(directory_listing(temp.path()), std::vector<std::string>{"server.jar"});
}

struct FailedDownloadCase {
    std::string name;
    Fault fault;
    // For example "Status(404)" or "Body"; the test checks that the message starts with "Error {
    // kind: " and this text, followed by the URL.
    std::string kind; // the start of the message after the URL-free prefix
};

class FailedDownloads : public HttpTest,
                        public ::testing::WithParamInterface<FailedDownloadCase> {};

TEST_P(FailedDownloads, LeaveTheOldFileByteIdentical) {
    server.route("/server.jar", {200, std::string(4096, 'n'), "application/java-archive"});
    server.fault("/server.jar", GetParam().fault);
    const fs::path target = temp / "server.jar";
    // The explicit length 10 keeps the embedded NUL, which a plain C-string constructor would stop
    // at.
    const std::string old_bytes("old\0bytes\xFF", 10);
    write_file(target, old_bytes);
    auto result = download_file(url("/server.jar"), target);
    ASSERT_FALSE(result.has_value());
    // rfind with position 0 returning 0 is a starts-with check; whatever source text follows the
    // URL is not compared.
    EXPECT_EQ(result.error().rfind(
                  "Error { kind: " + GetParam().kind + ", url: \"" + url("/server.jar") + "\"", 0),
              0u)
        << result.error();
    EXPECT_EQ(read_file(target), old_bytes);
    EXPECT_EQ(directory_listing(temp.path()), std::vector<std::string>{"server.jar"});
}

// A 404 or a connection closed before any answer fails before the body; the truncated and the
// closed-during-body faults fail inside it.
INSTANTIATE_TEST_SUITE_P(
    Faults, FailedDownloads,
    ::testing::Values(
        FailedDownloadCase{"NotFound", Fault{.kind = FaultKind::Status, .status = 404},
                           "Status(404)"},
        FailedDownloadCase{"CloseBeforeBody", Fault{.kind = FaultKind::CloseBeforeBody}, "Request"},
        FailedDownloadCase{"TruncatedBody", Fault{.kind = FaultKind::TruncatedBody}, "Body"},
        FailedDownloadCase{"CloseDuringBody", Fault{.kind = FaultKind::CloseDuringBody}, "Body"}),
    [](const auto& info) { return info.param.name; });

TEST_F(HttpTest, FileSystemFailuresNameTheSystemError) {
    server.route("/a.jar", {200, "a", "application/java-archive"});
    const fs::path directory_target = temp / "a.jar";
    fs::create_directories(directory_target / "inside");
    // Filesystem failures are plain system-error text with the OS error number, without
    // HttpError's "Error { kind:" wrapping.
    EXPECT_EQ(download_file(url("/a.jar"), directory_target),
              std::unexpected(std::string("Is a directory (os error 21)")));
    // The directory that stands where the file should go is not removed or emptied by the failed
    // download.
    EXPECT_TRUE(fs::is_directory(directory_target / "inside"));

    write_file(temp / "plain", "file");
    // A regular file sits where a parent directory would have to be made.
    EXPECT_EQ(download_file(url("/a.jar"), temp / "plain/sub/a.jar"),
              std::unexpected(std::string("Not a directory (os error 20)")));
    // No directory or temporary file is left beside the two existing entries.
    EXPECT_EQ(directory_listing(temp.path()), (std::vector<std::string>{"a.jar", "plain"}));
}

TEST_F(HttpTest, ConcurrentDownloadsOverlapAndShareANewParent) {
    runtime::Runtime runtime(2);
    constexpr std::size_t k_count = 8;
    for (std::size_t i = 0; i < k_count; ++i) {
        server.route("/f" + std::to_string(i), {200, "body " + std::to_string(i), "text/plain"});
    }
    // Responses are held until all eight requests are open at once; barrier_reached afterwards
    // shows that they overlapped and did not run one after another.
    server.hold_until_concurrent(k_count, std::chrono::minutes(2));
    runtime::JoinSet<Result<fs::path>> set;
    for (std::size_t i = 0; i < k_count; ++i) {
        set.add(
            spawn_download(url("/f" + std::to_string(i)), temp / "shared/new" / std::to_string(i)));
    }
    while (auto next = set.join_next()) {
        ASSERT_TRUE(next->has_value());
        // join_next yields the task's outcome wrapping the download's own Result, and both must
        // succeed.
        ASSERT_TRUE(next->value().has_value()) << next->value().error();
    }
    EXPECT_TRUE(server.barrier_reached());
    for (std::size_t i = 0; i < k_count; ++i) {
        EXPECT_EQ(read_file(temp / "shared/new" / std::to_string(i)), "body " + std::to_string(i));
    }
}

TEST_F(HttpTest, OneWorkerCompletesATaskThatJoinsFiftyDownloads) {
    // If the task never finishes, join_within_limit returns empty, so a hang fails the test
    // instead of stalling it.
    runtime::test::HangSafeRuntime runtime(1);
    constexpr int k_count = 50;
    for (int i = 0; i < k_count; ++i) {
        server.route("/lib/" + std::to_string(i) + ".jar",
                     {200, std::string(1000 + static_cast<std::size_t>(i), 'a'),
                      "application/java-archive"});
    }
    // As many transfers as the client opens connections for are in flight at once: none waits
    // for the one worker.
    static_assert(k_count > k_max_host_connections);
    // The static_assert guarantees more downloads than connections, so some must wait for a free
    // connection while the held ones block.
    server.hold_until_concurrent(static_cast<std::size_t>(k_max_host_connections),
                                 std::chrono::minutes(5));
    const fs::path libraries = temp / "libraries";
    auto task = runtime::spawn([this, libraries] {
        runtime::JoinSet<Result<fs::path>> set;
        for (int i = 0; i < k_count; ++i) {
            const std::string name = std::to_string(i) + ".jar";
            set.add(spawn_download(url("/lib/" + name), libraries / name));
        }
        std::vector<fs::path> done;
        while (auto next = set.join_next()) {
            // Any failed download makes the task return an empty vector, which the size check
            // below reports.
            if (!next->has_value() || !next->value().has_value()) {
                return std::vector<fs::path>{};
            }
            done.push_back(*next->value());
        }
        return done;
    });
    auto outcome = runtime::test::join_within_limit(std::move(task), runtime);
    ASSERT_TRUE(outcome.has_value()) << "the single worker hung";
    ASSERT_TRUE(outcome->has_value());
    EXPECT_EQ((*outcome)->size(), static_cast<std::size_t>(k_count));
    EXPECT_TRUE(server.barrier_reached());
    for (int i = 0; i < k_count; ++i) {
        // Each body is 1000 + i bytes long, so a file that received another's body shows here.
        EXPECT_EQ(fs::file_size(libraries / (std::to_string(i) + ".jar")),
                  1000u + static_cast<unsigned>(i));
    }
}

TEST_F(HttpTest, AbortingADownloadCancelsTheTransfer) {
    runtime::test::HangSafeRuntime runtime(1);
    server.route("/slow.jar", {200, "late", "application/java-archive"});
    // The response is held far longer than the test waits: only a cancelled transfer ends it.
    server.hold_until_concurrent(2, std::chrono::minutes(10));
    const fs::path target = temp / "slow.jar";
    // The Gate ensures the first task is already running its download before the second one
    // starts.
    runtime::test::Gate started;
    auto task = runtime::spawn([&] {
        started.open();
        return download_file(url("/slow.jar"), target);
    });
    started.wait();
    auto continuation = spawn_download(url("/slow.jar"), temp / "other.jar");
    // Aborted right after spawning; its join must report Cancelled with an empty detail.
    continuation.abort();
    EXPECT_EQ(continuation.join(),
              std::unexpected(runtime::TaskError{runtime::TaskError::Kind::Cancelled, {}}));
    // This task is blocked inside download_file on the held response; the abort has to end that
    // transfer, not wait for the server.
    task.abort();
    auto outcome = runtime::test::join_within_limit(std::move(task), runtime);
    ASSERT_TRUE(outcome.has_value()) << "the aborted download kept waiting";
    EXPECT_EQ(*outcome,
              std::unexpected(runtime::TaskError{runtime::TaskError::Kind::Cancelled, {}}));
    // Neither slow.jar, other.jar nor any temporary file is left behind.
    EXPECT_EQ(directory_listing(temp.path()), std::vector<std::string>{});
}

} // namespace
} // namespace velmora::net
