#include "platform/native_file.hpp"

#include "platform/os_error.hpp"
#include "platform/utf8.hpp"
#include "platform/windows_path.hpp"
#include "platform/windows_text.hpp"

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <optional>

namespace velmora::platform::native {

// Every call below takes a path in the form that is not held to the old length limit.
using windows::extended_length;

int create_new_file(const std::filesystem::path& path, int& fd) {
    // CREATE_NEW: never take over a file someone else made. Shared for deletion, so that an
    // interrupt's clean-up removes the file while a download still has it open; no other run
    // removes it meanwhile, as it is held (TemporaryLock). Not inherited by a started program.
    fd = -1;
    HANDLE handle = ::CreateFileW(extended_length(path).c_str(), GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return errno_from_windows_error(::GetLastError());
    }
    fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        const int error = errno;
        ::CloseHandle(handle);
        ::DeleteFileW(extended_length(path).c_str());
        return error;
    }
    return 0;
}

int make_directory(const std::filesystem::path& path) {
    return ::_wmkdir(extended_length(path).c_str()) == 0 ? 0 : errno;
}

int write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const unsigned int chunk =
            static_cast<unsigned int>(std::min<std::size_t>(bytes.size(), INT_MAX / 2));
        const int written = ::_write(fd, bytes.data(), chunk);
        if (written < 0) {
            return errno;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

int flush_file(int fd) {
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    if (handle == INVALID_HANDLE_VALUE) {
        return EBADF;
    }
    return ::FlushFileBuffers(handle) ? 0 : errno_from_windows_error(::GetLastError());
}

int close_file(int fd) {
    return ::_close(fd) == 0 ? 0 : errno;
}

namespace {

std::error_code system_error(DWORD code) {
    return {static_cast<int>(code), std::system_category()};
}

// Antivirus programs and the search indexer open a file that has just been written, and a
// directory whose entries are still marked for deletion is not yet empty: a rename or removal
// that meets them fails for a moment with one of these (the last only counts for a directory
// just emptied).
bool is_transient(DWORD error, bool emptied) {
    return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION ||
           (emptied && error == ERROR_DIR_NOT_EMPTY);
}

// Runs `attempt` (which yields 0 or a system error code) again while `transient` says its
// failure lasts a moment, with growing pauses for about two seconds in all. Yields its last
// result.
template <typename Attempt, typename Transient>
DWORD retrying_while(Attempt attempt, Transient transient) {
    constexpr DWORD k_first_pause_ms = 10;
    constexpr DWORD k_longest_pause_ms = 500;
    constexpr DWORD k_bound_ms = 2000;
    DWORD error = attempt();
    DWORD waited = 0;
    for (DWORD pause = k_first_pause_ms; error != 0 && transient(error) && waited < k_bound_ms;
         pause = std::min(pause * 2, k_longest_pause_ms)) {
        ::Sleep(pause);
        waited += pause;
        error = attempt();
    }
    return error;
}

template <typename Attempt> DWORD retrying(Attempt attempt, bool emptied = false) {
    return retrying_while(attempt, [emptied](DWORD error) { return is_transient(error, emptied); });
}

// Windows refuses to remove or replace a read-only file, which POSIX allows whatever the file's
// mode: the attribute is taken off first. Yields the attributes to put back, if any.
std::optional<DWORD> drop_read_only(const std::wstring& path, bool directory = false) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_READONLY) == 0 ||
        ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && !directory) ||
        !::SetFileAttributesW(path.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY})) {
        return std::nullopt;
    }
    return attributes;
}

