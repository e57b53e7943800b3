/*
 * Tests the HTTP client's entry points against the fixture server: get_json, get_bytes and
 * HttpClient::instance().fetch. It also checks the text that HttpError::describe renders for each
 * failure. A reader function turns a body into a value or a json::ReadError; get_json calls it
 * only for a success status and reports its error as a Decode failure naming the URL. Transfer
 * faults, refused connections, unusable URLs and untrusted certificates each map to a Request,
 * Body, Redirect or Builder kind, with libcurl's message as the source. The last tests check that
 * instance() is one client across threads and that base URLs come from the environment.
 */
#include "net/http/config.hpp"
#include "net/http/http_client.hpp"
#include "velmora/version.hpp"

#include "http_test_support.hpp"
#include "support/json_printers.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace velmora::net {
namespace {

using test::HttpTest;
using velmora::testing::Fault;
using velmora::testing::FaultKind;
using velmora::testing::FixtureResponse;

// Keeps the whole body, so a test can see exactly what the reader was given.
struct Versions {
    std::string body;
};

std::expected<Versions, json::ReadError> read_versions(std::string_view body) {
    if (body.find("\"stable\"") == std::string_view::npos) {
        return std::unexpected(json::ReadError{"missing field `stable`", 1, 42});
    }
    return Versions{std::string(body)};
}

// Atomic, because the reader may be called off the test's thread; tests reset it before use.
std::atomic<int> g_parse_calls = 0;

std::expected<Versions, json::ReadError> counting_read(std::string_view body) {
    ++g_parse_calls;
    return read_versions(body);
}

TEST_F(HttpTest, GetJsonReadsABodyWithTheGivenReader) {
    server.route("/v3/versions/game", {200, R"([{"version":"1.20.1","stable":true}])"});
    auto versions = get_json<Versions>(url("/v3/versions/game"), read_versions);
    ASSERT_TRUE(versions.has_value()) << versions.error();
    EXPECT_EQ(versions->body, R"([{"version":"1.20.1","stable":true}])");
}

// The line and column in the message come from the reader's ReadError, not from the body.
TEST_F(HttpTest, GetJsonDecodeFailureNamesTheUrlLineAndColumn) {
    server.route("/v3/versions/game", {200, R"([{"version":"1.20.1"}])"});
    auto versions = get_json<Versions>(url("/v3/versions/game"), read_versions);
    ASSERT_FALSE(versions.has_value());
    EXPECT_EQ(versions.error(), "Error { kind: Decode, url: \"" + url("/v3/versions/game") +
                                    "\", source: Error(\"missing field `stable`\", line: 1, "
                                    "column: 42) }");
}

TEST_F(HttpTest, NonSuccessStatusFailsWithoutParsing) {
    server.fault("/v3/versions/game", Fault{.kind = FaultKind::Status, .status = 404});
    g_parse_calls = 0;
    auto versions = get_json<Versions>(url("/v3/versions/game"), counting_read);
    ASSERT_FALSE(versions.has_value());
    EXPECT_EQ(versions.error(),
              "Error { kind: Status(404), url: \"" + url("/v3/versions/game") + "\" }");
    // Zero calls show that get_json never hands a 404 body to the reader.
    EXPECT_EQ(g_parse_calls, 0);

    server.fault("/x", Fault{.kind = FaultKind::Status, .status = 500});
    // Without a reader, get_bytes renders a status failure the same way: kind and URL, with no
    // source.
    EXPECT_EQ(get_bytes(url("/x")).error(),
              "Error { kind: Status(500), url: \"" + url("/x") + "\" }");
}

TEST_F(HttpTest, SendsUserAgentAndAcceptAndFollowsRedirects) {
    server.route("/old", {302, "moved", "text/plain", {{"Location", url("/new")}}});
    server.route("/new", {200, "fresh", "application/octet-stream"});
    EXPECT_EQ(get_bytes(url("/old")), "fresh");
    const auto requests = server.requests();
    // Two requests, because the 302 is followed to /new.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].path, "/old");
    EXPECT_EQ(requests[1].path, "/new");
    for (const auto& request : requests) {
        EXPECT_EQ(request.method, "GET");
        // Header names are looked up in lower case; both hops must carry the same user agent and
        // accept header.
        EXPECT_EQ(request.headers.at("user-agent"), "velmora-installer/" + std::string(k_version));
        EXPECT_EQ(request.headers.at("accept"), "*/*");
    }
}

TEST_F(HttpTest, FetchReportsTheFinalUrlStatusAndContentType) {
    server.route("/a", {301, "", "text/plain", {{"Location", url("/b")}}});
    server.route("/b", {203, "body", "text/plain; charset=utf-8"});
    // get() waits for the fetch to finish.
    auto fetched = HttpClient::instance().fetch(url("/a")).get();
    ASSERT_TRUE(fetched.has_value());
    // The response names the URL after the redirect and keeps a non-200 success status and the
    // full content type, including the charset.
    EXPECT_EQ(*fetched, (HttpResponse{url("/b"), 203, "text/plain; charset=utf-8", "body"}));
}

struct TransferFailureCase {
    std::string name;
    FaultKind fault;
    std::string pattern; // the describe() text; URL_ stands for the request URL
};

class TransferFailures : public HttpTest,
                         public ::testing::WithParamInterface<TransferFailureCase> {};

TEST_P(TransferFailures, EndInADiagnosticMessage) {
    server.route("/file.jar", {200, std::string(4096, 'j'), "application/java-archive"});
    server.fault("/file.jar", Fault{.kind = GetParam().fault});
    auto body = get_bytes(url("/file.jar"));
    ASSERT_FALSE(body.has_value());
    std::string expected = GetParam().pattern;
    // Replaces only the first URL_; each pattern holds exactly one.
    expected.replace(expected.find("URL_"), 4, url("/file.jar"));
    EXPECT_EQ(body.error(), expected);
}

// With the 4096-byte body, the expected messages show the truncated fault ending 1024 bytes short
// and the closing fault 2048 bytes short.
INSTANTIATE_TEST_SUITE_P(
    Faults, TransferFailures,
    ::testing::Values(
        TransferFailureCase{"RedirectLoop", FaultKind::RedirectLoop,
                            "Error { kind: Redirect, url: \"URL_\", source: \"Number of "
                            "redirects hit maximum amount: Maximum (10) redirects followed\" }"},
        TransferFailureCase{"CloseBeforeBody", FaultKind::CloseBeforeBody,
                            "Error { kind: Request, url: \"URL_\", source: \"Server returned "
                            "nothing (no headers, no data): Empty reply from server\" }"},
        TransferFailureCase{"TruncatedBody", FaultKind::TruncatedBody,
                            "Error { kind: Body, url: \"URL_\", source: \"Transferred a partial "
                            "file: transfer closed with 1024 bytes remaining to read\" }"},
        TransferFailureCase{"CloseDuringBody", FaultKind::CloseDuringBody,
                            "Error { kind: Body, url: \"URL_\", source: \"Transferred a partial "
                            "file: transfer closed with 2048 bytes remaining to read\" }"}),
    [](const auto& info) { return info.param.name; });

TEST(HttpClientErrors, ARefusedConnectionIsARequestFailure) {
    std::string gone_url;
    {
        // The server lives only inside this block, so by the request below nothing listens on its
        // port any more.
        velmora::testing::FixtureServer gone({.with_world = false, .delay = {}, .threads = 1});
        gone_url = gone.base_url() + "/x";
    }
    auto body = get_bytes(gone_url);
    ASSERT_FALSE(body.has_value());
    // Only the start is compared, because the rest of libcurl's text holds the port and a time.
    EXPECT_THAT(body.error(), ::testing::StartsWith("Error { kind: Request, url: \"" + gone_url +
                                                    "\", source: \"Couldn't connect to server: "));
}

TEST(HttpClientErrors, AnUnusableUrlIsABuilderFailure) {
    EXPECT_EQ(get_bytes("not a url").error(),
              "Error { kind: Builder, url: \"not a url\", source: \"URL using bad/illegal format "
              "or missing URL\" }");
    // A scheme that libcurl does not allow is a Builder failure, as is text that is not a URL at
    // all.
    EXPECT_EQ(get_bytes("file:///etc/passwd").error(),
              "Error { kind: Builder, url: \"file:///etc/passwd\", source: \"Unsupported protocol: "
              "Protocol \\\"file\\\" not supported or disabled in libcurl\" }");
}

TEST_F(HttpTest, ACertificateOutsideTheTrustedSetIsRefused) {
    server.route("/x", {200, "secret"});
    const std::string trusted = std::getenv("SSL_CERT_FILE");
    ::setenv("SSL_CERT_FILE", "/etc/ssl/certs/ca-certificates.crt", 1);
    auto body = get_bytes(url("/x"));
    ::setenv("SSL_CERT_FILE", trusted.c_str(), 1);
    ASSERT_FALSE(body.has_value());
    EXPECT_THAT(body.error(),
                ::testing::StartsWith("Error { kind: Request, url: \"" + url("/x") +
                                      "\", source: \"SSL peer certificate or SSH remote key was "
                                      "not OK: SSL certificate problem: "));
    // No request reached the server, so the connection was refused during the TLS handshake,
    // before any HTTP was sent.
    EXPECT_TRUE(server.requests().empty());
}

TEST(HttpClientInstance, IsOneClientForEveryThread) {
    std::vector<HttpClient*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (auto& slot : seen) {
        // Each thread writes only its own slot, so the threads need no lock.
        threads.emplace_back([&slot] { slot = &HttpClient::instance(); });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (HttpClient* client : seen) {
        EXPECT_EQ(client, &HttpClient::instance());
    }
}

TEST(HttpErrorDescribe, RendersKindUrlAndSource) {
    EXPECT_EQ(
        (HttpError{HttpError::Kind::Upgrade, std::nullopt, std::nullopt, std::nullopt}).describe(),
        "Error { kind: Upgrade }");
    EXPECT_EQ((HttpError{HttpError::Kind::Request, "https://h/x", std::nullopt,
                         quote_debug("say \"hi\"\\\n\x01")})
                  .describe(),
              "Error { kind: Request, url: \"https://h/x\", source: \"say \\\"hi\\\"\\\\\\n"
              "\\u{1}\" }");
    EXPECT_EQ(
        (HttpError{HttpError::Kind::Status, "https://h/\u009b2J\x1b\u00a0", 404L, std::nullopt})
            .describe(),
        "Error { kind: Status(404), url: \"https://h/\\u{9b}2J\\u{1b}\u00a0\" }");
    // decode_error builds the Decode kind from a URL and a ReadError.
    EXPECT_EQ(decode_error("https://h/v3", {"expected value", 3, 7}).describe(),
              "Error { kind: Decode, url: \"https://h/v3\", source: Error(\"expected value\", "
              "line: 3, column: 7) }");
}

struct BaseUrlCase {
    const char* variable;
    std::string (*read)();
    // nullopt means the variable is unset for the case.
    std::optional<std::string> value;
    std::string expected;
};

class BaseUrls : public ::testing::TestWithParam<BaseUrlCase> {};

TEST_P(BaseUrls, ComeFromTheEnvironmentWithoutTrailingSlash) {
    const char* old = std::getenv(GetParam().variable);
    // Saved first so the variable can be put back after the case, since other tests read the same
    // environment.
    const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    if (GetParam().value) {
        ::setenv(GetParam().variable, GetParam().value->c_str(), 1);
    } else {
        ::unsetenv(GetParam().variable);
    }
    // EXPECT_EQ does not return early, so the restoring below always runs.
    EXPECT_EQ(GetParam().read(), GetParam().expected);
    if (saved) {
        ::setenv(GetParam().variable, saved->c_str(), 1);
    } else {
        ::unsetenv(GetParam().variable);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Variables, BaseUrls,
    ::testing::Values(BaseUrlCase{"VELMORA_META_URL", meta_base_url, std::nullopt,
                                  "https://meta.velmoramc.net"},
                      BaseUrlCase{"VELMORA_META_URL", meta_base_url, "https://127.0.0.1:9/",
                                  "https://127.0.0.1:9"},
                      BaseUrlCase{"VELMORA_MAVEN_URL", maven_base_url, std::nullopt,
                                  "https://maven.velmoramc.net"},
                      BaseUrlCase{"VELMORA_MAVEN_URL", maven_base_url, "https://m//", "https://m"},
                      BaseUrlCase{"VELMORA_MANIFEST_URL", manifest_base_url, std::nullopt,
                                  "https://velmoramc.net"},
                      BaseUrlCase{"VELMORA_MANIFEST_URL", manifest_base_url, "https://mirror/base",
                                  "https://mirror/base"},
                      BaseUrlCase{"VELMORA_GAME_LIBRARIES_URL", game_libraries_base_url,
                                  std::nullopt, "https://libraries.minecraft.net"},
                      BaseUrlCase{"VELMORA_GAME_LIBRARIES_URL", game_libraries_base_url, "",
                                  "https://libraries.minecraft.net"}));

} // namespace
} // namespace velmora::net
