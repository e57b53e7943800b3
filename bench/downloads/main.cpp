// Downloads 100 files of 1 MiB from a fixture server that delays each response by 20 ms, through
// spawn_download in a JoinSet and with curl --parallel, each round in a fresh process, and prints
// both wall times, their ratio and the peak resident set sizes. Not a test.

#include "net/http/download.hpp"
#include "runtime/runtime.hpp"
#include "runtime/task.hpp"
#include "support/fixture_server.hpp"
#include "support/temp_dir.hpp"

#include <fmt/format.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int k_files = 100;
constexpr std::size_t k_file_size = 1024 * 1024;
constexpr int k_rounds = 9;

std::string path_of(int index) {
    return fmt::format("/bench/{}.bin", index);
}

// The fixture server listens with a small backlog; 100 connections at once would overflow it and
// wait for SYN retransmits (a second each), and without TCP_NODELAY its separate header and body
// writes meet the client's delayed ACK. Either would measure the kernel, not the clients.
// listen() again raises the backlog; accepted sockets inherit TCP_NODELAY from the listener.
void tune_listener(int port) {
    for (int fd = 0; fd < 4096; ++fd) {
        int listening = 0;
        socklen_t length = sizeof(listening);
        if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) != 0 || !listening) {
            continue;
        }
        sockaddr_in address{};
        socklen_t address_length = sizeof(address);
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &address_length) == 0 &&
            address.sin_family == AF_INET && ntohs(address.sin_port) == port) {
            ::listen(fd, SOMAXCONN);
            const int on = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
        }
    }
}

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
    const std::string base = server.base_url();
    tune_listener(std::stoi(base.substr(base.rfind(':') + 1)));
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

// One round of spawn_download in this (fresh) process: the client starts cold, as in a run of
// the installer.
int client_main(const std::string& base_url, const fs::path& directory) {
    velmora::runtime::Runtime runtime(velmora::runtime::default_worker_count());
    velmora::runtime::JoinSet<velmora::Result<fs::path>> set;
    for (int i = 0; i < k_files; ++i) {
        set.add(velmora::net::spawn_download(base_url + path_of(i),
                                             directory / fmt::format("{}.bin", i)));
    }
    while (auto next = set.join_next()) {
        if (!next->has_value() || !next->value().has_value()) {
            fmt::print(stderr, "download failed: {}\n",
                       next->has_value() ? next->value().error() : next->error().describe());
            return 1;
        }
    }
    return 0;
}

struct Run {
    double seconds = 0;
    long peak_rss_kib = 0;
};

// Runs a program to its end: wall time and its own peak RSS (posix_spawn and wait4).
Run run_program(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    const auto start = Clock::now();
    pid_t pid = 0;
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        fmt::print(stderr, "{} could not be started\n", args[0]);
        std::exit(1);
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    const double elapsed = seconds_since(start);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fmt::print(stderr, "{} failed with status {}\n", args[0], status);
        std::exit(1);
    }
    return {elapsed, usage.ru_maxrss};
}

std::vector<std::string> curl_args(const std::string& base_url, const std::string& cert,
                                   const fs::path& directory) {
    std::vector<std::string> args = {
        "curl",         "--parallel", "--parallel-max", "100", "--silent", "--no-progress-meter",
        "--show-error", "--fail",     "--cacert",       cert};
    for (int i = 0; i < k_files; ++i) {
        args.push_back("-o");
        args.push_back((directory / fmt::format("{}.bin", i)).string());
        args.push_back(base_url + path_of(i));
    }
    return args;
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

} // namespace

int main(int argc, char** argv) {
    // --client URL DIR: one round in this process; --serve: only the server (URL and
    // certificate on standard output, until standard input closes), for profiling by hand.
    if (argc == 4 && std::string_view(argv[1]) == "--client") {
        return client_main(argv[2], argv[3]);
    }
    if (argc == 2 && std::string_view(argv[1]) == "--serve") {
        serve(STDOUT_FILENO, STDIN_FILENO);
    }
    const std::string self = fs::canonical("/proc/self/exe").string();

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

    velmora::testing::TempDir temp("velmora-bench");
    std::vector<double> ours;
    std::vector<double> curl;
    long ours_peak = 0;
    long curl_peak = 0;
    // Alternating rounds, each a fresh process, so neither side profits from warm connections.
    for (int round = 0; round < k_rounds; ++round) {
        const fs::path mine = temp / fmt::format("ours-{}", round);
        const Run our_run = run_program({self, "--client", base_url, mine.string()});
        check(mine);
        fs::remove_all(mine);
        ours.push_back(our_run.seconds);
        ours_peak = std::max(ours_peak, our_run.peak_rss_kib);

        const fs::path theirs = temp / fmt::format("curl-{}", round);
        fs::create_directories(theirs);
        const Run curl_run = run_program(curl_args(base_url, cert, theirs));
        check(theirs);
        fs::remove_all(theirs);
        curl.push_back(curl_run.seconds);
        curl_peak = std::max(curl_peak, curl_run.peak_rss_kib);
    }

    fmt::print("{} files of {} KiB, 20 ms per response, {} worker threads, {} rounds each\n",
               k_files, k_file_size / 1024, velmora::runtime::default_worker_count(), k_rounds);
    fmt::print(
        "median wall time: spawn_download {:.3f} s, curl --parallel {:.3f} s, ratio {:.2f}\n",
        median(ours), median(curl), median(ours) / median(curl));
    fmt::print(
        "best wall time:   spawn_download {:.3f} s, curl --parallel {:.3f} s, ratio {:.2f}\n",
        *std::min_element(ours.begin(), ours.end()), *std::min_element(curl.begin(), curl.end()),
        *std::min_element(ours.begin(), ours.end()) / *std::min_element(curl.begin(), curl.end()));
    fmt::print("peak RSS:         spawn_download {} MiB, curl {} MiB\n", ours_peak / 1024,
               curl_peak / 1024);

    ::close(down[1]);
    int status = 0;
    ::waitpid(server, &status, 0);
    return 0;
}
