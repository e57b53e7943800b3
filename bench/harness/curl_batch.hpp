#pragma once

#include "result.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace velmora::bench {

// Writes a curl config file that fetches every URL of `urls` into its own numbered file below
// `output_dir` (so a URL asked for twice is fetched twice, as the installer did).
Result<void> write_curl_config(const std::vector<std::string>& urls,
                               const std::filesystem::path& output_dir,
                               const std::filesystem::path& config_file);

// The arguments for `curl --parallel --parallel-max 100` over `config_file`, trusting
// `cert_file`; any non-2xx answer makes curl fail.
std::vector<std::string> curl_arguments(const std::filesystem::path& config_file,
                                        const std::string& cert_file);

} // namespace velmora::bench
