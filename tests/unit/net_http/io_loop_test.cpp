// The I/O thread's loop: a request is started as soon as it is submitted, whenever that happens,
// and the work per transfer does not grow with the number of transfers.

#include "net/http/http_client.hpp"

#include "support/fixture_server.hpp"
#include "support/run_process.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace velmora::net {
namespace {

using namespace std::chrono_literals;
using velmora::testing::FixtureServer;
using velmora::testing::ProcessResult;

// How long the I/O thread sleeps when nothing wakes it. A request that waited for that instead
// of being started at once takes at least this long.
constexpr auto k_idle_poll = 1000ms;

#if defined(__SANITIZE_THREAD__)
// Under ThreadSanitizer every TLS handshake is many times slower, so a loaded machine alone can
// take a poll period: that run checks the submissions from many threads for races, not time.
constexpr bool k_timed = false;
#else
constexpr bool k_timed = true;
#endif

// Chains of requests on threads of their own, each request submitted the moment the one before
// it has completed: the I/O thread has just finished a pass and is on its way to sleep. The
// answers are ready at once, so no request may take anywhere near a sleep of the loop. One chain
// alone leaves the loop nothing else to wake it; many race each other's submissions. Every
// request has a connection of its own, so connections are being set up all the time too.
class RequestChains : public ::testing::TestWithParam<int> {};

TEST_P(RequestChains, ARequestSubmittedAsTheLoopGoesToSleepIsStartedAtOnce) {
    FixtureServer server{FixtureServer::Options{
        .with_world = false, .delay = {}, .threads = 64, .requests_per_connection = 1}};
    server.route("/quick", {200, "ok", "text/plain"});
    const std::string url = server.base_url() + "/quick";
    const int chain_count = GetParam();
    constexpr int k_requests = 25;
    std::vector<std::chrono::milliseconds> slowest(static_cast<std::size_t>(chain_count));
    std::vector<int> failures(static_cast<std::size_t>(chain_count));
    {
        std::vector<std::jthread> chains;
        for (std::size_t chain = 0; chain < slowest.size(); ++chain) {
            chains.emplace_back([&, chain] {
                for (int i = 0; i < k_requests; ++i) {
                    const auto asked = std::chrono::steady_clock::now();
                    const auto response = HttpClient::instance().fetch(url).get();
                    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - asked);
                    failures[chain] += response && response->body == "ok" ? 0 : 1;
                    slowest[chain] = std::max(slowest[chain], took);
                }
            });
        }
    }
    EXPECT_EQ(std::count(failures.begin(), failures.end(), 0), chain_count);
    const auto slowest_of_all = *std::max_element(slowest.begin(), slowest.end());
    if (!k_timed) {
        return;
    }
    EXPECT_LT(slowest_of_all, k_idle_poll / 2)
        << "the slowest of " << chain_count * k_requests << " requests took "
        << slowest_of_all.count() << " ms";
}

INSTANTIATE_TEST_SUITE_P(HttpClientLoop, RequestChains, ::testing::Values(1, 16),
                         [](const auto& info) { return fmt::format("chains_{}", info.param); });

constexpr const char* k_load_url = "VELMORA_TEST_LOAD_URL";
constexpr const char* k_load_count = "VELMORA_TEST_LOAD_COUNT";
constexpr const char* k_load_cert = "VELMORA_TEST_LOAD_CERT";

// Not a test of its own: the process that the test below starts and measures. It submits every
// request at once, as an installation submits its library downloads, and waits for them all.
TEST(HttpClientLoad, DISABLED_FetchesOneUrlManyTimesAtOnce) {
    const char* url = std::getenv(k_load_url);
    const char* count = std::getenv(k_load_count);
    const char* cert = std::getenv(k_load_cert);
    ASSERT_TRUE(url != nullptr && count != nullptr && cert != nullptr);
    // This process made a certificate of its own; the server is the parent's.
    ::setenv("SSL_CERT_FILE", cert, 1);
    std::vector<runtime::Future<std::expected<HttpResponse, HttpError>>> fetches;
    for (int i = std::atoi(count); i > 0; --i) {
        fetches.push_back(HttpClient::instance().fetch(url));
    }
    for (auto& fetch : fetches) {
        const auto response = fetch.get();
        ASSERT_TRUE(response.has_value()) << response.error().describe();
        ASSERT_EQ(response->status, 200);
    }
}

// The processor time (user and system) of a process that fetches `url` `count` times at once.
std::chrono::microseconds processor_time_of_fetches(const FixtureServer& server,
                                                    const std::string& url, int count) {
    velmora::testing::ProcessSpec spec;
    spec.program = "/proc/self/exe";
    spec.args = {"--gtest_filter=HttpClientLoad.DISABLED_FetchesOneUrlManyTimesAtOnce",
                 "--gtest_also_run_disabled_tests"};
    // Under AddressSanitizer every allocation records a stack; without that the measure is the
    // client's own work.
    spec.env = {{k_load_url, url},
                {k_load_count, std::to_string(count)},
                {k_load_cert, server.cert_file()},
                {"ASAN_OPTIONS", "malloc_context_size=0:quarantine_size_mb=0:detect_leaks=0"}};
    const ProcessResult result = velmora::testing::run_process(spec);
    EXPECT_EQ(result.exit_code, 0) << describe(result);
    return result.cpu_time;
}

// Four times the transfers cost about four times the processor time (less, with the fixed cost
// of a process), never the many times more of work per transfer that grows with their number.
TEST(HttpClientLoad, ProcessorTimeGrowsInProportionToTheTransfers) {
    // Connections are kept for the whole run, so that the measure is the transfers, not the
    // TLS handshakes. An empty body goes out with the headers: a body written after them would
    // wait for the client's delayed acknowledgement, some 40 ms a response.
    FixtureServer server{FixtureServer::Options{
        .with_world = false, .delay = {}, .threads = 64, .requests_per_connection = 1'000'000}};
    server.route("/lib.jar", {200, "", "application/java-archive"});
    const std::string url = server.base_url() + "/lib.jar";
    constexpr int k_count = 3000;
    const auto few = processor_time_of_fetches(server, url, k_count);
    const auto many = processor_time_of_fetches(server, url, 4 * k_count);
    const double ratio = static_cast<double>(many.count()) / static_cast<double>(few.count());
    EXPECT_LT(ratio, 4.5) << fmt::format("{} transfers: {} ms, {} transfers: {} ms", k_count,
                                         few.count() / 1000, 4 * k_count, many.count() / 1000);
}

} // namespace
} // namespace velmora::net
