/*
 * Checks the fixture server itself: its base URL and environment, the CA certificate it shares
 * across a process, routing and the request log, the concurrency barrier, the delay option, and
 * shutdown. Most tests build a server without the world. They talk to it through raw_get or
 * through a curl child process that trusts only the server's certificate file. The shutdown tests
 * time the destructor against a held request or an idle keep-alive connection. A death test checks
 * that a server never deleted stops during process exit, before earlier exit handlers run.
 */
#include "raw_tls_client.hpp"
#include "support/fixture_server.hpp"
#include "support/run_process.hpp"
#include "support/temp_dir.hpp"
#include "support/test_certificate.hpp"
#include "velmora/version.hpp"

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <future>
#include <thread>
#include <vector>

namespace velmora::testing {
namespace {

using namespace std::chrono_literals;

// Options with the world off, so only explicitly routed paths answer.
FixtureServer::Options no_world() {
    FixtureServer::Options options;
    options.with_world = false;
    return options;
}

// Runs curl silently with errors shown, trusting only the server's certificate file, with curl's
// own 60 s cap under a two-minute process limit.
ProcessResult curl(const FixtureServer& server, std::vector<std::string> args) {
    std::vector<std::string> all{"-sS", "--max-time", "60", "--cacert", server.cert_file()};
    all.insert(all.end(), args.begin(), args.end());
    return run_process({"curl", all, {}, {}, {}, {}, std::chrono::minutes(2)});
}

TEST(FixtureServer, BaseUrlNamesLoopbackAndPortWithoutTrailingSlash) {
    FixtureServer server(no_world());
    const std::string url = server.base_url();
    const std::string prefix = "https://127.0.0.1:";
    ASSERT_TRUE(url.starts_with(prefix)) << url;
    const std::string port = url.substr(prefix.size());
    EXPECT_FALSE(port.empty());
    EXPECT_EQ(port.find_first_not_of("0123456789"), std::string::npos) << url;
}

TEST(FixtureServer, EnvironmentPointsEveryServiceAtTheServer) {
    FixtureServer server(no_world());
    const std::vector<std::pair<std::string, std::string>> expected{
        {"VELMORA_META_URL", server.base_url()},
        {"VELMORA_MAVEN_URL", server.base_url()},
        {"VELMORA_MANIFEST_URL", server.base_url()},
        {"VELMORA_GAME_LIBRARIES_URL", server.base_url()},
        {"SSL_CERT_FILE", server.cert_file()}};
    // The whole ordered list is compared, so an added, removed or reordered variable fails; all
    // four service URLs are the bare base URL.
    EXPECT_EQ(server.env(), expected);
}

TEST(FixtureServer, CurlTrustsTheCertificateOnlyWhenGivenIt) {
    FixtureServer server(no_world());
    server.route("/hello", {200, R"({"a":1})", "application/json", {}});

    const ProcessResult trusted = curl(server, {server.base_url() + "/hello"});
    EXPECT_EQ(trusted.exit_code, 0) << describe(trusted);
    EXPECT_EQ(trusted.out, R"({"a":1})");

    // Without the certificate the system trust store must refuse it: verification is real.
    const ProcessResult untrusted =
        run_process({"curl", {"-sS", "--max-time", "60", server.base_url() + "/hello"}});
    // Exit code 60 is curl's failure to verify the peer certificate, which it reports when no
    // --cacert is given.
    EXPECT_EQ(untrusted.exit_code, 60) << describe(untrusted);
}

TEST(FixtureServer, CertificateNamesLocalhostAsWellAsTheAddress) {
    FixtureServer server(no_world());
    server.route("/hello", {200, "hi", "text/plain", {}});
    const std::string port = std::to_string(port_of(server.base_url()));
    const ProcessResult result = curl(server, {"--resolve", "localhost:" + port + ":127.0.0.1",
                                               "https://localhost:" + port + "/hello"});
    EXPECT_EQ(result.exit_code, 0) << describe(result);
    EXPECT_EQ(result.out, "hi");
}

TEST(FixtureServer, CertificateIsACaWithBothSubjectAltNames) {
    const TestCertificate& certificate = TestCertificate::instance();
    X509* x509 = certificate.certificate();
    // X509_check_ca returns 1 for a CA certificate; the host and IP checks return 1 on a match and
    // 0 otherwise, and example.com shows the names are not a catch-all. The PEM on disk must equal
    // the one held in memory.
    EXPECT_EQ(X509_check_ca(x509), 1);
    EXPECT_EQ(X509_check_ip_asc(x509, "127.0.0.1", 0), 1);
    EXPECT_EQ(X509_check_host(x509, "localhost", 0, 0, nullptr), 1);
    EXPECT_EQ(X509_check_host(x509, "example.com", 0, 0, nullptr), 0);
    EXPECT_EQ(read_file(certificate.pem_file()), certificate.pem());
    EXPECT_TRUE(certificate.pem().starts_with("-----BEGIN CERTIFICATE-----\n"));
}

TEST(FixtureServer, ServersOfOneProcessShareTheCertificateFile) {
    FixtureServer first(no_world());
    FixtureServer second(no_world());
    EXPECT_NE(first.base_url(), second.base_url());
    // The two servers listen on different ports but use one certificate file, so a client given
    // the first server's file can reach the second, as the raw request shows.
    EXPECT_EQ(first.cert_file(), second.cert_file());
    second.route("/x", {200, "second", "text/plain", {}});
    const RawResponse response = raw_get(second.base_url(), first.cert_file(), "/x");
    EXPECT_TRUE(response.connected) << response.error;
    EXPECT_EQ(response.body, "second");
}

// Table row: the response to route under "/" + name, and the status and content type the raw
// client should read back.
struct RouteCase {
    std::string name;
    FixtureResponse response;
    int expected_status;
    std::string expected_content_type;
};

TEST(FixtureServer, RoutesAnswerWithTheirStatusBodyTypeAndHeaders) {
    // The 301 with a Location comes back as is, because the raw client does not follow redirects.
    const std::vector<RouteCase> cases{
        {"json", {200, R"({"x":true})", "application/json", {}}, 200, "application/json"},
        {"created", {201, "made", "text/plain", {{"X-Extra", "yes"}}}, 201, "text/plain"},
        {"gone", {410, "<p>gone</p>", "text/html", {}}, 410, "text/html"},
        {"moved", {301, "", "text/plain", {{"Location", "/json"}}}, 301, "text/plain"},
    };
    FixtureServer server(no_world());
    for (const auto& c : cases) {
        // All routes are set before any request, so each lookup also shows that routes do not
        // overwrite one another.
        server.route("/" + c.name, c.response);
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RawResponse response = raw_get(server.base_url(), server.cert_file(), "/" + c.name);
        EXPECT_EQ(response.status, c.expected_status);
        EXPECT_EQ(response.body, c.response.body);
        EXPECT_EQ(response.header("content-type"), c.expected_content_type);
        for (const auto& [name, value] : c.response.headers) {
            // Routes give mixed-case names such as X-Extra; the lookup uses the lower-case form,
            // as every header() call here does.
            std::string lower = name;
            std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
            EXPECT_EQ(response.header(lower), value);
        }
        EXPECT_TRUE(response.complete);
    }
}

TEST(FixtureServer, UnknownPathAnswers404WithHtml) {
    FixtureServer server(no_world());
    // A path with no route and no world falls through to the server's HTML 404 page, with or
    // without a query.
    const RawResponse response = raw_get(server.base_url(), server.cert_file(), "/nowhere?x=1");
    EXPECT_EQ(response.status, 404);
    EXPECT_EQ(response.header("content-type"), "text/html; charset=utf-8");
    EXPECT_NE(response.body.find("<h1>404 Not Found</h1>"), std::string::npos) << response.body;
}

TEST(FixtureServer, RouteOverridesTheWorldAndQueriesDoNotMatter) {
    // Default options serve the world, so this path first answers with the world's document, then
    // with the route, which wins even when the request carries a query.
    FixtureServer server;
    const std::string path = "/v3/versions/intermediary_generations";
    const RawResponse world = raw_get(server.base_url(), server.cert_file(), path);
    EXPECT_EQ(world.body, "{\n  \"latestIntermediaryGeneration\": 2,\n"
                          "  \"stableIntermediaryGeneration\": 1\n}\n");
    server.route(path, {200,
                        R"({"latestIntermediaryGeneration":9,"stableIntermediaryGeneration":8})",
                        "application/json",
                        {}});
    const RawResponse routed = raw_get(server.base_url(), server.cert_file(), path + "?a=b");
    EXPECT_EQ(routed.body,
              R"({"latestIntermediaryGeneration":9,"stableIntermediaryGeneration":8})");
}

TEST(FixtureServer, RecordsRequestsWithQueryAndLowerCaseHeaderNames) {
    FixtureServer server(no_world());
    server.route("/a", {200, "a", "text/plain", {}});
    raw_get(server.base_url(), server.cert_file(), "/a?gen=2&x=%20y");
    raw_get(server.base_url(), server.cert_file(), "/missing");

    const std::vector<RecordedRequest> requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "GET");
    // The logged path keeps the query exactly as sent, percent escapes included, and the log keeps
    // arrival order, with the 404 request second.
    EXPECT_EQ(requests[0].path, "/a?gen=2&x=%20y");
    EXPECT_EQ(requests[0].headers.at("user-agent"), "raw-tls-test");
    EXPECT_EQ(requests[0].headers.at("x-test-header"), "Mixed Case");
    // The log holds only the client's headers: no remote-address entry under either spelling.
    EXPECT_EQ(requests[0].headers.count("REMOTE_ADDR"), 0u);
    EXPECT_EQ(requests[0].headers.count("remote_addr"), 0u);
    EXPECT_EQ(requests[1].path, "/missing");

