// Values that the details document gives server.jar bound and steer its download: the size
// stops a longer body as soon as it passes it, a digest that is not one fails the document, and
// the URL is fetched over https only.

#include "net/http/http_error.hpp"

#include "e2e/fault_injection_snapshot.hpp"
#include "e2e/installer_run.hpp"
#include "support/fixture_server.hpp"
#include "support/run_process.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::Fault;
using testing::FaultKind;
using testing::FixtureServer;
using testing::k_error_prefix;
using testing::ProcessResult;
using testing::TempDir;
using testing::Tree;
using testing::world_file;

// The details document of 1.20.1, which each case rewrites and serves in place of the world's.
constexpr const char* k_details_path = "/mc-versions/details/1.20.1.json";
// What a server may send of a body that the installer stopped early: the socket buffers.
constexpr std::uint64_t k_at_most_buffered = std::uint64_t{16} * 1024 * 1024;
// 64 MiB, four times the buffered bound, so a download that read the whole body would push the
// server's streamed count past k_at_most_buffered.
constexpr std::size_t k_long_body = std::size_t{64} * 1024 * 1024;

// What a case sees: the server and the server download's entry in the details document as the
// server sends it.
struct Served {
    // Borrows the test's server and details JSON; a case's edits to download change the document
    // that gets served.
    FixtureServer& server;
    nlohmann::ordered_json& download;
    // Assumes the URL still begins with the server's base URL; scheme edits change that prefix, so
    // the test takes the jar's path before calling edit.
    std::string path() const {
        const std::string url = download.at("url");
        return url.substr(server.base_url().size());
    }
    std::uint64_t size() const { return download.at("size"); }
};

struct DocumentCase {
    std::string name;
    // Changes the entry or the server's answers.
    std::function<void(Served&)> edit;
    // Checks the failure (the output without the report's prefix); none: the installation
    // succeeds with the world's server.jar.
    std::function<void(const Served&, const std::string& text, const std::string& details)> failure;
};

void PrintTo(const DocumentCase& c, std::ostream* out) {
    *out << c.name;
}

class ServerDocumentE2eTest : public ::testing::TestWithParam<DocumentCase> {};

// Applies a case's edit to the served details document, installs 1.20.1, then either checks the
// world's server.jar was stored or hands the failure text to the case.
TEST_P(ServerDocumentE2eTest, TheDetailsDocumentBoundsAndSteersServerJar) {
    const DocumentCase& c = GetParam();
    FixtureServer server;
    TempDir temp;
    const fs::path dir = temp / "srv";
    auto details = nlohmann::ordered_json::parse(
        testing::with_base_url(world_file(k_details_path), server.base_url()));
    Served served{server, details.at("downloads").at("server")};
    const std::string jar_path = served.path();
    c.edit(served);
    // Dumped after the edit, so the column a case computes refers to exactly the text the
    // installer read.
    const std::string details_text = details.dump();
    server.route(k_details_path, {200, details_text, "application/json", {}});

    const ProcessResult result = testing::run_installer(
        server, {"server", "-m", "1.20.1", "--loader-version", "0.16.14", "-d", dir.string()},
        temp.path());
    const Tree after = testing::snapshot(dir);
    EXPECT_EQ(testing::temporary_files(after), std::vector<std::string>{});
    if (!c.failure) {
        EXPECT_EQ(result.exit_code, 0) << testing::describe(result);
        ASSERT_EQ(after.count("server.jar"), 1U);
        EXPECT_EQ(after.at("server.jar").bytes, world_file(jar_path));
        return;
    }
    EXPECT_EQ(result.exit_code, 1) << testing::describe(result);
    // Without this check, the substr below could cut the wrong characters; it then removes the
    // prefix and the final newline.
    ASSERT_TRUE(result.out.starts_with(k_error_prefix) && result.out.ends_with("\n"))
        << testing::describe(result);
    c.failure(served,
              result.out.substr(std::string(k_error_prefix).size(),
                                result.out.size() - std::string(k_error_prefix).size() - 1),
              details_text);
    EXPECT_EQ(after.count("server.jar"), 0U);
    EXPECT_EQ(after.count("fabric-server-launch.jar"), 0U);
}

std::string decode_failure(const std::string& url, const std::string& message, std::size_t column) {
    return net::HttpError{net::HttpError::Kind::Decode, url, std::nullopt,
                          "Error(" + net::quote_debug(message) +
                              ", line: 1, column: " + std::to_string(column) + ")"}
        .describe();
}

