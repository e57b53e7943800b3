/*
 * Runs a program under a time program in verbose mode and returns the wall time taken around the
 * child together with the peak resident set size that the time program wrote to a report file.
 * timed_run rewrites the spec so that the time program is the process started, with "-v -o
 * <report>" followed by the original program and its arguments. peak_rss_of reads the report only
 * after the child has exited with status 0.
 */
#include "bench/harness/timed_run.hpp"

#include <chrono>
#include <fstream>
#include <string>

#include <fmt/format.h>

namespace velmora::bench {
namespace {

// The peak RSS in KiB from time's report, or -1 when the line is missing.
long peak_rss_of(const std::filesystem::path& report_file) {
    // Scans line by line, and the first line holding the key decides the result, even when its
    // number cannot be read.
    std::ifstream in(report_file);
    const std::string key = "Maximum resident set size (kbytes):";
    for (std::string line; std::getline(in, line);) {
        const auto at = line.find(key);
        if (at != std::string::npos) {
            try {
                // stol skips the spaces after the colon and stops at the first non-digit, so
                // "…(kbytes): 51234" yields 51234.
                return std::stol(line.substr(at + key.size()));
            } catch (const std::exception&) {
                return -1;
            }
        }
    }
    return -1;
}

} // namespace

Result<Measurement> timed_run(const testing::ProcessSpec& spec, const std::string& time_program,
                              const std::filesystem::path& report_file) {
    testing::ProcessSpec timed = spec;
    timed.program = time_program;
    timed.args = {"-v", "-o", report_file.string(), spec.program};
    timed.args.insert(timed.args.end(), spec.args.begin(), spec.args.end());

    // The clock starts before the time program is launched, so its own start-up and report writing
    // count in the wall time.
    const auto start = std::chrono::steady_clock::now();
    Measurement measurement;
    measurement.process = testing::run_process(timed);
    measurement.started = start;
    measurement.ended = std::chrono::steady_clock::now();

    const auto& process = measurement.process;
    if (!process.error.empty() || process.timed_out || process.exit_code != 0) {
        return fail(fmt::format("{} failed:\n{}", spec.program, testing::describe(process)));
    }
    measurement.peak_rss_kib = peak_rss_of(report_file);
    if (measurement.peak_rss_kib < 0) {
        return fail(fmt::format("{} left no peak RSS in {}", time_program, report_file.string()));
    }
    return measurement;
}

} // namespace velmora::bench
