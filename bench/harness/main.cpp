// velmora-bench: measures the installer against curl over the same transfers. It serves the
// fixture world (with generated bulk files and a per-response delay) in-process on loopback,
// runs each benchmark's program as a child under /usr/bin/time -v, replays the URLs the
// server saw with `curl --parallel --parallel-max 100`, replays the installs' requests again in
// the order they depend on each other (their critical path), and prints one table.
#include "bench/harness/bench_world.hpp"
#include "bench/harness/curl_batch.hpp"
#include "bench/harness/listener_tuning.hpp"
#include "bench/harness/timed_run.hpp"
#include "net/http/http_client.hpp"
#include "support/fixture_server.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>

namespace fs = std::filesystem;

namespace velmora::bench {
namespace {

// Each of the 100 files is written to its own name, and its size is checked against
// k_download_size.
constexpr std::size_t k_download_count = 100;
constexpr std::size_t k_download_size = k_mib;
// Passed to add_server_world, which spreads the library sizes geometrically from 50 KiB to 3 MiB.
constexpr std::size_t k_server_library_count = 40;
constexpr std::size_t k_server_jar_size = 40 * k_mib;

struct Options {
    // At least 1 after parsing. Each benchmark runs this many times, and the table shows the
    // medians.
    int runs = 5;
    int delay_ms = 20;
    fs::path work_parent = fs::temp_directory_path();
    fs::path work; // made below work_parent for this run, removed at the end
    // Benchmark keys to run; empty means all of them.
    std::vector<std::string> only;
    // The three program paths come from compile-time definitions and can be overridden on the
    // command line.
    std::string installer = VELMORA_INSTALLER_BIN;
    std::string downloads = VELMORA_BENCH_DOWNLOADS_BIN;
    std::string replay = VELMORA_BENCH_REPLAY_BIN;
    bool timeline = false; // print each install's requests with their times and dependencies
    std::string curl = "curl";
    // Passed to timed_run, which runs each child under this program to get its time and peak RSS.
    std::string time = "/usr/bin/time";
};

// One benchmark: how to run the installer side in a fresh directory, how to check what it left
// there, and, when the URLs are not known beforehand, that they come from the request log.
struct Benchmark {
    std::string key;
    std::string title;
    std::function<Result<testing::ProcessSpec>(const fs::path& run_dir)> installer_run;
    std::function<Result<void>(const fs::path& run_dir)> check;
    std::optional<std::vector<std::string>> urls; // nullopt: take them from the request log
    bool critical_path = false; // replay the requests in their dependency order too
};

// One table line. A non-empty failure marks the benchmark as failed; requests and bytes come from
// the last curl run.
struct Row {
    std::string title;
    std::vector<double> installer_seconds;
    std::vector<double> curl_seconds;
    std::vector<double> replay_seconds;
    long peak_rss_kib = 0;
    std::size_t requests = 0;
    std::uintmax_t bytes = 0;
    std::string failure;
};

// Averages the two middle values when the count is even: {4,1,3,2} sorts to 1,2,3,4 and gives 2.5.
// Callers must not pass an empty vector; seconds_text and the ratio in print_table check for that
// first.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Removes whatever is at `dir` and creates it again empty, so no run sees files from an earlier
// one.
Result<void> fresh_dir(const fs::path& dir) {
    std::error_code error;
    fs::remove_all(dir, error);
    if (error) {
        return fail(fmt::format("cannot remove {}: {}", dir.string(), error.message()));
    }
    fs::create_directories(dir, error);
    if (error) {
        return fail(fmt::format("cannot create {}: {}", dir.string(), error.message()));
    }
    return {};
}

// Files and bytes below `dir`.
std::pair<std::size_t, std::uintmax_t> tally(const fs::path& dir) {
    // An error while walking ends the walk, and the counts so far are returned.
    std::size_t files = 0;
    std::uintmax_t bytes = 0;
    std::error_code error;
    for (fs::recursive_directory_iterator it(dir, error), end; !error && it != end;
         it.increment(error)) {
        if (it->is_regular_file(error)) {
            ++files;
            bytes += it->file_size(error);
        }
    }
    return {files, bytes};
}

// Without `size`, only checks that the file exists and its size can be read.
Result<void> expect_file(const fs::path& file, std::optional<std::uintmax_t> size = std::nullopt) {
    std::error_code error;
    const auto actual = fs::file_size(file, error);
    if (error) {
        return fail(fmt::format("{} was not written: {}", file.string(), error.message()));
    }
    if (size && actual != *size) {
        return fail(fmt::format("{} has {} bytes, expected {}", file.string(), actual, *size));
    }
    return {};
}

// A child run with a generous time-out; the installer's own logging stays off.
testing::ProcessSpec child(std::string program, std::vector<std::string> args,
                           std::vector<std::pair<std::string, std::string>> env) {
    return {.program = std::move(program),
            .args = std::move(args),
            .env = std::move(env),
            .unset_env = {"VELMORA_LOG"},
            .timeout = std::chrono::minutes(5)};
}

// Every GET in log order, duplicates included, so curl repeats the installer's exact request list.
std::vector<std::string> logged_urls(const testing::FixtureServer& server) {
    std::vector<std::string> urls;
    for (const auto& request : server.requests()) {
        if (request.method == "GET") {
            urls.push_back(server.base_url() + request.path);
        }
    }
    return urls;
}

// One request of a replay plan: its URL, the earlier request whose answer it waited for, and
// when the server read it and finished its answer.
struct PlannedRequest {
    std::string url;
    long after = -1; // index into the plan; -1 when it waited for no answer
    std::chrono::steady_clock::time_point received;
    std::chrono::steady_clock::time_point answered;
};

// The requests of one run in arrival order; never empty.
using Plan = std::vector<PlannedRequest>;

// The installer's requests in arrival order, each after the last answer that was complete when
// it arrived: a request sent only once an answer was in waited for that answer, requests sent
// while the same answers were outstanding ran side by side.
Result<Plan> critical_path_plan(const testing::FixtureServer& server) {
    // Only GETs are planned. A GET whose answer never finished makes the whole plan fail, because
    // its end time is needed below.
    std::vector<testing::RecordedRequest> requests;
    for (auto& request : server.requests()) {
        if (request.method != "GET") {
            continue;
        }
        if (!request.answered) {
            return fail(fmt::format("{} was never answered", request.path));
        }
        requests.push_back(std::move(request));
    }
    // stable_sort keeps the log order of requests that arrived at the same instant.
    std::stable_sort(requests.begin(), requests.end(),
                     [](const auto& a, const auto& b) { return a.received < b.received; });
    if (requests.empty()) {
        return fail("the installer made no request");
    }
    Plan plan;
    // Each request waits for the answer that finished latest among those already complete when it
    // arrived. Example: A and B arrive at 0 ms and are answered at 30 and 35 ms, and C arrives at
    // 40 ms. A qualifies first, then B replaces it as later, so C waits for B. A request arriving
    // at 10 ms finds no finished answer and gets -1. This costs O(n²) comparisons.
    for (std::size_t i = 0; i < requests.size(); ++i) {
        PlannedRequest planned{server.base_url() + requests[i].path, -1, requests[i].received,
                               *requests[i].answered};
        for (std::size_t j = 0; j < i; ++j) {
            if (plan[j].answered <= planned.received &&
                (planned.after < 0 ||
                 plan[j].answered > plan[static_cast<std::size_t>(planned.after)].answered)) {
                planned.after = static_cast<long>(j);
            }
        }
        plan.push_back(std::move(planned));
    }
    return plan;
}

Result<void> write_plan(const Plan& plan, const fs::path& file) {
    std::ofstream out(file, std::ios::trunc);
    for (const auto& request : plan) {
        out << request.after << ' ' << request.url << '\n';
    }
    out.close();
    if (!out) {
        return fail(fmt::format("cannot write the replay plan {}", file.string()));
    }
    return {};
}

// The requests with their times, and how long the program ran before the first and after the
// last answer.
void print_timeline(const std::string& title, const Plan& plan, const Measurement& run) {
    const auto ms = [](std::chrono::steady_clock::duration span) {
        return std::chrono::duration<double, std::milli>(span).count();
    };
    // Times are shown relative to the first arrival. Because the plan is sorted by arrival and
    // never empty, front() is that earliest request.
    const auto first_received = plan.front().received;
    auto last_answered = first_received;
    fmt::print(stderr, "  requests of {} (ms from the first):\n", title);
    for (std::size_t i = 0; i < plan.size(); ++i) {
        const auto& request = plan[i];
        last_answered = std::max(last_answered, request.answered);
        fmt::print(stderr, "  {:3} {:8.1f} {:8.1f}  after {:3}  {}\n", i,
                   ms(request.received - first_received), ms(request.answered - first_received),
                   request.after, request.url.substr(request.url.find('/', sizeof "https://")));
    }
    fmt::print(stderr,
               "  started {:.1f} ms before the first request, ended {:.1f} ms after the "
               "last answer\n",
               ms(first_received - run.started), ms(run.ended - last_answered));
}

// Replays the plan of the run that just ended; its time goes into `row`.
Result<void> replay_critical_path(const Options& options, testing::FixtureServer& server,
                                  const Benchmark& benchmark, const Measurement& installer,
                                  const fs::path& base, Row& row) {
    // Reads the log of the installer run that just ended. The caller must do this before anything
    // else sends requests to the server.
    const auto plan = VELMORA_TRY(critical_path_plan(server));
    if (options.timeline) {
        print_timeline(benchmark.title, plan, installer);
    }
    // The log is cleared so that, after the replay, it holds only the replay's own requests, which
    // the second timeline prints.
    server.clear_requests();
    const fs::path plan_file = base / "replay.plan";
    const fs::path replay_dir = base / "replay";
    VELMORA_TRY(write_plan(plan, plan_file));
    VELMORA_TRY(fresh_dir(replay_dir));
    // The replay gets the plan, an output directory, the certificate to trust and the client's
    // per-host connection cap as its arguments.
    const auto replay = child(options.replay,
                              {plan_file.string(), replay_dir.string(), server.cert_file(),
                               std::to_string(net::k_max_host_connections)},
                              {});
    const auto measured = VELMORA_TRY(timed_run(replay, options.time, base / "replay-time.txt"));
    // One file per planned request is expected; any other count fails the benchmark.
    if (const auto [files, bytes] = tally(replay_dir); files != plan.size()) {
        return fail(fmt::format("the replay wrote {} files for {} requests", files, plan.size()));
    }
    row.replay_seconds.push_back(measured.wall_seconds());
    if (options.timeline) {
        print_timeline("its replay", VELMORA_TRY(critical_path_plan(server)), measured);
    }
    fmt::print(stderr, "  critical path {:.3f} s\n", measured.wall_seconds());
    fs::remove_all(replay_dir);
    return {};
}

Result<void> run_benchmark(const Options& options, testing::FixtureServer& server,
                           Benchmark& benchmark, Row& row) {
    // All of one benchmark's files live below work/<key>, created empty here.
    const fs::path base = options.work / benchmark.key;
    VELMORA_TRY(fresh_dir(base));
    const fs::path run_dir = base / "installer";
    const fs::path curl_dir = base / "curl";
    const fs::path config = base / "curl.config";
    const fs::path report = base / "time.txt";

    for (int run = 0; run < options.runs; ++run) {
        // A fresh directory and an empty log for each run, so the checks and the logged URLs
        // reflect this run alone.
        VELMORA_TRY(fresh_dir(run_dir));
        server.clear_requests();
        const auto spec = VELMORA_TRY(benchmark.installer_run(run_dir));
        const auto measured = VELMORA_TRY(timed_run(spec, options.time, report));
        VELMORA_TRY(benchmark.check(run_dir));
        row.installer_seconds.push_back(measured.wall_seconds());
        row.peak_rss_kib = std::max(row.peak_rss_kib, measured.peak_rss_kib);
        // URLs are taken from the first run's log only; later runs reuse that list.
        if (!benchmark.urls) {
            benchmark.urls = logged_urls(server);
        }
        if (benchmark.urls->empty()) {
            return fail("the installer made no request");
        }
        fs::remove_all(run_dir);
        // The replay runs before curl, because it reads the installer's requests from the log and
        // curl's requests would be added to it.
        if (benchmark.critical_path) {
            VELMORA_TRY(replay_critical_path(options, server, benchmark, measured, base, row));
        }

        VELMORA_TRY(fresh_dir(curl_dir));
        VELMORA_TRY(write_curl_config(*benchmark.urls, curl_dir, config));
        const auto curl = child(options.curl, curl_arguments(config, server.cert_file()), {});
        const auto curl_measured = VELMORA_TRY(timed_run(curl, options.time, report));
        // curl writes one numbered file per URL, so the file count must equal the URL count,
        // duplicates included.
        const auto [files, bytes] = tally(curl_dir);
        if (files != benchmark.urls->size()) {
            return fail(
                fmt::format("curl wrote {} files for {} URLs", files, benchmark.urls->size()));
        }
        row.curl_seconds.push_back(curl_measured.wall_seconds());
        fmt::print(stderr, "  run {}: installer {:.3f} s, {:.1f} MiB; curl {:.3f} s, {:.1f} MiB\n",
                   run + 1, measured.wall_seconds(), measured.peak_rss_kib / 1024.0,
                   curl_measured.wall_seconds(), curl_measured.peak_rss_kib / 1024.0);
        // Overwritten on every run, so the row keeps the counts of the last curl run.
        row.requests = files;
        row.bytes = bytes;
        fs::remove_all(curl_dir);
    }
    return {};
}

std::vector<Benchmark> make_benchmarks(const Options& options, testing::FixtureServer& server,
                                       const ServerWorld& world,
                                       const std::vector<std::string>& download_urls) {
    // The lambda captures the server's environment by value and `options` by reference, so
    // `options` must outlive the returned benchmarks.
    const auto env = server.env();
    const auto installer = [&options, env](std::vector<std::string> args) {
        return child(options.installer, std::move(args), env);
    };
    const fs::path url_list = options.work / "download-urls.txt";
    std::vector<Benchmark> benchmarks;

    // The fields are positional: key, title, how to run the installer, how to check, the URLs and
    // the critical-path flag. This benchmark knows its URLs in advance and has no replay.
    benchmarks.push_back(
        {"downloads", fmt::format("downloads ({} x 1 MiB)", k_download_count),
         [&options, env, url_list,
          download_urls](const fs::path& run_dir) -> Result<testing::ProcessSpec> {
             // The list is rewritten for every run. The downloads program gets the list and the
             // run directory as its two arguments.
             std::ofstream out(url_list, std::ios::trunc);
             for (const auto& url : download_urls) {
                 out << url << '\n';
             }
             out.close();
             if (!out) {
                 return fail(fmt::format("cannot write {}", url_list.string()));
             }
             return child(options.downloads, {url_list.string(), run_dir.string()}, env);
         },
         [download_urls](const fs::path& run_dir) -> Result<void> {
             for (const auto& url : download_urls) {
                 // Each file is expected under the last path segment of its URL, at exactly 1 MiB.
                 VELMORA_TRY(
                     expect_file(run_dir / url.substr(url.find_last_of('/') + 1), k_download_size));
             }
             return {};
         },
         download_urls});

    benchmarks.push_back(
        {"server",
         fmt::format("server install ({} libraries of 50 KiB-3 MiB, {} MiB server.jar)",
                     world.library_count, world.server_jar_bytes / k_mib),
         [installer, world](const fs::path& run_dir) -> Result<testing::ProcessSpec> {
             return installer({"server", "-m", world.game_version, "--loader-version",
                               world.loader_version, "--dir", run_dir.string()});
         },
         [world](const fs::path& run_dir) -> Result<void> {
             VELMORA_TRY(expect_file(run_dir / "server.jar", world.server_jar_bytes));
             return expect_file(run_dir / "fabric-server-launch.jar");
         },
         std::nullopt, true});

    benchmarks.push_back(
        {"prism", "instance generation (prism zip)",
         [installer, world](const fs::path& run_dir) -> Result<testing::ProcessSpec> {
             return installer({"prism", "-m", world.game_version, "--dir", run_dir.string()});
         },
         [](const fs::path& run_dir) -> Result<void> {
             std::error_code error;
             // The first .zip found passes, with any size. An error opening the directory leaves
             // the loop empty and ends in the failure below.
             for (const auto& entry : fs::directory_iterator(run_dir, error)) {
                 if (entry.path().extension() == ".zip") {
                     return expect_file(entry.path());
                 }
             }
             return fail(fmt::format("no instance zip in {}", run_dir.string()));
         },
         std::nullopt, true});

    benchmarks.push_back(
        {"client", "client installation",
         [installer, world](const fs::path& run_dir) -> Result<testing::ProcessSpec> {
             // The run directory has just been recreated empty, so this file is written before the
             // installer starts.
             std::ofstream profiles(run_dir / "launcher_profiles.json");
             profiles << R"({"profiles":{},"settings":{},"version":3})" << '\n';
             profiles.close();
             if (!profiles) {
                 return fail("cannot write launcher_profiles.json");
             }
             return installer({"client", "-m", world.game_version, "--dir", run_dir.string()});
         },
         [](const fs::path& run_dir) -> Result<void> {
             // Passes when at least one regular file exists below versions/.
             const auto [files, bytes] = tally(run_dir / "versions");
             if (files == 0) {
                 return fail(
                     fmt::format("nothing written under {}", (run_dir / "versions").string()));
             }
             return {};
         },
         std::nullopt, true});
    return benchmarks;
}

std::string seconds_text(const std::vector<double>& values) {
    return values.empty() ? "-" : fmt::format("{:.3f} s", median(values));
}

std::string size_text(std::uintmax_t bytes) {
    // Switches to MiB at 1 MiB: 1572864 bytes gives "1.5 MiB", and 512000 gives "500.0 KiB".
    return bytes >= k_mib ? fmt::format("{:.1f} MiB", double(bytes) / k_mib)
                          : fmt::format("{:.1f} KiB", double(bytes) / k_kib);
}

void print_table(const Options& options, const std::vector<Row>& rows) {
    fmt::print("\nFixture server on loopback, {} ms per response; median of {} run(s).\n\n",
               options.delay_ms, options.runs);
    fmt::print("| benchmark | installer wall time | curl --parallel --parallel-max 100 wall time "
               "| ratio | critical-path replay wall time | ratio to critical path "
               "| installer peak RSS |\n");
    fmt::print("|---|---:|---:|---:|---:|---:|---:|\n");
    for (const auto& row : rows) {
        // Installer median divided by the other median, so a value above 1 means the installer was
        // slower. A failed row shows "failed", and a column with no times shows "-".
        const auto ratio = [&row](const std::vector<double>& to) -> std::string {
            if (!row.failure.empty() || row.installer_seconds.empty()) {
                return "failed";
            }
            return to.empty() ? "-"
                              : fmt::format("{:.2f}", median(row.installer_seconds) / median(to));
        };
        fmt::print(
            "| {} | {} | {} | {} | {} | {} | {} |\n", row.title,
            seconds_text(row.installer_seconds), seconds_text(row.curl_seconds),
            ratio(row.curl_seconds), seconds_text(row.replay_seconds), ratio(row.replay_seconds),
            row.peak_rss_kib > 0 ? fmt::format("{:.1f} MiB", row.peak_rss_kib / 1024.0) : "-");
    }
    fmt::print("\n");
    for (const auto& row : rows) {
        if (row.failure.empty()) {
            fmt::print("{}: {} requests, {}\n", row.title, row.requests, size_text(row.bytes));
        } else {
            fmt::print("{}: FAILED: {}\n", row.title, row.failure);
        }
    }
}

int usage(const char* program) {
    fmt::print(stderr,
               "usage: {} [--runs N] [--delay-ms N] [--work DIR] [--only downloads|server|prism|"
               "client]... [--installer PATH] [--downloads PATH] [--replay PATH] [--curl PATH] "
               "[--time PATH] [--timeline]\n",
               program);
    return 2;
}

std::optional<Options> parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // --timeline is the only flag without a value. Every other flag consumes the next
        // argument, and if it has none the whole parse fails.
        if (arg == "--timeline") {
            options.timeline = true;
            continue;
        }
        if (i + 1 >= argc) {
            return std::nullopt;
        }
        const std::string value = argv[++i];
        // stoi throws on text that is not a number; that, like an unknown flag, leads to the usage
        // message.
        try {
            if (arg == "--runs") {
                options.runs = std::max(1, std::stoi(value));
            } else if (arg == "--delay-ms") {
                options.delay_ms = std::max(0, std::stoi(value));
            } else if (arg == "--work") {
                options.work_parent = fs::absolute(value);
            } else if (arg == "--only") {
                options.only.push_back(value);
            } else if (arg == "--installer") {
                options.installer = value;
            } else if (arg == "--downloads") {
                options.downloads = value;
            } else if (arg == "--replay") {
                options.replay = value;
            } else if (arg == "--curl") {
                options.curl = value;
            } else if (arg == "--time") {
                options.time = value;
            } else {
                return std::nullopt;
            }
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    return options;
}

// A new directory "velmora-bench-XXXXXX" below `parent`.
Result<fs::path> make_work_dir(const fs::path& parent) {
    std::error_code error;
    fs::create_directories(parent, error);
    // mkdtemp replaces the XXXXXX in the buffer in place, which is why the returned path is read
    // back from `pattern`.
    std::string pattern = (parent / "velmora-bench-XXXXXX").string();
    if (error || ::mkdtemp(pattern.data()) == nullptr) {
        return fail(fmt::format("cannot make a work directory below {}", parent.string()));
    }
    return fs::path(pattern);
}

int run(Options options) {
    const auto work = make_work_dir(options.work_parent);
    if (!work) {
        fmt::print(stderr, "velmora-bench: {}\n", work.error());
        return 1;
    }
    options.work = *work;
    testing::FixtureServer server(
        {.with_world = true,
         .delay = std::chrono::milliseconds(options.delay_ms),
         .threads = 256,
         // As a web server in front of a repository keeps its connections for many requests.
         .requests_per_connection = 1000});
    const auto port = std::stoi(server.base_url().substr(server.base_url().rfind(':') + 1));
    // Tuning has to happen before any benchmark connects, since only later connections get the
    // larger backlog and TCP_NODELAY.
    if (auto tuned = tune_listener(port); !tuned) {
        fmt::print(stderr, "velmora-bench: {}\n", tuned.error());
        return 1;
    }
    const auto download_urls = add_download_files(server, k_download_count, k_download_size);
    const auto world = add_server_world(server, k_server_library_count, k_server_jar_size);
    if (!world) {
        fmt::print(stderr, "velmora-bench: {}\n", world.error());
        return 1;
    }

    auto benchmarks = make_benchmarks(options, server, *world, download_urls);
    std::vector<Row> rows;
    bool failed = false;
    for (auto& benchmark : benchmarks) {
        if (!options.only.empty() && std::find(options.only.begin(), options.only.end(),
                                               benchmark.key) == options.only.end()) {
            continue;
        }
        fmt::print(stderr, "running {} ...\n", benchmark.key);
        Row row{benchmark.title};
        // A failing benchmark is recorded in its row and the remaining benchmarks still run, but
        // the exit status becomes 1.
        if (auto done = run_benchmark(options, server, benchmark, row); !done) {
            row.failure = done.error();
            failed = true;
        }
        rows.push_back(std::move(row));
    }
    print_table(options, rows);
    std::error_code ignored;
    // The work directory is removed whether or not a benchmark failed; errors from removing it are
    // ignored.
    fs::remove_all(options.work, ignored);
    return failed ? 1 : 0;
}

} // namespace
} // namespace velmora::bench

int main(int argc, char** argv) {
    const auto options = velmora::bench::parse(argc, argv);
    if (!options) {
        // Returns exit status 2 after printing the usage text.
        return velmora::bench::usage(argv[0]);
    }
    try {
        return velmora::bench::run(*options);
    } catch (const std::exception& error) {
        fmt::print(stderr, "velmora-bench: {}\n", error.what());
        return 1;
    }
}
