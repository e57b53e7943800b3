#pragma once

#include "platform/temp_file.hpp"
#include "result.hpp"
#include "runtime/task.hpp"

#include <filesystem>
#include <functional>
#include <string>

namespace velmora::net {

// Checks the complete temporary file before it replaces the target; a failure discards it.
using DownloadCheck = std::function<Result<void>(const std::filesystem::path& temp_file)>;

// Fetches `url`, writing the body as it arrives to a temporary file beside the target (missing
// parent directories created), runs `check` on it when given and renames it over the target.
// Any failure leaves an existing target untouched; a non-2xx status writes nothing.
// File-system failures read "<system message> (os error <errno>)".
Result<void> download_file(const std::string& url, const std::filesystem::path& target,
                           DownloadCheck check = {});

// As download_file, but the checked file is handed back unpublished: committing it replaces the
// target, dropping it removes it. For a file that must be published together with another.
Result<platform::TempFile> download_to_temporary(const std::string& url,
                                                 const std::filesystem::path& target,
                                                 DownloadCheck check = {});

// Starts the transfer of `url` at once and returns a task that checks and publishes the file as
// download_file does once the body is complete, yielding `target`. No worker is occupied during
// the transfer; aborting the handle cancels the transfer and removes the temporary file.
runtime::JoinHandle<Result<std::filesystem::path>>
spawn_download(std::string url, std::filesystem::path target, DownloadCheck check = {});

} // namespace velmora::net
