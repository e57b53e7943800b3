#pragma once

#include "result.hpp"
#include "runtime/task.hpp"

#include <filesystem>
#include <functional>
#include <string>

namespace velmora::net {

// Checks the complete temporary file before it replaces the target; a failure discards it.
using DownloadCheck = std::function<Result<void>(const std::filesystem::path& temp_file)>;

// Fetches `url` whole, creates the target's missing parent directories, writes the body to a
// temporary file beside the target and renames it over the target. Any failure leaves an
// existing target untouched; a non-2xx status writes nothing. File-system failures read
// "<system message> (os error <errno>)".
Result<void> download_file(const std::string& url, const std::filesystem::path& target,
                           DownloadCheck check = {});

// Starts the transfer of `url` at once and returns a task that writes the file as download_file
// does once the body is there, yielding `target`. No worker is occupied during the transfer;
// aborting the handle cancels the transfer.
runtime::JoinHandle<Result<std::filesystem::path>>
spawn_download(std::string url, std::filesystem::path target, DownloadCheck check = {});

} // namespace velmora::net
