#pragma once

// Path forms for the Windows implementations only.

#include <filesystem>
#include <string>

namespace velmora::platform::windows {

// The form of `path` to hand to the system's file calls. An absolute path (with a drive, or a
// UNC path) of 248 characters or more, which the calls refuse unless the system's long-path
// setting is on, gets the extended-length prefix ("\\?\C:\...", "\\?\UNC\server\share\...")
// with its separators made "\" and its "." and ".." parts resolved, as the system would have
// done. A relative path (to the current directory, or its drive) whose absolute form is that
// long takes the prefix on its absolute form (GetFullPathNameW). Every other path (shorter,
// already prefixed) is returned as it is.
std::wstring extended_length(const std::filesystem::path& path);

// `path` without the extended-length prefix of a drive or UNC path: how a path the system gives
// back is shown and written.
std::filesystem::path without_extended_prefix(std::wstring path);

} // namespace velmora::platform::windows
