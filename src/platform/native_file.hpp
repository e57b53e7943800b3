#pragma once

// The system calls behind the temporary files, the renames and the archive reader, so that
// their logic stays one for every platform. Errors are errno values (0: success) where the C
// runtime sets one on every platform.

#include "result.hpp"

#include <cstdio>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

namespace velmora::platform::native {

// Creates a new file at `path` for writing, failing when anything is there (EEXIST); a started
// program does not inherit it. Sets `fd` to its descriptor. On POSIX a run that may give files
// away (root) gives what it makes in another user's directory, here and in make_directory() and
// create_directories(), that directory's owner and group.
int create_new_file(const std::filesystem::path& path, int& fd);

// Creates the directory `path` (EEXIST when anything is there), owned as create_new_file() says.
int make_directory(const std::filesystem::path& path);

// Writes all of `bytes` to `fd`.
int write_all(int fd, std::string_view bytes);

// Writes what the system holds of `fd` to the disk (fsync, FlushFileBuffers).
int flush_file(int fd);

// Closes `fd`; an interrupted close counts as done.
int close_file(int fd);

// Whether the existing file at `path` could be replaced by a new file made beside it that takes
// its owner, group and permissions (take_owner_and_mode()), asked without changing anything: 0,
// or the errno value the replacement would meet first. That is the one an open for writing would
// meet (EACCES for a file the user may not write, a read-only one on Windows; on POSIX also
// EROFS, or EPERM for an immutable file); on POSIX then the one of making a file in its
// directory (EACCES), EPERM for a file or directory whose inode flags (append-only, immutable)
// forbid the rename, and EPERM for another user's file that this process may not give back to
// its owner. ENOENT when nothing is there.
int check_replaceable(const std::filesystem::path& path);

// Gives the open file `fd` the owner, group and permissions of the file at `from` (links
// followed) where they differ. The owner must be kept; a group that only root could give (the
// user is no member) stays the new file's. Nothing to do on Windows, whose files have neither
// (a read-only one fails check_replaceable()). 0 (also when nothing is at `from`) or an errno
// value.
int take_owner_and_mode(int fd, const std::filesystem::path& from);

// Removes the file at `path`; failures are ignored.
void remove_file(const std::filesystem::path& path) noexcept;

// Renames `from` to `to`, replacing a file there. Failure: the I/O error's description. On
// Windows a rename that another program's open handle refuses is tried again for about two
// seconds; a directory in a file's place is refused at once.
Result<void> rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to);

// Renames `from` over the file `to` as rename_replacing() does, keeping what the replaced file
// has beyond its content. POSIX: nothing more (take_owner_and_mode() gave `from` the owner and
// mode). Windows: ReplaceFileW, which keeps its attributes, creation time, security descriptor
// and alternate streams; the replaced file waits at `parked` meanwhile (a name no sweep removes:
// a kill between ReplaceFileW's two renames leaves it there) and goes once the replacement is
// done. A replacement that fails half-way puts it back, retried as a rename is; if that fails
// too, the failure names `parked`. A refusal that lasts a moment (another program holding either
// file) is retried as rename_replacing() retries one. Nothing at `to`: a plain rename.
Result<void> rename_keeping_existing(const std::filesystem::path& from,
                                     const std::filesystem::path& to,
                                     const std::filesystem::path& parked);

// Renames the file `from` to `to` where nothing is at `to` (EEXIST otherwise, nothing changed):
// no error, or an errno value (POSIX) or the system's error code (Windows; EEXIST as on POSIX).
// On Windows a refusal that lasts a moment is retried as rename_replacing() retries one.
std::error_code rename_without_replacing(const std::filesystem::path& from,
                                         const std::filesystem::path& to);

// Opens `path` for binary reading; a started program does not inherit it. Only a regular file or
// a directory (links followed) is opened, and never in a way that waits: anything else (a FIFO,
// a device) is refused with EINVAL.
int open_for_reading(const std::filesystem::path& path, std::FILE*& file);

// What an open file is, as far as the archive reader cares.
enum class FileKind { EmptyFile, Directory, Other };
FileKind kind_of(std::FILE* file);

// Whether the system reads file names by Windows' rules (device names, reserved characters).
bool windows_file_names();

// What is at a path, its last component never followed.
enum class EntryKind {
    Missing,
    // A directory itself, to be entered.
    Directory,
    // A link to a file or a directory, to be removed as itself and never entered: on POSIX a
    // symbolic link; on Windows a reparse point that stands for another name (a symbolic link,
    // a junction) or whose kind the system does not tell.
    Link,
    // A file, a device, anything else.
    Other,
};

// Sets `kind` to what is at `path`. A missing path (or parent) is no failure.
std::error_code entry_kind(const std::filesystem::path& path, EntryKind& kind);

// Sets `kind` to what `path` leads to with links followed: Missing (nothing there, or a link to
// nothing), Directory, or Other; `regular` tells whether Other is a plain file.
std::error_code followed_kind(const std::filesystem::path& path, EntryKind& kind, bool& regular);

// Sets `names` to the names in the directory `path`, without "." and "..". A link to a
// directory is listed as that directory: whether to enter one is the caller's choice.
std::error_code list_directory(const std::filesystem::path& path,
                               std::vector<std::filesystem::path>& names);

// Removes what entry_kind() found at `path`: an empty directory, or a file or link itself (a
// read-only one too), never what a link names. A path already gone is success. On Windows a
// removal that another program's open handle refuses is tried again for about two seconds; so
// is a directory that is not empty yet when `emptied` says the caller has just removed all that
// was in it (entries still being deleted), and only then.
std::error_code remove_entry(const std::filesystem::path& path, EntryKind kind,
                             bool emptied = false);

// Creates `path` with its missing parents; an existing directory, or a link to one, is success.
// Appends to `created`, when given, each directory this call made itself, outermost first: not
// one that was there or that another thread made at the same moment. A parent that another
// thread removes again while this call works is made once more.
std::error_code create_directories(const std::filesystem::path& path,
                                   std::vector<std::filesystem::path>* created = nullptr);

// Sets `resolved` to the absolute form of the existing `path` with every link resolved, as the
// system names the place it reaches.
std::error_code resolve_path(const std::filesystem::path& path, std::filesystem::path& resolved);

} // namespace velmora::platform::native
