#pragma once

#include "result.hpp"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::actions::server {

// The download address of a library: its repository `url` and its jar path joined by exactly one
// "/" (one is added when `url` does not end with it). Each segment of the jar path is
// percent-encoded; `url` is used as given.
std::string library_url(std::string_view url, std::string_view jar_path);

// Where the Zarn jar of `version` goes: <libraries_dir>/net/velmoramc/zarn/zarn-<version>.jar.
// Fails with "Invalid Zarn version: <version>" (control characters escaped) when the version is
// not a plain name (platform::is_plain_name).
Result<std::filesystem::path> zarn_jar_location(const std::filesystem::path& libraries_dir,
                                                std::string_view version);

// The pieces of the `args` text of `server run`: split at every space, nothing else separates,
// no quoting; empty pieces (leading, trailing or doubled spaces, an empty text) are kept.
std::vector<std::string> split_server_args(std::string_view args);

} // namespace velmora::actions::server
