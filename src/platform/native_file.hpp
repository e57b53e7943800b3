#pragma once

// The system calls behind the temporary files, the renames and the archive reader, so that
// their logic stays one for every platform. Errors are errno values (0: success) where the C
// runtime sets one on every platform.

#include "result.hpp"

#include <cstdio>
#include <filesystem>
#include <string_view>

namespace velmora::platform::native {

// Creates a new file at `path` for writing, failing when anything is there (EEXIST); a started
// program does not inherit it. Sets `fd` to its descriptor.
int create_new_file(const std::filesystem::path& path, int& fd);

// Creates the directory `path` (EEXIST when anything is there).
int make_directory(const std::filesystem::path& path);

// Writes all of `bytes` to `fd`.
int write_all(int fd, std::string_view bytes);

// Closes `fd`; an interrupted close counts as done.
int close_file(int fd);

// Removes the file at `path`; failures are ignored.
void remove_file(const std::filesystem::path& path) noexcept;

// Renames `from` to `to`, replacing a file there. Failure: the I/O error's description.
Result<void> rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to);

// Opens `path` for binary reading; a started program does not inherit it.
int open_for_reading(const std::filesystem::path& path, std::FILE*& file);

// What an open file is, as far as the archive reader cares.
enum class FileKind { EmptyFile, Directory, Other };
FileKind kind_of(std::FILE* file);

} // namespace velmora::platform::native
