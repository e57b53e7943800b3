// The I/O thread's loop: a request is started as soon as it is submitted, whenever that happens.

#include "net/http/http_client.hpp"

#include "support/fixture_server.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace velmora::net {
namespace {

using namespace std::chrono_literals;
using velmora::testing::FixtureServer;

// How long the I/O thread sleeps when nothing wakes it. A request that waited for that instead
// of being started at once takes at least this long.
constexpr auto k_idle_poll = 1000ms;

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
    EXPECT_LT(slowest_of_all, k_idle_poll / 2)
        << "the slowest of " << chain_count * k_requests << " requests took "
        << slowest_of_all.count() << " ms";
}

INSTANTIATE_TEST_SUITE_P(HttpClientLoop, RequestChains, ::testing::Values(1, 16),
                         [](const auto& info) { return fmt::format("chains_{}", info.param); });

} // namespace
} // namespace velmora::net
