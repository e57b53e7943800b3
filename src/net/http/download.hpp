#pragma once

#include "platform/temp_file.hpp"
#include "result.hpp"
#include "runtime/task.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace velmora::net {

// What a complete download must match before it replaces the target: the size and the SHA-1
// (hex, either case) that a document published for `url`; what was not published is not
// checked. A published size also bounds the transfer: it stops as soon as the announced length
// or the bytes received pass it. A failed check discards the download.
struct DownloadCheck {
    std::string url;
    std::optional<std::string> sha1;
    std::optional<std::uint64_t> size;
};

// Fetches `url`, writing the body as it arrives to a temporary file beside the target (missing
// parent directories created), checks it against `check` when given (the digest is taken as the
// body arrives) and renames it over the target.
// Any failure leaves an existing target untouched and removes the directories it made again,
// unless something else was put in them meanwhile; a non-2xx status writes nothing.
// File-system failures read "<system message> (os error <errno>)".
Result<void> download_file(const std::string& url, const std::filesystem::path& target,
                           const std::optional<DownloadCheck>& check = {});

// As download_file, but the checked file is handed back unpublished: committing it replaces the
// target, dropping it removes it (the directories made for it stay). For a file that must be
// published together with another.
Result<platform::TempFile> download_to_temporary(const std::string& url,
                                                 const std::filesystem::path& target,
                                                 const std::optional<DownloadCheck>& check = {});

// Starts the transfer of `url` at once and returns a task that checks and publishes the file as
// download_file does once the body is complete, yielding `target`. No worker is occupied during
// the transfer; aborting the handle cancels the transfer and removes the temporary file.
runtime::JoinHandle<Result<std::filesystem::path>>
spawn_download(std::string url, std::filesystem::path target,
               std::optional<DownloadCheck> check = {});

} // namespace velmora::net