// Whether `path` names a directory, or a link to one (whose own attributes say so too).
bool has_directory_attribute(const std::wstring& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool is_there(const std::wstring& path) {
    return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// DeleteFileW, once more without the read-only attribute where that refused it: 0 or the
// system's error code.
DWORD delete_file(const std::wstring& name) {
    if (::DeleteFileW(name.c_str())) {
        return 0;
    }
    const DWORD error = ::GetLastError();
    if (error == ERROR_ACCESS_DENIED && drop_read_only(name)) {
        return ::DeleteFileW(name.c_str()) ? 0 : ::GetLastError();
    }
    return error;
}

} // namespace

void remove_file(const std::filesystem::path& path) noexcept {
    const std::wstring name = extended_length(path);
    static_cast<void>(retrying([&] { return delete_file(name); }));
}

Result<void> rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
    // MOVEFILE_REPLACE_EXISTING is refused for a directory; a directory only ever moves to a
    // free name here.
    const std::wstring source = extended_length(from);
    const std::wstring target = extended_length(to);
    const bool directory = has_directory_attribute(source);
    const DWORD flags = directory ? 0 : MOVEFILE_REPLACE_EXISTING;
    // A directory in a file's place refuses the rename as a held file does, but for good: it is
    // not waited for, as every other commit would wait behind it.
    const auto transient = [&](DWORD error) {
        return is_transient(error, false) &&
               !(error == ERROR_ACCESS_DENIED && has_directory_attribute(target));
    };
    const DWORD error = retrying_while(
        [&]() -> DWORD {
            if (::MoveFileExW(source.c_str(), target.c_str(), flags)) {
                return 0;
            }
            const DWORD refused = ::GetLastError();
            if (refused != ERROR_ACCESS_DENIED || directory) {
                return refused;
            }
            const auto old_attributes = drop_read_only(target);
            if (!old_attributes) {
                return refused;
            }
            if (::MoveFileExW(source.c_str(), target.c_str(), flags)) {
                return 0;
            }
            const DWORD again = ::GetLastError();
            ::SetFileAttributesW(target.c_str(), *old_attributes);
            return again;
        },
        transient);
    if (error == 0) {
        return {};
    }
    return fail(windows_error_message(error));
}

Result<void> rename_keeping_existing(const std::filesystem::path& from,
                                     const std::filesystem::path& to,
                                     const std::filesystem::path& parked) {
    const std::wstring source = extended_length(from);
    const std::wstring target = extended_length(to);
    const std::wstring aside = extended_length(parked);
    // Only a file has anything to keep; a directory there fails the rename as itself.
    const DWORD attributes = ::GetFileAttributesW(target.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return rename_replacing(from, to);
    }
    // Besides the usual refusals, ReplaceFileW has its own for another program holding a file:
    // the replaced file could not be moved aside, or the new one not into its place while the
    // replaced one still stands there.
    const auto transient = [&](DWORD error) {
        return is_transient(error, false) || error == ERROR_UNABLE_TO_REMOVE_REPLACED ||
               (error == ERROR_UNABLE_TO_MOVE_REPLACEMENT && is_there(target));
    };
    const DWORD error = retrying_while(
        [&]() -> DWORD {
            return ::ReplaceFileW(target.c_str(), source.c_str(), aside.c_str(),
                                  REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)
                       ? 0
                       : ::GetLastError();
        },
        transient);
    if (error == 0) {
        static_cast<void>(retrying([&] { return delete_file(aside); }));
        return {};
    }
    if (error == ERROR_FILE_NOT_FOUND && !is_there(target) && !is_there(aside)) {
        return rename_replacing(from, to); // gone meanwhile: nothing to keep
    }
    // Failed half-way (ERROR_UNABLE_TO_MOVE_REPLACEMENT_2): the replaced file is aside, the new
    // one still at its own name. The replaced one goes back, and then the system's text (which
    // says it is under the backup name) no longer holds.
    if (!is_there(target) && is_there(aside)) {
        if (rename_without_replacing(parked, to)) {
            return fail(windows_error_message(error) + "; the replaced file is kept at " +
                        path_text(parked));
        }
        return fail("Could not replace " + path_text(to) + ", which is as it was: " +
                    windows_error_message(ERROR_UNABLE_TO_MOVE_REPLACEMENT));
    }
    return fail(windows_error_message(error));
}

std::error_code rename_without_replacing(const std::filesystem::path& from,
                                         const std::filesystem::path& to) {
    const std::wstring source = extended_length(from);
    const std::wstring target = extended_length(to);
    const DWORD error = retrying([&]() -> DWORD {
        return ::MoveFileExW(source.c_str(), target.c_str(), 0) ? 0 : ::GetLastError();
    });
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) {
        return std::make_error_code(std::errc::file_exists);
    }
    // The system's own text says more than an errno would: "in use by another process", say.
    return error == 0 ? std::error_code{} : system_error(error);
}

