// A failed download takes back the directories it made for its file, and only those.

#include "net/http/download.hpp"

#include "http_test_support.hpp"
#include "runtime/runtime.hpp"
#include "support/live_process.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace velmora::net {
namespace {

namespace fs = std::filesystem;
using test::HttpTest;
using velmora::testing::eventually;
using velmora::testing::Fault;
using velmora::testing::FaultKind;
using velmora::testing::FixtureServer;
using velmora::testing::tree_listing;
using velmora::testing::write_file;

// The body served for the library; the checks below are made to miss it.
const std::string k_body(4096, 'j');

// Below an existing, empty libraries/net: everything from velmoramc down is new.
constexpr const char* k_target = "libraries/net/velmoramc/zarn/1/zarn-1.jar";

template <class T> std::string failure_of(const Result<T>& result) {
    return result ? std::string("no failure") : result.error();
}

struct LeftoverCase {
    std::string name;
    std::optional<Fault> fault;
    std::optional<std::string> sha1;
    std::optional<std::uint64_t> size;
};

void PrintTo(const LeftoverCase& c, std::ostream* out) {
    *out << c.name;
}

class FailedDownloadDirectories : public HttpTest,
                                  public ::testing::WithParamInterface<LeftoverCase> {};

TEST_P(FailedDownloadDirectories, LeaveTheTreeAsItWas) {
    const LeftoverCase& c = GetParam();
    runtime::Runtime runtime(1);
    server.route("/zarn.jar", {200, k_body, "application/java-archive"});
    if (c.fault) {
        server.fault("/zarn.jar", *c.fault);
    }
    fs::create_directories(temp / "libraries/net");
    write_file(temp / "libraries/other.jar", "other");
    const std::vector<std::string> before = tree_listing(temp.path());
    const DownloadCheck check{url("/zarn.jar"), c.sha1, c.size};

    const auto downloaded = download_file(url("/zarn.jar"), temp / k_target, check);
    EXPECT_FALSE(downloaded.has_value());
    EXPECT_EQ(tree_listing(temp.path()), before) << failure_of(downloaded);

    const auto spawned = spawn_download(url("/zarn.jar"), temp / k_target, check).join().value();
    EXPECT_FALSE(spawned.has_value());
    EXPECT_EQ(tree_listing(temp.path()), before) << failure_of(spawned);

    const auto kept = download_to_temporary(url("/zarn.jar"), temp / k_target, check);
    EXPECT_FALSE(kept.has_value());
    EXPECT_EQ(tree_listing(temp.path()), before) << failure_of(kept);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, FailedDownloadDirectories,
    ::testing::Values(
        LeftoverCase{"NotFound", Fault{.kind = FaultKind::Status, .status = 404}, {}, {}},
        LeftoverCase{"TruncatedBody", Fault{.kind = FaultKind::TruncatedBody}, {}, {}},
        LeftoverCase{"CloseDuringBody", Fault{.kind = FaultKind::CloseDuringBody}, {}, {}},
        // Longer than published, with no length announced: the transfer stops once the body
        // passes the size, after its first part was written.
        LeftoverCase{"LongerThanPublished",
                     Fault{.kind = FaultKind::ChunkedHugeBody, .size = 200'000},
                     {},
                     100'000},
        // Shorter than published: the complete body fails the check.
        LeftoverCase{"ShorterThanPublished", std::nullopt, {}, k_body.size() + 1},
        LeftoverCase{"WrongDigest", std::nullopt, std::string(40, '0'), k_body.size()}),
    [](const auto& info) { return info.param.name; });

bool holds_anything(const fs::path& dir) {
    std::error_code error;
    return fs::is_directory(dir, error) && !fs::is_empty(dir, error);
}

TEST_F(HttpTest, AFailedDownloadKeepsADirectoryInWhichAnotherFileWasPutMeanwhile) {
    runtime::Runtime runtime(1);
    fs::create_directories(temp / "libraries/net");
    const fs::path target = temp / k_target;
    std::optional<FixtureServer> stalling(
        std::in_place, FixtureServer::Options{.with_world = false, .delay = {}, .threads = 4});
    stalling->route("/zarn.jar", {200, k_body, "application/java-archive"});
    stalling->fault("/zarn.jar", Fault{.kind = FaultKind::StallDuringBody});

    auto download = spawn_download(stalling->base_url() + "/zarn.jar", target);
    // The first half of the body is in its temporary file: the directories are made.
    ASSERT_TRUE(eventually([&] { return holds_anything(target.parent_path()); }));
    write_file(temp / "libraries/net/velmoramc/other.jar", "other");
    // Stopping the server ends the body half-way.
    stalling.reset();

    const auto failed = download.join().value();
    EXPECT_FALSE(failed.has_value());
    EXPECT_EQ(tree_listing(temp.path()),
              (std::vector<std::string>{"libraries/", "libraries/net/", "libraries/net/velmoramc/",
                                        "libraries/net/velmoramc/other.jar"}));
}

} // namespace
} // namespace velmora::net
