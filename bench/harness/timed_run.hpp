#pragma once

#include "result.hpp"
#include "support/run_process.hpp"

#include <chrono>
#include <filesystem>

namespace velmora::bench {

// One measured run of a program: its wall time and peak resident set size, and how it ended.
struct Measurement {
    std::chrono::steady_clock::time_point started;
    std::chrono::steady_clock::time_point ended;
    long peak_rss_kib = 0;
    testing::ProcessResult process;

    double wall_seconds() const { return std::chrono::duration<double>(ended - started).count(); }
};

// Runs `spec` under `/usr/bin/time -v` (the `time_program`), writing time's report to
// `report_file`, and returns the wall time measured around the child and the "Maximum resident
// set size" of the report. Fails when the program cannot be started, does not exit with status 0
// or the report has no RSS line; the message carries the child's output.
Result<Measurement> timed_run(const testing::ProcessSpec& spec, const std::string& time_program,
                              const std::filesystem::path& report_file);

} // namespace velmora::bench
