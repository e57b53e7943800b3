#include "platform/native_file.hpp"

#include "platform/log.hpp"
#include "platform/os_error.hpp"
#include "platform/posix_spawn.hpp"
#include "platform/utf8.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

namespace velmora::platform::native {

namespace {

// Whether fchown() may make a file another user's: the capability CAP_CHOWN, which root holds
// unless it was dropped.
bool may_give_files_away() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    std::array<__user_cap_data_struct, _LINUX_CAPABILITY_U32S_3> capabilities{};
    if (::syscall(SYS_capget, &header, capabilities.data()) != 0) {
        return ::geteuid() == 0;
    }
    return (capabilities[CAP_TO_INDEX(CAP_CHOWN)].effective & CAP_TO_MASK(CAP_CHOWN)) != 0;
}

// The directory a new entry is made in, held open when it belongs to another user and this run
// may give files away (root): what root makes there becomes that user's, so that the user's own
// programs can still write into it (the launcher its game jar, a server its world). The new
// entry is made through the descriptor, so the owner is that of the directory it lands in.
struct OthersDirectory {
    UniqueFd fd;
    uid_t user = 0;
    gid_t group = 0;
    std::string name; // the new entry's name in it
};

bool of_another_user(const std::filesystem::path& path, OthersDirectory& directory) {
    static const bool may_give = may_give_files_away();
    const std::filesystem::path entry = path.has_filename() ? path : path.parent_path();
    if (!may_give || !entry.has_filename()) {
        return false;
    }
    const std::filesystem::path parent = entry.has_parent_path() ? entry.parent_path() : ".";
    UniqueFd fd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat info {};
    // What cannot be opened is left to the plain call, which then tells why.
    if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0 || info.st_uid == ::geteuid()) {
        return false;
    }
    directory = {std::move(fd), info.st_uid, info.st_gid, entry.filename().string()};
    return true;
}

// Gives the new entry `fd` at `path` the directory's owner and group where it has others. That
// is a kindness, not a condition of the install: where the system refuses it (an owner that a
// user namespace cannot map, a root-squashed or FUSE file system), the entry keeps the owner the
// system gave it, as in a plain run.
void give_to_owner(int fd, const std::filesystem::path& path, const OthersDirectory& directory) {
    struct stat info {};
    if (::fstat(fd, &info) == 0 && info.st_uid == directory.user &&
        info.st_gid == directory.group) {
        return;
    }
    if (::fchown(fd, directory.user, directory.group) != 0) {
        program_log().debug("{} keeps the owner the system gave it: {}", path_text(path),
                            os_error_message(errno));
    }
}

// EPERM when the inode flags of what `path` leads to forbid taking its name away (append-only,
// immutable); 0 otherwise, also where the file system keeps no such flags.
int flags_forbid_replacing(const std::filesystem::path& path) {
    struct statx info {};
    if (::statx(AT_FDCWD, path.c_str(), AT_STATX_SYNC_AS_STAT, 0, &info) != 0) {
        return 0; // the checks around this one tell what is wrong
    }
    constexpr std::uint64_t k_forbidding = STATX_ATTR_APPEND | STATX_ATTR_IMMUTABLE;
    return (info.stx_attributes & info.stx_attributes_mask & k_forbidding) != 0 ? EPERM : 0;
}

} // namespace

int create_new_file(const std::filesystem::path& path, int& fd) {
    // O_EXCL: never take over a file someone else made; mode 0666 lets the umask decide.
    constexpr int k_flags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC;
    OthersDirectory directory;
    if (!of_another_user(path, directory)) {
        fd = ::open(path.c_str(), k_flags, 0666);
        return fd >= 0 ? 0 : errno;
    }
    fd = ::openat(directory.fd.get(), directory.name.c_str(), k_flags, 0666);
    if (fd < 0) {
        return errno;
    }
    give_to_owner(fd, path, directory);
    return 0;
}

