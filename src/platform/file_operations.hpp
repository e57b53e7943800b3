#pragma once

#include "result.hpp"

#include <filesystem>

namespace velmora::platform {

// Fails with a message naming the path when it holds a NUL byte, which the system would take
// as its end and so act on another path; succeeds otherwise.
Result<void> check_no_nul(const std::filesystem::path& path);

// Removes `path` and everything below it (a symbolic link itself, not its target); nothing
// there is success. Failure: the NUL refusal or the I/O error's description.
Result<void> remove_tree(const std::filesystem::path& path);

// Creates `path` with its missing parents; an existing directory is success. Failure: the NUL
// refusal or the I/O error's description.
Result<void> create_directories(const std::filesystem::path& path);

// Renames `from` to `to`, replacing a file there. Failure: the NUL refusal or the I/O error's
// description. On Windows a file another program has open without sharing its deletion cannot
// be replaced, and a directory moves only to a free name.
Result<void> rename_path(const std::filesystem::path& from, const std::filesystem::path& to);

} // namespace velmora::platform