    // After clear_requests() the log starts over, so the next request is its only entry.
    server.clear_requests();
    EXPECT_TRUE(server.requests().empty());
    raw_get(server.base_url(), server.cert_file(), "/a");
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST(FixtureServer, CurlSendsItsUserAgentIntoTheLog) {
    FixtureServer server(no_world());
    server.route("/ua", {200, "ok", "text/plain", {}});
    const std::string user_agent = "velmora-installer/" + std::string(velmora::k_version);
    // -A sets the User-Agent header; the log must hold that exact string, version included.
    const ProcessResult result = curl(server, {"-A", user_agent, server.base_url() + "/ua"});
    ASSERT_EQ(result.exit_code, 0) << describe(result);
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].headers.at("user-agent"), user_agent);
}

// Starts `count` requests at once, each on its own connection, and waits for all answers.
std::vector<RawResponse> parallel_gets(const FixtureServer& server, std::size_t count,
                                       const std::string& path) {
    std::vector<std::future<RawResponse>> futures;
    for (std::size_t i = 0; i < count; ++i) {
        // std::launch::async gives each request its own thread so all can be in flight together;
        // capturing server and path by reference holds only because every future is waited on
        // below before returning.
        futures.push_back(std::async(std::launch::async, [&server, &path] {
            return raw_get(server.base_url(), server.cert_file(), path);
        }));
    }
    std::vector<RawResponse> responses;
    for (auto& future : futures) {
        responses.push_back(future.get());
    }
    return responses;
}