int open_for_reading(const std::filesystem::path& path, std::FILE*& file) {
    // Shared for everything, deletion too: a temporary file that its run holds (TemporaryLock)
    // opens, as the run reads what it downloaded. Not inherited by a started program.
    file = nullptr;
    HANDLE handle = ::CreateFileW(extended_length(path).c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return errno_from_windows_error(::GetLastError());
    }
    // A pipe or a device (a console) could wait for ever.
    if (::GetFileType(handle) != FILE_TYPE_DISK) {
        ::CloseHandle(handle);
        return EINVAL;
    }
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        const int error = errno;
        ::CloseHandle(handle);
        return error;
    }
    file = ::_fdopen(fd, "rb");
    if (file == nullptr) {
        const int error = errno;
        ::_close(fd);
        return error;
    }
    return 0;
}

FileKind kind_of(std::FILE* file) {
    struct _stat64 info {};
    if (::_fstat64(::_fileno(file), &info) == 0) {
        if ((info.st_mode & _S_IFMT) == _S_IFREG && info.st_size == 0) {
            return FileKind::EmptyFile;
        }
        if ((info.st_mode & _S_IFMT) == _S_IFDIR) {
            return FileKind::Directory;
        }
    }
    return FileKind::Other;
}

bool windows_file_names() {
    return true;
}

namespace {

bool is_missing(DWORD code) {
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
}

// Whether a reparse point is a link: one that stands for another name (a symbolic link, a
// junction), or one whose tag the system does not report (Wine shows a Unix link so), which is
// never entered either.
bool is_link(const std::wstring& path) {
    WIN32_FIND_DATAW found{};
    const HANDLE search = ::FindFirstFileExW(path.c_str(), FindExInfoBasic, &found,
                                             FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) {
        return true;
    }
    ::FindClose(search);
    const DWORD tag = found.dwReserved0;
    return tag == 0 || IsReparseTagNameSurrogate(tag);
}

} // namespace

std::error_code entry_kind(const std::filesystem::path& path, EntryKind& kind) {
    const std::wstring name = extended_length(path);
    const DWORD attributes = ::GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = ::GetLastError();
        if (is_missing(error)) {
            kind = EntryKind::Missing;
            return {};
        }
        return system_error(error);
    }
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && is_link(name)) {
        kind = EntryKind::Link;
    } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        kind = EntryKind::Directory;
    } else {
        kind = EntryKind::Other;
    }
    return {};
}

