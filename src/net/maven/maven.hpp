#pragma once

#include "net/records/records.hpp"
#include "result.hpp"
#include "runtime/task.hpp"

#include <filesystem>
#include <string>
#include <string_view>

namespace velmora::net {

// <maven>/releases: the repository root that library entries name.
std::string maven_releases_url();

// The latest released version of net.velmoramc:<artifact>.
Result<MavenVersion> fetch_latest_maven_version(std::string_view artifact);

// The bytes of the latest released file of net.velmoramc:<artifact>.
Result<std::string> fetch_latest_maven_file(std::string_view artifact);

// Stores the latest released file of net.velmoramc:<artifact> at `target`.
Result<void> download_latest_maven_file(std::string_view artifact,
                                        const std::filesystem::path& target);

// The same as a task that occupies no worker while the transfer runs; yields `target`.
runtime::JoinHandle<Result<std::filesystem::path>>
spawn_download_latest_maven_file(std::string_view artifact, std::filesystem::path target);

} // namespace velmora::net