// A request refused before it was sent: a Builder error with no status.
std::string refused(const std::string& url, const std::string& cause) {
    return net::HttpError{net::HttpError::Kind::Builder, url, std::nullopt, net::quote_debug(cause)}
        .describe();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ServerDocumentE2eTest,
    ::testing::Values(
        DocumentCase{
            "AChunkedBodyStopsJustPastTheSize",
            [](Served& s) {
                // A 64 MiB body sent chunked, with no length announced, so the installer can only
                // notice the overrun while counting what arrives.
                s.server.fault(s.path(),
                               Fault{.kind = FaultKind::ChunkedHugeBody, .size = k_long_body});
            },
            [](const Served& s, const std::string& text, const std::string&) {
                // The count is what had arrived when the body passed the size.
                const std::string start = "Download of " + s.download.at("url").get<std::string>() +
                                          " has the wrong size: expected " +
                                          std::to_string(s.size()) + " bytes, got ";
                ASSERT_TRUE(text.starts_with(start) && text.ends_with(" bytes")) << text;
                // Cuts off the trailing " bytes" (6 characters), leaving just the count.
                const std::string count = text.substr(start.size(), text.size() - start.size() - 6);
                ASSERT_FALSE(count.empty()) << text;
                ASSERT_EQ(count.find_first_not_of("0123456789"), std::string::npos) << text;
                EXPECT_GT(std::stoull(count), s.size());
                // The installer may overshoot the size by up to one 64 KiB read before it stops.
                EXPECT_LE(std::stoull(count), s.size() + 64 * 1024);
                // The server sent less than 16 MiB, so the installer stopped reading well before
                // the end of the body.
                EXPECT_LT(s.server.streamed_bytes(s.path()), k_at_most_buffered);
            }},
        DocumentCase{"AnAnnouncedLongerBodyIsRefusedBeforeIt",
                     [](Served& s) {
                         // A body that announces its 64 MiB length; the report gives that
                         // announced length even though far fewer bytes were streamed.
                         s.server.fault(s.path(),
                                        Fault{.kind = FaultKind::HugeBody, .size = k_long_body});
                     },
                     [](const Served& s, const std::string& text, const std::string&) {
                         EXPECT_EQ(text, "Download of " + s.download.at("url").get<std::string>() +
                                             " has the wrong size: expected " +
                                             std::to_string(s.size()) + " bytes, got " +
                                             std::to_string(k_long_body) + " bytes");
                         EXPECT_LT(s.server.streamed_bytes(s.path()), k_at_most_buffered);
                     }},
        DocumentCase{"AnEmptyDigestFailsTheDocument", [](Served& s) { s.download["sha1"] = ""; },
                     [](const Served& s, const std::string& text, const std::string& details) {
                         // The reader points at the value's opening quote.
                         const std::size_t column = details.find(R"("sha1":"")") + 8;
                         // If the key's opening quote is at offset 100, the value's opening quote
                         // is at offset 107, which is column 108 when counted from 1.
                         EXPECT_EQ(text, decode_failure(s.server.base_url() + k_details_path,
                                                        "invalid value: string \"\", expected a "
                                                        "SHA-1 digest of 40 hexadecimal digits",
                                                        column));
                     }},
        DocumentCase{"APlainHttpUrlIsFetchedOverHttps",
                     [](Served& s) {
                         const std::string url = s.download.at("url");
                         // Turns "https" into "http"; success is expected, so the URL is fetched
                         // over https all the same.
                         s.download["url"] = "http" + url.substr(5);
                     },
                     {}},
        DocumentCase{"AnotherSchemeFailsNamingTheUrl",
                     [](Served& s) {
                         const std::string url = s.download.at("url");
                         // Puts "ftp" in place of "https"; the failure names the edited URL, and
                         // nothing is fetched.
                         s.download["url"] = "ftp" + url.substr(5);
                     },
                     [](const Served& s, const std::string& text, const std::string&) {
                         EXPECT_EQ(text, refused(s.download.at("url"),
                                                 "the scheme ftp is not https (a URL from a "
                                                 "document is fetched over https only)"));
                     }}),
    [](const auto& info) { return info.param.name; });

} // namespace
} // namespace velmora
