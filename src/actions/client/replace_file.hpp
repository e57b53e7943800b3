#pragma once

#include "result.hpp"

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace velmora::actions::client {

// The text of a file-system failure: the system's message and its number,
// "{message} (os error {number})".
std::string io_error_text(const std::error_code& error);

// Writes `content` to a new temporary file beside `target` and renames it over `target`, so a
// failed write leaves the earlier file whole. The new file keeps the earlier file's permissions.
// A symbolic link is followed. Fails with the I/O error's text; the temporary file is removed
// again on failure.
Result<void> replace_file(const std::filesystem::path& target, std::string_view content);

} // namespace velmora::actions::client