int make_directory(const std::filesystem::path& path) {
    OthersDirectory directory;
    if (!of_another_user(path, directory)) {
        return ::mkdir(path.c_str(), 0777) == 0 ? 0 : errno;
    }
    const char* name = directory.name.c_str();
    if (::mkdirat(directory.fd.get(), name, 0777) != 0) {
        return errno;
    }
    const UniqueFd made(
        ::openat(directory.fd.get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (made.get() < 0) {
        const int error = errno;
        ::unlinkat(directory.fd.get(), name, AT_REMOVEDIR);
        return error;
    }
    give_to_owner(made.get(), path, directory);
    return 0;
}

int write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

int flush_file(int fd) {
    return ::fsync(fd) == 0 ? 0 : errno;
}

int close_file(int fd) {
    if (::close(fd) != 0 && errno != EINTR) {
        return errno;
    }
    return 0;
}

int check_replaceable(const std::filesystem::path& path) {
    // The effective ids decide, as they do for open(), creat() and rename().
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) {
        return errno;
    }
    const std::filesystem::path directory = path.has_parent_path() ? path.parent_path() : ".";
    if (::faccessat(AT_FDCWD, directory.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
        return errno;
    }
    // Whatever the mode says, an append-only or immutable file cannot be renamed over, nor a name
    // in such a directory taken away (root neither): the new file would be written, and stay.
    if (const int error = flags_forbid_replacing(path); error != 0) {
        return error;
    }
    if (const int error = flags_forbid_replacing(directory); error != 0) {
        return error;
    }
    struct stat file {};
    if (::stat(path.c_str(), &file) != 0) {
        return errno;
    }
    // The new file is the effective user's; as take_owner_and_mode() keeps the owner, another
    // user's file needs the right to give files away.
    if (file.st_uid != ::geteuid() && !may_give_files_away()) {
        return EPERM;
    }
    return 0;
}

int take_owner_and_mode(int fd, const std::filesystem::path& from) {
    struct stat old_file {};
    if (::stat(from.c_str(), &old_file) != 0) {
        return errno == ENOENT ? 0 : errno;
    }
    struct stat new_file {};
    if (::fstat(fd, &new_file) != 0) {
        return errno;
    }
    bool changed_owner = false;
    if (old_file.st_uid != new_file.st_uid || old_file.st_gid != new_file.st_gid) {
        if (::fchown(fd, old_file.st_uid, old_file.st_gid) == 0) {
            changed_owner = true;
        } else if (errno != EPERM || old_file.st_uid != new_file.st_uid) {
            // Replacing someone else's file would take it from them.
            return errno;
        }
        // Else the user's own file under a group they are not in: only a write in place could
        // keep that group, and the owner keeps every right.
    }
    // A change of owner clears the set-user-ID and set-group-ID bits.
    const mode_t mode = old_file.st_mode & 07777;
    if ((changed_owner || (new_file.st_mode & 07777) != mode) && ::fchmod(fd, mode) != 0) {
        return errno;
    }
    return 0;
}

void remove_file(const std::filesystem::path& path) noexcept {
    ::unlink(path.c_str());
}

Result<void> rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (std::rename(from.c_str(), to.c_str()) != 0) {
        return fail(os_error_message(errno));
    }
    return {};
}

Result<void> rename_keeping_existing(const std::filesystem::path& from,
                                     const std::filesystem::path& to,
                                     const std::filesystem::path& /*parked*/) {
    return rename_replacing(from, to);
}

std::error_code rename_without_replacing(const std::filesystem::path& from,
                                         const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return {};
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return {errno, std::generic_category()};
    }
    // A file system without the flag: a second name, then the first one goes.
    if (::link(from.c_str(), to.c_str()) != 0) {
        return {errno, std::generic_category()};
    }
    ::unlink(from.c_str());
    return {};
}