TEST(FixtureServer, HoldUntilConcurrentReleasesOnceTheCountIsInFlight) {
    FixtureServer server(no_world());
    server.route("/held", {200, "released", "text/plain", {}});
    // Each request is held inside the server until eight are in flight; eight parallel gets open
    // the barrier, and max_in_flight records a peak of at least eight.
    server.hold_until_concurrent(8, 60s);
    const auto responses = parallel_gets(server, 8, "/held");
    for (const auto& response : responses) {
        EXPECT_EQ(response.body, "released");
    }
    EXPECT_TRUE(server.barrier_reached());
    EXPECT_GE(server.max_in_flight(), 8u);
}

TEST(FixtureServer, HoldUntilConcurrentGivesUpAfterItsTimeout) {
    FixtureServer server(no_world());
    server.route("/held", {200, "released", "text/plain", {}});
    // Only three requests come, so the count of four is never reached.
    server.hold_until_concurrent(4, 500ms);
    const auto responses = parallel_gets(server, 3, "/held");
    for (const auto& response : responses) {
        EXPECT_EQ(response.body, "released");
    }
    // After the 500 ms timeout the held requests are answered anyway, but barrier_reached() stays
    // false and the peak never passed the three requests sent.
    EXPECT_FALSE(server.barrier_reached());
    EXPECT_LE(server.max_in_flight(), 3u);
}

