#pragma once

// Path forms for the Windows implementations only.

#include <filesystem>
#include <string>
#include <system_error>

namespace velmora::platform::windows {

// The form of `path` to hand to the system's file calls. An absolute path (with a drive, or a
// UNC path) of 248 characters or more, which the calls refuse unless the system's long-path
// setting is on, gets the extended-length prefix ("\\?\C:\...", "\\?\UNC\server\share\...")
// with its separators made "\" and its "." and ".." parts resolved, as the system would have
// done. A relative path (to the current directory, or its drive) whose absolute form is that
// long takes the prefix on its absolute form (GetFullPathNameW). Every other path (shorter,
// already prefixed) is returned as it is.
std::wstring extended_length(const std::filesystem::path& path);

// Sets `full` to the absolute form of `path` as the system's own file calls read it. A name with
// the extended-length prefix ("\\?\C:\...", "\\?\UNC\server\share\...") is one already and is
// taken as given; every other form (a drive path, a UNC path "\\server\share\...", a path
// relative to the current directory or to a drive's) goes through GetFullPathNameW, which joins
// it to the current directory where it is relative and resolves its "." and ".." parts, never
// above its drive or share. An empty path is an invalid argument.
std::error_code full_path(const std::filesystem::path& path, std::filesystem::path& full);

// Whether `path` names no more than a root, above which there is nothing to make or walk to:
// "C:\", "C:", "\", "\\server\share" (or less of it), "\\?\C:\", "\\?\UNC\server\share",
// "\\?\Volume{...}\", "\\.\device"; a trailing separator makes no difference. An empty path is
// one too.
bool is_root(const std::filesystem::path& path);

// `path` without the extended-length prefix of a drive or UNC path: how a path the system gives
// back is shown and written.
std::filesystem::path without_extended_prefix(std::wstring path);

} // namespace velmora::platform::windows