int open_for_reading(const std::filesystem::path& path, std::FILE*& file) {
    file = nullptr;
    // A FIFO would wait for a writer at the open and at every read, a device may never end: only
    // what stat() calls a regular file or a directory is opened, and that without waiting, in
    // case another took its name meanwhile.
    struct stat named {};
    if (::stat(path.c_str(), &named) != 0) {
        return errno;
    }
    if (!S_ISREG(named.st_mode) && !S_ISDIR(named.st_mode)) {
        return EINVAL;
    }
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat opened {};
    if (fd.get() < 0 || ::fstat(fd.get(), &opened) != 0) {
        return errno;
    }
    if (!S_ISREG(opened.st_mode) && !S_ISDIR(opened.st_mode)) {
        return EINVAL;
    }
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
        return errno;
    }
    file = ::fdopen(fd.get(), "rb");
    if (file == nullptr) {
        return errno;
    }
    static_cast<void>(fd.release());
    return 0;
}

FileKind kind_of(std::FILE* file) {
    struct stat info {};
    if (::fstat(::fileno(file), &info) == 0) {
        if (S_ISREG(info.st_mode) && info.st_size == 0) {
            return FileKind::EmptyFile;
        }
        if (S_ISDIR(info.st_mode)) {
            return FileKind::Directory;
        }
    }
    return FileKind::Other;
}

bool windows_file_names() {
    return false;
}

namespace {

std::error_code last_error() {
    return {errno, std::generic_category()};
}

} // namespace

std::error_code entry_kind(const std::filesystem::path& path, EntryKind& kind) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            kind = EntryKind::Missing;
            return {};
        }
        return last_error();
    }
    kind = S_ISDIR(info.st_mode)   ? EntryKind::Directory
           : S_ISLNK(info.st_mode) ? EntryKind::Link
                                   : EntryKind::Other;
    return {};
}

std::error_code list_directory(const std::filesystem::path& path,
                               std::vector<std::filesystem::path>& names) {
    names.clear();
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(path.c_str()), &::closedir);
    if (!dir) {
        return last_error();
    }
    while (true) {
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (entry == nullptr) {
            return errno != 0 ? last_error() : std::error_code{};
        }
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            names.emplace_back(entry->d_name);
        }
    }
}

std::error_code followed_kind(const std::filesystem::path& path, EntryKind& kind, bool& regular) {
    regular = false;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            kind = EntryKind::Missing;
            return {};
        }
        return last_error();
    }
    kind = S_ISDIR(info.st_mode) ? EntryKind::Directory : EntryKind::Other;
    regular = S_ISREG(info.st_mode);
    return {};
}

std::error_code remove_entry(const std::filesystem::path& path, EntryKind kind, bool /*emptied*/) {
    const int result =
        kind == EntryKind::Directory ? ::rmdir(path.c_str()) : ::unlink(path.c_str());
    if (result != 0 && errno != ENOENT) {
        return last_error();
    }
    return {};
}

std::error_code create_directories(const std::filesystem::path& path,
                                   std::vector<std::filesystem::path>* created) {
    // One level at a time: only a mkdir() that succeeds tells that this call made the directory.
    constexpr int k_attempts = 3;
    for (int attempt = 1;; ++attempt) {
        const int error = make_directory(path);
        if (error == 0) {
            if (created != nullptr) {
                created->push_back(path);
            }
            return {};
        }
        if (error == EEXIST) {
            struct stat info {};
            if (::stat(path.c_str(), &info) != 0) {
                return {EEXIST, std::generic_category()};
            }
            return S_ISDIR(info.st_mode) ? std::error_code{}
                                         : std::make_error_code(std::errc::not_a_directory);
        }
        const std::filesystem::path parent = path.parent_path();
        if (error != ENOENT || parent.empty() || parent == path || attempt == k_attempts) {
            return {error, std::generic_category()};
        }
        if (const std::error_code parent_error = create_directories(parent, created)) {
            return parent_error;
        }
    }
}

std::error_code resolve_path(const std::filesystem::path& path, std::filesystem::path& resolved) {
    std::error_code error;
    resolved = std::filesystem::canonical(path, error);
    return error;
}

} // namespace velmora::platform::native