std::error_code followed_kind(const std::filesystem::path& path, EntryKind& kind, bool& regular) {
    regular = false;
    // Attributes alone: no other program's open refuses it. Backup semantics: a directory too.
    const windows::UniqueHandle handle(
        ::CreateFileW(extended_length(path).c_str(), FILE_READ_ATTRIBUTES,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!handle) {
        const DWORD error = ::GetLastError();
        if (is_missing(error)) {
            kind = EntryKind::Missing;
            return {};
        }
        return system_error(error);
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (!::GetFileInformationByHandle(handle.get(), &information)) {
        kind = EntryKind::Other; // a device
        return {};
    }
    kind = (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? EntryKind::Directory
                                                                          : EntryKind::Other;
    regular = kind == EntryKind::Other && ::GetFileType(handle.get()) == FILE_TYPE_DISK;
    return {};
}

int check_replaceable(const std::filesystem::path& path) {
    const std::wstring name = extended_length(path);
    const DWORD attributes = ::GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        // What else keeps the file from being written shows when it is written.
        return is_missing(::GetLastError()) ? ENOENT : 0;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return 0; // fails later, as itself
    }
    // As an open for writing fails on a read-only file, whoever runs this.
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        return EACCES;
    }
    // Opened for writing, nothing written: the system applies the file's access control list.
    // Shared for everything, so another program's open is no refusal.
    const windows::UniqueHandle handle(::CreateFileW(
        name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (handle) {
        return 0;
    }
    const DWORD error = ::GetLastError();
    return error == ERROR_ACCESS_DENIED ? EACCES : is_missing(error) ? ENOENT : 0;
}

int take_owner_and_mode(int, const std::filesystem::path&) {
    return 0;
}

std::error_code list_directory(const std::filesystem::path& path,
                               std::vector<std::filesystem::path>& names) {
    names.clear();
    const std::wstring pattern = extended_length(path / L"*");
    WIN32_FIND_DATAW found{};
    const HANDLE search = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found,
                                             FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        return error == ERROR_FILE_NOT_FOUND ? std::error_code{} : system_error(error);
    }
    DWORD error = ERROR_SUCCESS;
    do {
        const std::wstring_view name = found.cFileName;
        if (name != L"." && name != L"..") {
            names.emplace_back(std::wstring(name));
        }
    } while (::FindNextFileW(search, &found) != 0 || (error = ::GetLastError()) == ERROR_SUCCESS);
    ::FindClose(search);
    return error == ERROR_NO_MORE_FILES ? std::error_code{} : system_error(error);
}

std::error_code remove_entry(const std::filesystem::path& path, EntryKind kind, bool emptied) {
    const std::wstring name = extended_length(path);
    // A link to a directory goes with RemoveDirectoryW, which removes the link itself.
    const bool directory = kind == EntryKind::Directory || has_directory_attribute(name);
    const auto remove = [&] {
        return directory ? ::RemoveDirectoryW(name.c_str()) : ::DeleteFileW(name.c_str());
    };
    const DWORD error = retrying(
        [&]() -> DWORD {
            if (remove()) {
                return 0;
            }
            const DWORD refused = ::GetLastError();
            if (refused == ERROR_ACCESS_DENIED && drop_read_only(name, true)) {
                return remove() ? 0 : ::GetLastError();
            }
            return refused;
        },
        emptied);
    return error == 0 || is_missing(error) ? std::error_code{} : system_error(error);
}

std::error_code create_directories(const std::filesystem::path& path,
                                   std::vector<std::filesystem::path>* created) {
    // One level at a time: only a CreateDirectoryW() that succeeds tells that this call made
    // the directory.
    constexpr int k_attempts = 3;
    const std::wstring name = extended_length(path);
    for (int attempt = 1;; ++attempt) {
        if (::CreateDirectoryW(name.c_str(), nullptr)) {
            if (created != nullptr) {
                created->push_back(path);
            }
            return {};
        }
        const DWORD error = ::GetLastError();
        if (error == ERROR_ALREADY_EXISTS) {
            return has_directory_attribute(name) ? std::error_code{}
                                                 : std::make_error_code(std::errc::not_a_directory);
        }
        // Nothing above a drive or a share can be made: "\\server" is no directory.
        const std::filesystem::path parent = path.parent_path();
        if (error != ERROR_PATH_NOT_FOUND || windows::is_root(parent) || attempt == k_attempts) {
            return system_error(error);
        }
        if (const std::error_code parent_error = native::create_directories(parent, created)) {
            return parent_error;
        }
    }
}

std::error_code resolve_path(const std::filesystem::path& path, std::filesystem::path& resolved) {
    std::filesystem::path absolute;
    if (const std::error_code error = windows::full_path(path, absolute)) {
        return error;
    }
    // Backup semantics: a directory opens too. Nothing is read or written through the handle.
    const windows::UniqueHandle handle(
        ::CreateFileW(extended_length(absolute).c_str(), 0,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!handle) {
        return system_error(::GetLastError());
    }
    // The call tells the length it needs; some implementations only that there is more.
    constexpr std::size_t k_longest_path = 32768;
    std::wstring final_path(MAX_PATH, L'\0');
    while (true) {
        const DWORD length =
            ::GetFinalPathNameByHandleW(handle.get(), final_path.data(),
                                        static_cast<DWORD>(final_path.size()), VOLUME_NAME_DOS);
        if (length == 0) {
            if (::GetLastError() != ERROR_MORE_DATA || final_path.size() >= k_longest_path) {
                // The path exists, but its volume cannot name it (some drivers, Wine with long
                // paths): it stays as given, made absolute.
                resolved = absolute;
                return {};
            }
            final_path.resize(final_path.size() * 2);
        } else if (length >= final_path.size()) {
            final_path.resize(length + 1);
        } else {
            final_path.resize(length);
            break;
        }
    }
    resolved = windows::without_extended_prefix(std::move(final_path));
    return {};
}

} // namespace velmora::platform::native
