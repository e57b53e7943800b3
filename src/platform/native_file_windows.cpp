#include "platform/native_file.hpp"

#include "platform/os_error.hpp"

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

int create_new_file(const std::filesystem::path& path, int& fd) {
    // _O_EXCL: never take over a file someone else made. Windows has no mode bits beyond
    // read-only; the new file is writable.
    fd = ::_wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                  _S_IREAD | _S_IWRITE);
    return fd >= 0 ? 0 : errno;
}

int make_directory(const std::filesystem::path& path) {
    return ::_wmkdir(path.c_str()) == 0 ? 0 : errno;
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

int close_file(int fd) {
    return ::_close(fd) == 0 ? 0 : errno;
}

namespace {

// Windows refuses to remove or replace a read-only file, which POSIX allows whatever the file's
// mode: the attribute is taken off first. Yields the attributes to put back, if any.
std::optional<DWORD> drop_read_only(const std::filesystem::path& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_READONLY) == 0 ||
        (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
        !::SetFileAttributesW(path.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY})) {
        return std::nullopt;
    }
    return attributes;
}

} // namespace

void remove_file(const std::filesystem::path& path) noexcept {
    if (::_wunlink(path.c_str()) != 0 && errno == EACCES && drop_read_only(path)) {
        ::_wunlink(path.c_str());
    }
}

Result<void> rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
    // MOVEFILE_REPLACE_EXISTING is refused for a directory; a directory only ever moves to a
    // free name here.
    const DWORD attributes = ::GetFileAttributesW(from.c_str());
    const bool directory =
        attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    const DWORD flags = directory ? 0 : MOVEFILE_REPLACE_EXISTING;
    if (::MoveFileExW(from.c_str(), to.c_str(), flags)) {
        return {};
    }
    DWORD error = ::GetLastError();
    if (error == ERROR_ACCESS_DENIED && !directory) {
        if (const auto old_attributes = drop_read_only(to)) {
            if (::MoveFileExW(from.c_str(), to.c_str(), flags)) {
                return {};
            }
            error = ::GetLastError();
            ::SetFileAttributesW(to.c_str(), *old_attributes);
        }
    }
    return fail(windows_error_message(error));
}

int open_for_reading(const std::filesystem::path& path, std::FILE*& file) {
    // "N": not inherited by a started program.
    file = ::_wfopen(path.c_str(), L"rbN");
    return file != nullptr ? 0 : errno;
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

} // namespace velmora::platform::native
