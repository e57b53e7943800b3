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
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace velmora::net {
namespace {

using namespace std::chrono_literals;
using velmora::testing::FixtureServer;
using velmora::testing::ProcessResult;

// How long the test's own client lets its I/O thread sleep when nothing wakes it. A request that
// waited for that instead of being started at once takes most of it; a busy machine, under the
// sanitizers too, makes a request take a second at worst: far below the bound.
constexpr auto k_idle_sleep = 30s;
constexpr auto k_bound = 10s;

// The answer to `fetch` once it is there, or nothing when `bound` passed first (the transfer is
// cancelled then).
std::optional<std::expected<HttpResponse, HttpError>>
answer_within(runtime::Future<std::expected<HttpResponse, HttpError>> fetch,
              std::chrono::milliseconds bound) {
    auto answered = std::make_shared<std::promise<void>>();
    auto ready = answered->get_future();
    fetch.on_ready([answered] { answered->set_value(); });
    if (ready.wait_for(bound) != std::future_status::ready) {
        fetch.cancel();
        static_cast<void>(fetch.get());
        return std::nullopt;
    }
    return fetch.get();
}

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
    HttpClient client(k_idle_sleep);
    const int chain_count = GetParam();
    constexpr int k_requests = 25;
    std::vector<int> failures(static_cast<std::size_t>(chain_count));
    std::vector<int> late(static_cast<std::size_t>(chain_count));
    {
        std::vector<std::jthread> chains;
        for (std::size_t chain = 0; chain < failures.size(); ++chain) {
            chains.emplace_back([&, chain] {
                for (int i = 0; i < k_requests; ++i) {
                    const auto response = answer_within(client.fetch(url), k_bound);
                    if (!response) {
                        // One is enough; the rest of the chain would only wait as long.
                        late[chain] = 1;
                        return;
                    }
                    failures[chain] += *response && (*response)->body == "ok" ? 0 : 1;
                }
            });
        }
    }
    EXPECT_EQ(std::count(late.begin(), late.end(), 0), chain_count)
        << std::count(late.begin(), late.end(), 1) << " of " << chain_count
        << " chains had a request that was not answered within "
        << std::chrono::seconds(k_bound).count() << " s";
    EXPECT_EQ(std::count(failures.begin(), failures.end(), 0), chain_count);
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

// Eight times the transfers cost less than eight times the processor time: a cost in proportion
// to the transfers, with the fixed cost of a process on top, stays below the factor however fast
// the machine is. Work per transfer that grows with their number does not: handing libcurl every
// transfer at once makes the larger run cost some twelve times the smaller one.
TEST(HttpClientLoad, ProcessorTimeGrowsInProportionToTheTransfers) {
    // Connections are kept for the whole run, so that the measure is the transfers, not the
    // TLS handshakes. An empty body goes out with the headers: a body written after them would
    // wait for the client's delayed acknowledgement, some 40 ms a response.
    FixtureServer server{FixtureServer::Options{
        .with_world = false, .delay = {}, .threads = 64, .requests_per_connection = 1'000'000}};
    server.route("/lib.jar", {200, "", "application/java-archive"});
    const std::string url = server.base_url() + "/lib.jar";
    constexpr int k_count = 3000;
    constexpr int k_factor = 8;
    const auto few = processor_time_of_fetches(server, url, k_count);
    const auto many = processor_time_of_fetches(server, url, k_factor * k_count);
    const double ratio = static_cast<double>(many.count()) / static_cast<double>(few.count());
    EXPECT_LT(ratio, k_factor) << fmt::format("{} transfers: {} ms, {} transfers: {} ms", k_count,
                                              few.count() / 1000, k_factor * k_count,
                                              many.count() / 1000);
}

} // namespace
} // namespace velmora::net
