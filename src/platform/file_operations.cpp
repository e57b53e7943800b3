#include "platform/file_operations.hpp"

#include "platform/log.hpp"
#include "platform/native_file.hpp"
#include "platform/os_error.hpp"
#include "platform/plain_name.hpp"
#include "platform/utf8.hpp"

#include <cerrno>
#include <system_error>
#include <utility>
#include <vector>

namespace velmora::platform {

Result<void> check_no_nul(const std::filesystem::path& path) {
    const auto& native = path.native();
    if (native.find('\0') != std::filesystem::path::string_type::npos) {
        return fail("Refusing the path \"" + escape_controls(path_text(path)) +
                    "\": it holds a NUL character");
    }
    return {};
}

namespace {

// Removes `path` and what is below it, depth first; a link is an entry like a file. Sets
// `removed` once anything went.
std::error_code remove_below(const std::filesystem::path& path, bool& removed) {
    native::EntryKind kind = native::EntryKind::Missing;
    if (const auto error = native::entry_kind(path, kind)) {
        return error;
    }
    if (kind == native::EntryKind::Missing) {
        return {};
    }
    if (kind == native::EntryKind::Directory) {
        std::vector<std::filesystem::path> names;
        if (const auto error = native::list_directory(path, names)) {
            return error;
        }
        for (const auto& name : names) {
            if (const auto error = remove_below(path / name, removed)) {
                return error;
            }
        }
    }
    if (const auto error = native::remove_entry(path, kind)) {
        return error;
    }
    removed = true;
    return {};
}

} // namespace

Result<void> remove_tree(const std::filesystem::path& path) {
    VELMORA_TRY(check_no_nul(path));
    bool removed = false;
    if (const auto error = remove_below(path, removed)) {
        return fail(os_error_message(error));
    }
    if (removed) {
        program_log().debug("Removed {}", path_text(path));
    }
    return {};
}

bool remove_tree_quietly(const std::filesystem::path& path) noexcept {
    bool removed = false;
    try {
        const auto error = remove_below(path, removed);
        return removed && !error;
    } catch (...) {
        // Out of memory while walking: what is left stays for the next run's sweep.
        return false;
    }
}

Result<void> create_directories(const std::filesystem::path& path) {
    VELMORA_TRY(check_no_nul(path));
    if (const auto error = native::create_directories(path)) {
        return fail(os_error_message(error));
    }
    return {};
}

CreatedDirectories::CreatedDirectories(CreatedDirectories&& other) noexcept
    : m_paths(std::move(other.m_paths)) {
    other.m_paths.clear();
}

CreatedDirectories& CreatedDirectories::operator=(CreatedDirectories&& other) noexcept {
    if (this != &other) {
        remove_empty();
        m_paths = std::move(other.m_paths);
        other.m_paths.clear();
    }
    return *this;
}

CreatedDirectories::~CreatedDirectories() {
    remove_empty();
}

Result<void> CreatedDirectories::create(const std::filesystem::path& path) {
    VELMORA_TRY(check_no_nul(path));
    if (const auto error = native::create_directories(path, &m_paths)) {
        return fail(os_error_message(error));
    }
    return {};
}

void CreatedDirectories::remove_empty() noexcept {
    // A directory that is not empty holds something of someone else's, and so do all above it.
    try {
        while (!m_paths.empty() &&
               !native::remove_entry(m_paths.back(), native::EntryKind::Directory)) {
            m_paths.pop_back();
        }
    } catch (...) {
        // Out of memory: the empty directories stay, as after a crash.
    }
    m_paths.clear();
}

Result<void> refuse_directory(const std::filesystem::path& target) {
    std::error_code error;
    if (std::filesystem::is_directory(std::filesystem::symlink_status(target, error))) {
        return fail(os_error_message(EISDIR));
    }
    return {};
}

Result<std::filesystem::path> canonical_path(const std::filesystem::path& path) {
    VELMORA_TRY(check_no_nul(path));
    std::filesystem::path resolved;
    if (const auto error = native::resolve_path(path, resolved)) {
        return fail(os_error_message(error));
    }
    return resolved;
}

Result<void> rename_path(const std::filesystem::path& from, const std::filesystem::path& to) {
    VELMORA_TRY(check_no_nul(from));
    VELMORA_TRY(check_no_nul(to));
    return native::rename_replacing(from, to);
}

} // namespace velmora::platform