TEST(FixtureServer, RequestsOneAfterAnotherAreNeverConcurrent) {
    FixtureServer server(no_world());
    server.route("/one", {200, "1", "text/plain", {}});
    for (int i = 0; i < 5; ++i) {
        raw_get(server.base_url(), server.cert_file(), "/one");
    }
    // Each raw_get finishes before the next starts, so the peak of in-flight requests must be
    // exactly one.
    EXPECT_EQ(server.max_in_flight(), 1u);
}

TEST(FixtureServer, DelayOptionHoldsEveryResponse) {
    FixtureServer::Options options = no_world();
    options.delay = 300ms;
    FixtureServer server(options);
    server.route("/slow", {200, "late", "text/plain", {}});
    const auto start = std::chrono::steady_clock::now();
    const RawResponse response = raw_get(server.base_url(), server.cert_file(), "/slow");
    // Options::delay holds every route's answer; only the lower bound of 300 ms is checked.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
    EXPECT_EQ(response.body, "late");
}

TEST(FixtureServer, StopsPromptlyWithAnIdleKeepAliveConnectionOpen) {
    auto server = std::make_unique<FixtureServer>(no_world());
    server->route("/k", {200, "kept", "text/plain", {}});
    // The connection is opened by hand rather than through raw_get, so it can stay open after the
    // response.
    RawTlsConnection connection(port_of(server->base_url()), server->cert_file());
    ASSERT_TRUE(connection.connected()) << connection.error();
    ASSERT_TRUE(connection.send_get("/k", true));
    const RawResponse response = connection.read_response(false);
    EXPECT_EQ(response.body, "kept");
    // `closed` false means the server left the connection idle but open, the case a slow shutdown
    // would wait on.
    EXPECT_FALSE(response.closed);

    // The library's keep-alive time-out is 5 s; the server must not wait for it.
    const auto start = std::chrono::steady_clock::now();
    server.reset();
    // reset() runs the destructor; the four-second bound sits below the five-second keep-alive
    // time-out, so the check fails if the server waits the idle connection out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
    // The client must then see the server close the socket.
    EXPECT_TRUE(connection.wait_for_close());
}

TEST(FixtureServer, StopsWhileAResponseIsHeld) {
    auto server = std::make_unique<FixtureServer>(no_world());
    server->route("/held", {200, "x", "text/plain", {}});
    // The barrier wants two concurrent requests but only one is sent, so without a prompt stop the
    // response would be held for ten minutes.
    server->hold_until_concurrent(2, std::chrono::minutes(10));
    auto pending =
        std::async(std::launch::async, [url = server->base_url(), cert = server->cert_file()] {
            return raw_get(url, cert, "/held");
        });
    // Wait until the request is held inside the server.
    while (server->requests().empty()) {
        std::this_thread::yield();
    }
    const auto start = std::chrono::steady_clock::now();
    server.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
    // The body is not checked; get() only makes the test wait for the client thread, however its
    // request ended.
    pending.get();
}

// Port of the kept server, set in the death test's child before it exits so the exit handler can
// probe it.
int g_kept_server_port = 0;

// An exit handler registered before the kept server: by the time it runs, the server must have
// stopped, as it must before OpenSSL's clean-up, which is registered before it too.
void exit_if_the_kept_server_still_accepts() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(g_kept_server_port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A refused connection means the server had stopped and gives exit status 0; 3 means it still
    // accepted, and 4 that no socket could be made.
    const bool accepted =
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::_exit(fd < 0 ? 4 : accepted ? 3 : 0);
}

TEST(FixtureServerExit, AServerNeverDestroyedStopsBeforeTheEarlierExitHandlers) {
    // The threadsafe style runs the death test in a freshly started process, so the server's
    // threads start in the child and not across a fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // std::atexit handlers run in reverse order of registration, so the probe registered first
    // runs last of them; status 0 can only come from the probe finding the port closed, and 5
    // marks a failed setup.
    EXPECT_EXIT(
        {
            std::atexit(exit_if_the_kept_server_still_accepts);
            // Kept for the whole process, as a test program's shared server is.
            auto* kept = new FixtureServer(no_world());
            kept->route("/k", {200, "kept", "text/plain", {}});
            g_kept_server_port = port_of(kept->base_url());
            RawTlsConnection connection(g_kept_server_port, kept->cert_file());
            if (!connection.connected() || !connection.send_get("/k", true) ||
                connection.read_response(false).body != "kept") {
                ::_exit(5);
            }
            // The connection stays open into the exit, as a client's kept-alive one does.
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace velmora::testing
