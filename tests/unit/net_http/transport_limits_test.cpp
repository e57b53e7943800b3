/*
 * Tests the HTTP client's transport limits: the connect and stall time-outs read from
 * VELMORA_CONNECT_TIMEOUT and VELMORA_STALL_TIMEOUT, refusal of redirects to plain HTTP, the
 * in-memory body size limit, digest checks on downloads and write failures. Each HttpTest case
 * routes or faults paths on the fixture server, calls get_bytes, get_text, download_file or the
 * client's fetch methods, and compares the result with the exact text of the expected failure.
 * Download cases then list the temporary directory, so a failed transfer must leave neither a
 * partial file nor a new directory, and an existing target must keep its old contents.
 */
#include "net/http/config.hpp"
#include "net/http/digest_check.hpp"
#include "net/http/download.hpp"
#include "net/http/http_client.hpp"
#include "net/http/http_error.hpp"

#include "http_test_support.hpp"
#include "platform/sha1.hpp"
#include "runtime/runtime.hpp"
#include "support/file_size_limit.hpp"
#include "support/plain_http_server.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velmora::net {
namespace {

namespace fs = std::filesystem;
using test::HttpTest;
using test::ScopedEnv;
using test::SilentListener;
using velmora::testing::directory_listing;
using velmora::testing::Fault;
using velmora::testing::FaultKind;
using velmora::testing::FixtureResponse;
using velmora::testing::PlainHttpServer;
using velmora::testing::read_file;
using velmora::testing::write_file;

// Builds the expected failure text the way the client reports it: an HttpError of the given kind
// for the URL, with no status and the cause passed through quote_debug, then described.
std::string error_text(HttpError::Kind kind, const std::string& url, const std::string& source) {
    return HttpError{kind, url, std::nullopt, quote_debug(source)}.describe();
}

// One row of the time-out table: the value put in both variables (nullopt leaves them unset) and
// the seconds each getter must then report.
struct TimeoutValueCase {
    std::optional<std::string> value;
    long connect_seconds;
    long stall_seconds;
};

class TimeoutValues : public ::testing::TestWithParam<TimeoutValueCase> {};

// Both variables get the same value, so each row checks the two getters together. Unset, empty,
// zero, negative, fractional, suffixed, space-led or non-numeric text keeps the defaults of 10 s
// to connect and 30 s to stall, while "5" gives 5 and 5.
TEST_P(TimeoutValues, AWholePositiveNumberOverridesAnythingElseKeepsTheDefault) {
    const TimeoutValueCase& c = GetParam();
    ScopedEnv connect("VELMORA_CONNECT_TIMEOUT", c.value);
    ScopedEnv stall("VELMORA_STALL_TIMEOUT", c.value);
    EXPECT_EQ(connect_timeout().count(), c.connect_seconds);
    EXPECT_EQ(stall_timeout().count(), c.stall_seconds);
}

INSTANTIATE_TEST_SUITE_P(
    Table, TimeoutValues,
    ::testing::Values(TimeoutValueCase{std::nullopt, 10, 30}, TimeoutValueCase{"", 10, 30},
                      TimeoutValueCase{"5", 5, 5}, TimeoutValueCase{"120", 120, 120},
                      TimeoutValueCase{"0", 10, 30}, TimeoutValueCase{"-3", 10, 30},
                      TimeoutValueCase{"1.5", 10, 30}, TimeoutValueCase{"7s", 10, 30},
                      TimeoutValueCase{" 7", 10, 30}, TimeoutValueCase{"abc", 10, 30}));

// The plain server counts requests, so a count of zero shows the redirect is refused on its
// Location alone, and the empty listing shows download_file created nothing for game.json.
TEST_F(HttpTest, ARedirectToPlainHttpIsRefusedBeforeAnyRequestReachesIt) {
    PlainHttpServer plain;
    const std::string target = plain.base_url() + "/v3/versions/game";
    server.route("/v3/versions/game", {302, "moved", "text/plain", {{"Location", target}}});
    const std::string expected =
        error_text(HttpError::Kind::Redirect, url("/v3/versions/game"),
                   "the redirect to plain HTTP was refused (" + target + ")");

    EXPECT_EQ(get_bytes(url("/v3/versions/game")), std::unexpected(expected));
    EXPECT_EQ(download_file(url("/v3/versions/game"), temp / "game.json"),
              std::unexpected(expected));
    EXPECT_EQ(plain.request_count(), 0);
    EXPECT_EQ(directory_listing(temp.path()), std::vector<std::string>{});
}

// Two hops: /first sends an https 301 to /second, whose 307 points at plain HTTP, so the refusal
// applies to every hop and not only the first.
TEST_F(HttpTest, ARedirectAfterAnHttpsHopToPlainHttpIsRefusedToo) {
    PlainHttpServer plain;
    const std::string target = plain.base_url() + "/x";
    server.route("/first", {301, "moved", "text/plain", {{"Location", url("/second")}}});
    server.route("/second", {307, "moved", "text/plain", {{"Location", target}}});
    // The failure names the URL that was asked for, the refused target in its cause.
    EXPECT_EQ(
        get_bytes(url("/first")),
        std::unexpected(error_text(HttpError::Kind::Redirect, url("/first"),
                                   "the redirect to plain HTTP was refused (" + target + ")")));
    EXPECT_EQ(plain.request_count(), 0);
}

// With the stall limit at 1 the cause reads "no data received for 1 s"; both the in-memory and the
// file path must report it as a Request failure and leave no file.
TEST_F(HttpTest, AStalledServerEndsTheRequestAfterTheStallLimit) {
    ScopedEnv stall("VELMORA_STALL_TIMEOUT", "1");
    server.fault("/v3/versions/game", Fault{.kind = FaultKind::Stall});
    EXPECT_EQ(get_bytes(url("/v3/versions/game")),
              std::unexpected(error_text(HttpError::Kind::Request, url("/v3/versions/game"),
                                         "no data received for 1 s")));
    EXPECT_EQ(download_file(url("/v3/versions/game"), temp / "game.json"),
              std::unexpected(error_text(HttpError::Kind::Request, url("/v3/versions/game"),
                                         "no data received for 1 s")));
    EXPECT_EQ(directory_listing(temp.path()), std::vector<std::string>{});
}

// SilentListener supplies a URL that never completes a connection, so only the 1 s connect
// time-out can end the request, and the cause names that time-out rather than the stall limit.
TEST_F(HttpTest, AConnectionThatIsNeverSetUpEndsAfterTheConnectTimeOut) {
    ScopedEnv connect("VELMORA_CONNECT_TIMEOUT", "1");
    SilentListener silent;
    EXPECT_EQ(get_bytes(silent.url("/v3/versions/game")),
              std::unexpected(error_text(HttpError::Kind::Request, silent.url("/v3/versions/game"),
                                         "no connection within 1 s (connect time-out)")));
}

// The stall limit measures the gap between bytes, not the whole transfer: the trickled body takes
// more than twice the 1 s limit yet must arrive intact.
TEST_F(HttpTest, ASlowButSteadyBodyIsNotAStall) {
    ScopedEnv stall("VELMORA_STALL_TIMEOUT", "1");
    const std::string body(4000, 'b');
    server.route("/slow.jar", {200, body, "application/java-archive"});
    // Eight pieces 300 ms apart: 2.4 s in all, never a full second without a byte.
    server.fault("/slow.jar",
                 Fault{.kind = FaultKind::TrickleBody, .delay = std::chrono::milliseconds(300)});
    ASSERT_EQ(download_file(url("/slow.jar"), temp / "slow.jar"), Result<void>());
    EXPECT_EQ(read_file(temp / "slow.jar"), body);
    // The fault is set again before the in-memory fetch so that get_bytes also runs against a
    // trickled body.
    server.fault("/slow.jar",
                 Fault{.kind = FaultKind::TrickleBody, .delay = std::chrono::milliseconds(300)});
    EXPECT_EQ(get_bytes(url("/slow.jar")), body);
}

// One byte at a time, each well within the limit of the one before, for longer than the limit
// in all: the transfer is alive and must not be taken for a stalled one.
TEST_F(HttpTest, ABodyThatKeepsComingAByteAtATimeIsNotAStall) {
    ScopedEnv stall("VELMORA_STALL_TIMEOUT", "3");
    const std::string body = "live";
    server.route("/drip.jar", {200, body, "application/java-archive"});
    // A piece of one byte every 1.2 s (the limit / 2.5): 4.8 s in all.
    server.fault("/drip.jar",
                 Fault{.kind = FaultKind::TrickleBody, .delay = std::chrono::milliseconds(1200)});
    // Both transfers are started before either result is awaited, so they can run side by side;
    // the file fetch reports a file and a size instead of the body.
    auto in_memory = HttpClient::instance().fetch(url("/drip.jar"));
    auto to_file = HttpClient::instance().fetch_to_file(url("/drip.jar"), temp / "drip.jar");
    const auto fetched = in_memory.get();
    // The in-memory error is an HttpError and needs describe() to become text, while the file
    // fetch's error streams as it is.
    ASSERT_TRUE(fetched.has_value()) << fetched.error().describe();
    EXPECT_EQ(fetched->body, body);
    auto downloaded = to_file.get();
    ASSERT_TRUE(downloaded.has_value()) << downloaded.error();
    ASSERT_TRUE(downloaded->file.has_value());
    EXPECT_EQ(downloaded->size, body.size());
}

// A server that stops sending in the middle of a body: the transfer ends once the limit has
// passed without a byte, not seconds later (libcurl's low-speed limit, which averages over
// several seconds, ends it some six seconds after the limit).
TEST_F(HttpTest, ATransferThatStopsSendingEndsOnceTheLimitHasPassed) {
    ScopedEnv stall("VELMORA_STALL_TIMEOUT", "2");
    constexpr auto k_limit = std::chrono::seconds(2);
    server.route("/half.jar", {200, std::string(64, 'h'), "application/java-archive"});
    server.fault("/half.jar", Fault{.kind = FaultKind::StallDuringBody});
    // Steady-clock time from the call to its return must be at least the 2 s limit and under 5 s,
    // a 3 s margin for scheduling that still excludes an end about six seconds past the limit.
    const auto asked = std::chrono::steady_clock::now();
    const auto fetched = get_bytes(url("/half.jar"));
    const auto took = std::chrono::steady_clock::now() - asked;
    EXPECT_EQ(fetched, std::unexpected(error_text(HttpError::Kind::Body, url("/half.jar"),
                                                  "no data received for 2 s")));
    EXPECT_GE(took, k_limit);
    EXPECT_LT(took, k_limit + std::chrono::seconds(3))
        << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
}

// The name labels the generated test; the fault kind is what the server does to go past the size
// limit.
struct OversizeCase {
    std::string name;
    FaultKind kind;
};

class OversizeBodies : public HttpTest, public ::testing::WithParamInterface<OversizeCase> {};

// The byte reader and the text reader must both stop at the in-memory limit with the same Body
// failure naming 64 MiB.
TEST_P(OversizeBodies, FailNamingTheLimit) {
    server.fault("/v3/versions/game", Fault{.kind = GetParam().kind});
    const std::string expected = error_text(HttpError::Kind::Body, url("/v3/versions/game"),
                                            "the response is larger than the 64 MiB limit");
    EXPECT_EQ(get_bytes(url("/v3/versions/game")), std::unexpected(expected));
    EXPECT_EQ(get_text(url("/v3/versions/game")), std::unexpected(expected));
}

INSTANTIATE_TEST_SUITE_P(Faults, OversizeBodies,
                         ::testing::Values(OversizeCase{"Endless", FaultKind::EndlessBody},
                                           OversizeCase{"AnnouncedHuge", FaultKind::HugeBody}),
                         [](const auto& info) { return info.param.name; });

// Boundary case: a body of exactly k_max_body_in_memory bytes is still read, so only bodies larger
// than the limit are refused.
TEST_F(HttpTest, ABodyOfExactlyTheLimitIsRead) {
    server.route("/big", {200, std::string(k_max_body_in_memory, 'x'), "application/json"});
    auto body = get_bytes(url("/big"));
    ASSERT_TRUE(body.has_value()) << body.error();
    EXPECT_EQ(body->size(), k_max_body_in_memory);
}

// Hex SHA-1 of the given bytes, used both to build checks and to write the expected mismatch text.
std::string sha1_of(std::string_view bytes) {
    platform::Sha1 hasher;
    hasher.update(bytes);
    return hasher.hex_digest();
}

// The body is 300 * 1024 + 17 = 307217 bytes and the check gives its URL, digest and exact size;
// the old target is replaced and the listing holds only lib.jar, so no side file is left behind.
TEST_F(HttpTest, ADownloadThatMatchesItsCheckReplacesTheTarget) {
    const std::string body(300 * 1024 + 17, 'c');
    server.route("/lib.jar", {200, body, "application/java-archive"});
    const fs::path target = temp / "lib.jar";
    write_file(target, "old");
    ASSERT_EQ(download_file(url("/lib.jar"), target,
                            DownloadCheck{url("/lib.jar"), sha1_of(body), body.size()}),
              Result<void>());
    EXPECT_EQ(read_file(target), body);
    EXPECT_EQ(directory_listing(temp.path()), std::vector<std::string>{"lib.jar"});
}

// A digest mismatch must be the whole failure for both download_file and spawn_download, and the
// target written beforehand must keep "old".
TEST_F(HttpTest, AFailedCheckDiscardsTheFileAndIsTheFailure) {
    runtime::Runtime runtime(1);
    server.route("/lib.jar", {200, "tampered", "application/java-archive"});
    const fs::path target = temp / "lib.jar";
    write_file(target, "old");
    const auto check = DownloadCheck{url("/lib.jar"), sha1_of("original"), std::nullopt};
    const std::string mismatch = "Download of " + url("/lib.jar") +
                                 " has the wrong SHA-1 digest: expected " + sha1_of("original") +
                                 ", got " + sha1_of("tampered");
    EXPECT_EQ(download_file(url("/lib.jar"), target, check), std::unexpected(mismatch));
    // join() gives an optional around the download's own Result<fs::path>; it must hold a value,
    // and that value must be the same mismatch.
    auto joined = spawn_download(url("/lib.jar"), target, check).join();
    ASSERT_TRUE(joined.has_value());
    EXPECT_EQ(*joined, Result<fs::path>(std::unexpected(mismatch)));
    EXPECT_EQ(read_file(target), "old");
    EXPECT_EQ(directory_listing(temp.path()), std::vector<std::string>{"lib.jar"});
}

// A 404 ends the download with a Status error carrying the code and no cause, ahead of any digest
// or size check, and the empty listing shows the sub directory was never created.
TEST_F(HttpTest, AStatusFailureIsReportedBeforeAnyCheck) {
    server.fault("/lib.jar", Fault{.kind = FaultKind::Status, .status = 404});
    EXPECT_EQ(
        download_file(url("/lib.jar"), temp / "sub/lib.jar",
                      DownloadCheck{url("/lib.jar"), sha1_of("x"), 1U}),
        std::unexpected(
            HttpError{HttpError::Kind::Status, url("/lib.jar"), 404L, std::nullopt}.describe()));
    EXPECT_EQ(directory_listing(temp.path()), std::vector<std::string>{});
}

using velmora::testing::FileSizeLimit;

// A 4 MiB body against a 1 MiB file size limit makes a write fail partway through; the failure is
// the system's own message, not wrapped in an HttpError.
TEST_F(HttpTest, AWriteFailureEndsTheDownloadWithTheSystemMessage) {
    server.route("/server.jar",
                 {200, std::string(4 * 1024 * 1024, 's'), "application/java-archive"});
    const fs::path target = temp / "server.jar";
    write_file(target, "old");
    Result<void> result;
    {
        // The inner block ends the limit before the target is read back and the directory listed.
        FileSizeLimit limit(1024 * 1024);
        result = download_file(url("/server.jar"), target);
    }
    EXPECT_EQ(result, std::unexpected(std::string("File too large (os error 27)")));
    // The old contents survive and no partial file remains beside the target.
    EXPECT_EQ(read_file(target), "old");
    EXPECT_EQ(directory_listing(temp.path()), std::vector<std::string>{"server.jar"});
}

} // namespace
} // namespace velmora::net
