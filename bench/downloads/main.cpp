// Downloads 100 files of 1 MiB from a fixture server that delays each response by 20 ms, through
// spawn_download in a JoinSet and with curl --parallel, and prints both wall times, their ratio
// and the peak resident set sizes. Not a test.

#include "net/http/download.hpp"
#include "runtime/runtime.hpp"
#include "runtime/task.hpp"
#include "support/fixture_server.hpp"
#include "support/temp_dir.hpp"

#include <fmt/format.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int k_files = 100;
constexpr std::size_t k_file_size = 1024 * 1024;
constexpr int k_rounds = 5;

std::string path_of(int index) { return fmt::format("/bench/{}.bin", index); }

// The server runs in a child process, so this process's peak RSS is the client's alone.
[[noreturn]] void serve(int to_parent, int from_parent) {
    velmora::testing::FixtureServer server(velmora::testing::FixtureServer::Options{
        .with_world = false, .delay = std::chrono::milliseconds(20), .threads = 2 * k_files});
    std::mt19937_64 random(42);
    for (int i = 0; i < k_files; ++i) {
        std::string body(k_file_size, '\0');
        for (char& c : body) {
            c = static_cast<char>(random());
        }
        server.route(path_of(i), {200, std::move(body), "application/octet-stream", {}});
    }
    const std::string hello = server.base_url() + "\n" + server.cert_file() + "\n";
    if (::write(to_parent, hello.data(), hello.size()) != static_cast<ssize_t>(hello.size())) {
        std::_Exit(1);
    }
    char byte = 0;
    while (::read(from_parent, &byte, 1) > 0) {
    }
    std::_Exit(0);
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double run_ours(const std::string& base_url, const fs::path& directory) {
    const auto start = Clock::now();
    velmora::runtime::JoinSet<velmora::Result<fs::path>> set;
    for (int i = 0; i < k_files; ++i) {
        set.add(velmora::net::spawn_download(base_url + path_of(i),
                                             directory / fmt::format("{}.bin", i)));
    }
    while (auto next = set.join_next()) {
        if (!next->has_value() || !next->value().has_value()) {
            fmt::print(stderr, "download failed: {}\n",
                       next->has_value() ? next->value().error() : next->error().describe());
            std::exit(1);
        }
    }
    return seconds_since(start);
}

struct CurlRun {
    double seconds = 0;
    long peak_rss_kib = 0;
};

// posix_spawn and wait4 give curl's own peak RSS. A child's peak includes what it shared with
// this process before exec, so curl runs before this process grows.
CurlRun run_curl(const std::string& base_url, const std::string& cert, const fs::path& directory) {
    std::vector<std::string> args = {"curl", "--parallel", "--parallel-max", "100", "--silent", "--no-progress-meter",
                                     "--show-error", "--fail", "--cacert", cert};
    for (int i = 0; i < k_files; ++i) {
        args.push_back("-o");
        args.push_back((directory / fmt::format("{}.bin", i)).string());
        args.push_back(base_url + path_of(i));
    }
    std::vector<char*> argv;
    for (auto& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    const auto start = Clock::now();
    pid_t pid = 0;
    if (::posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0) {
        fmt::print(stderr, "curl could not be started\n");
        std::exit(1);
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    const double elapsed = seconds_since(start);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fmt::print(stderr, "curl failed with status {}\n", status);
        std::exit(1);
    }
    return {elapsed, usage.ru_maxrss};
}

void check(const fs::path& directory) {
    for (int i = 0; i < k_files; ++i) {
        if (fs::file_size(directory / fmt::format("{}.bin", i)) != k_file_size) {
            fmt::print(stderr, "wrong size: {}.bin\n", i);
            std::exit(1);
        }
    }
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

long peak_rss_kib() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

int main() {
    int up[2];
    int down[2];
    if (::pipe(up) != 0 || ::pipe(down) != 0) {
        return 1;
    }
    const pid_t server = ::fork();
    if (server == 0) {
        ::close(up[0]);
        ::close(down[1]);
        serve(up[1], down[0]);
    }
    ::close(up[1]);
    ::close(down[0]);
    std::string hello;
    char c = 0;
    while (std::count(hello.begin(), hello.end(), '\n') < 2 && ::read(up[0], &c, 1) == 1) {
        hello += c;
    }
    const std::size_t first_line = hello.find('\n');
    const std::string base_url = hello.substr(0, first_line);
    const std::string cert = hello.substr(first_line + 1, hello.size() - first_line - 2);
    ::setenv("SSL_CERT_FILE", cert.c_str(), 1);

    velmora::runtime::Runtime runtime(velmora::runtime::default_worker_count());
    velmora::testing::TempDir temp("velmora-bench");

    std::vector<double> curl;
    long curl_peak = 0;
    for (int round = 0; round < k_rounds; ++round) {
        const fs::path theirs = temp / fmt::format("curl-{}", round);
        fs::create_directories(theirs);
        const CurlRun run = run_curl(base_url, cert, theirs);
        curl.push_back(run.seconds);
        curl_peak = std::max(curl_peak, run.peak_rss_kib);
        check(theirs);
        fs::remove_all(theirs);
    }
    const long baseline = peak_rss_kib();
    std::vector<double> ours;
    for (int round = 0; round < k_rounds; ++round) {
        const fs::path mine = temp / fmt::format("ours-{}", round);
        ours.push_back(run_ours(base_url, mine));
        check(mine);
        fs::remove_all(mine);
    }

    fmt::print("{} files of {} KiB, 20 ms per response, {} worker threads, {} rounds each\n",
               k_files, k_file_size / 1024, runtime.worker_count(), k_rounds);
    fmt::print("first round: spawn_download {:.3f} s, curl --parallel {:.3f} s, ratio {:.2f}\n",
               ours.front(), curl.front(), ours.front() / curl.front());
    fmt::print("median:      spawn_download {:.3f} s, curl --parallel {:.3f} s, ratio {:.2f}\n",
               median(ours), median(curl), median(ours) / median(curl));
    fmt::print("peak RSS:    this process {} MiB (before downloading {} MiB), curl {} MiB\n",
               peak_rss_kib() / 1024, baseline / 1024, curl_peak / 1024);

    ::close(down[1]);
    int status = 0;
    ::waitpid(server, &status, 0);
    return 0;
}
