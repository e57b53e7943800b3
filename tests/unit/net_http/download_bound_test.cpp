// A size that a document publishes bounds the download: the transfer ends as soon as the body
// passes it, before the disk fills.

#include "net/http/download.hpp"

#include "http_test_support.hpp"
#include "runtime/runtime.hpp"
#include "support/file_size_limit.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velmora::net {
namespace {

namespace fs = std::filesystem;
using test::HttpTest;
using velmora::testing::directory_listing;
using velmora::testing::Fault;
using velmora::testing::FaultKind;
using velmora::testing::FileSizeLimit;
using velmora::testing::read_file;
using velmora::testing::write_file;

// The size the document publishes.
constexpr std::uint64_t k_published = 1960;
// A transfer that ran on would meet this limit (as a full disk) long before its end.
constexpr rlim_t k_disk = rlim_t{32} * 1024 * 1024;
// What a stopped transfer may still have let the server hand to the connection: the socket
// buffers on both sides, far below what the server had to send.
constexpr std::uint64_t k_at_most_buffered = std::uint64_t{16} * 1024 * 1024;

std::string wrong_size(const std::string& url, std::uint64_t got) {
    return "Download of " + url + " has the wrong size: expected " + std::to_string(k_published) +
           " bytes, got " + std::to_string(got) + " bytes";
}

template <class T> std::string failure_of(const Result<T>& result) {
    return result ? std::string() : result.error();
}

// The count of a wrong-size failure of `url`, which the test cannot know beforehand.
std::optional<std::uint64_t> count_in(const std::string& failure, const std::string& url) {
    const std::string start = "Download of " + url + " has the wrong size: expected " +
                              std::to_string(k_published) + " bytes, got ";
    const std::string end = " bytes";
    if (!failure.starts_with(start) || !failure.ends_with(end) ||
        failure.size() == start.size() + end.size()) {
        return std::nullopt;
    }
    const std::string digits =
        failure.substr(start.size(), failure.size() - start.size() - end.size());
    if (digits.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    return std::stoull(digits);
}

struct BoundCase {
    std::string name;
    FaultKind kind;
    std::uint64_t body_size;
    bool stored; // else it fails naming `body_size`
};

void PrintTo(const BoundCase& c, std::ostream* out) {
    *out << c.name;
}

class DownloadBound : public HttpTest, public ::testing::WithParamInterface<BoundCase> {};

TEST_P(DownloadBound, StopsAsSoonAsTheBodyPassesThePublishedSize) {
    const BoundCase& c = GetParam();
    runtime::Runtime runtime(1);
    server.fault("/server.jar", Fault{.kind = c.kind, .size = c.body_size});
    const fs::path target = temp / "server.jar";
    write_file(target, "old");
    const auto check = DownloadCheck{url("/server.jar"), std::nullopt, k_published};
    // The failures of the three ways to download, none for a stored file.
    std::vector<std::string> failures;
    {
        FileSizeLimit disk(k_disk);
        failures.push_back(failure_of(download_file(url("/server.jar"), target, check)));
        failures.push_back(
            failure_of(download_to_temporary(url("/server.jar"), temp / "kept.jar", check)));
        failures.push_back(failure_of(
            spawn_download(url("/server.jar"), temp / "spawned.jar", check).join().value()));
    }
    if (c.stored) {
        EXPECT_EQ(failures, std::vector<std::string>(3));
        EXPECT_EQ(read_file(target), std::string(k_published, ' '));
        return;
    }
    EXPECT_EQ(failures, std::vector<std::string>(3, wrong_size(url("/server.jar"), c.body_size)));
    EXPECT_LT(server.streamed_bytes("/server.jar"), 3 * k_at_most_buffered);
    EXPECT_EQ(read_file(target), "old");
    EXPECT_EQ(directory_listing(temp.path()), std::vector<std::string>{"server.jar"});
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, DownloadBound,
    ::testing::Values(
        BoundCase{"AnnouncedExactly", FaultKind::HugeBody, k_published, true},
        BoundCase{"ChunkedExactly", FaultKind::ChunkedHugeBody, k_published, true},
        BoundCase{"ChunkedOneByteLonger", FaultKind::ChunkedHugeBody, k_published + 1, false},
        // Refused on the announced length, before any of the body: the failure names it.
        BoundCase{"AnnouncedOneByteLonger", FaultKind::HugeBody, k_published + 1, false},
        BoundCase{"AnnouncedTenGiB", FaultKind::HugeBody, std::uint64_t{10} << 30, false}),
    [](const auto& info) { return info.param.name; });

TEST_F(HttpTest, AnEndlessBodyStopsJustPastThePublishedSize) {
    server.fault("/server.jar", Fault{.kind = FaultKind::EndlessBody});
    const fs::path target = temp / "server.jar";
    write_file(target, "old");
    Result<void> downloaded;
    {
        FileSizeLimit disk(k_disk);
        downloaded = download_file(url("/server.jar"), target,
                                   DownloadCheck{url("/server.jar"), std::nullopt, k_published});
    }
    ASSERT_FALSE(downloaded);
    // The count is what had arrived when the body passed the size: one piece more at most.
    const auto got = count_in(downloaded.error(), url("/server.jar"));
    ASSERT_TRUE(got) << downloaded.error();
    EXPECT_GT(*got, k_published);
    EXPECT_LE(*got, k_published + 64 * 1024);
    EXPECT_LT(server.streamed_bytes("/server.jar"), k_at_most_buffered);
    EXPECT_EQ(read_file(target), "old");
    EXPECT_EQ(directory_listing(temp.path()), std::vector<std::string>{"server.jar"});
}

} // namespace
} // namespace velmora::net
