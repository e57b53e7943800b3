#pragma once

#include "result.hpp"

#include <filesystem>
#include <string_view>

namespace velmora::actions::client {

// Writes `content` to a new temporary file beside `target` and renames it over `target`, so a
// failed write leaves the earlier file whole. The new file keeps the earlier file's permissions,
// and a symbolic link is followed rather than replaced. Fails with the I/O error's text; the
// temporary file is removed again on failure.
Result<void> replace_file(const std::filesystem::path& target, std::string_view content);

} // namespace velmora::actions::client
