#include "platform/file_operations.hpp"

#include "platform/interrupt.hpp"
#include "platform/log.hpp"
#include "platform/native_file.hpp"
#include "platform/os_error.hpp"
#include "platform/plain_name.hpp"
#include "platform/utf8.hpp"

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <set>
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
    const bool directory = kind == native::EntryKind::Directory;
    if (directory) {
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
    if (const auto error = native::remove_entry(path, kind, directory)) {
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
    : m_paths(std::exchange(other.m_paths, {})), m_reached(std::exchange(other.m_reached, {})) {}

CreatedDirectories& CreatedDirectories::operator=(CreatedDirectories&& other) noexcept {
    if (this != &other) {
        remove_empty();
        m_paths = std::exchange(other.m_paths, {});
        m_reached = std::exchange(other.m_reached, {});
    }
    return *this;
}

CreatedDirectories::~CreatedDirectories() {
    remove_empty();
}

Result<void> CreatedDirectories::create(const std::filesystem::path& path) {
    VELMORA_TRY(check_no_nul(path));
    m_reached.push_back(path);
    // Made and registered together, as far as an interrupt can tell.
    const auto held = hold_commits();
    const std::size_t known = m_paths.size();
    const auto error = native::create_directories(path, &m_paths);
    for (std::size_t i = known; i < m_paths.size(); ++i) {
        register_created_directory(held, m_paths[i]);
    }
    if (error) {
        return fail(os_error_message(error));
    }
    return {};
}

void CreatedDirectories::keep() noexcept {
    {
        const auto held = hold_commits();
        for (const auto& path : m_paths) {
            unregister_created_directory(held, path);
        }
    }
    m_paths.clear();
    m_reached.clear();
}

namespace {

// Directories that failed work made and could not remove, because another piece of work's file
// was in them then. The one that empties such a directory last removes it, so that two failed
// downloads side by side leave nothing behind whichever of them ends first.
struct LeftBehind {
    std::mutex mutex;
    std::set<std::filesystem::path> paths;
};

LeftBehind& left_behind() {
    // Never destroyed: an I/O thread may still drop a download while the process exits.
    static auto* const instance = new LeftBehind;
    return *instance;
}

} // namespace

void CreatedDirectories::remove_empty() noexcept {
    // A directory that is not empty holds something of someone else's, and so do all above it.
    try {
        if (m_paths.empty() && m_reached.empty()) {
            return;
        }
        // Where what was made here, or found, meets what was there: failed work may have left
        // those directories.
        std::vector<std::filesystem::path> starts;
        const std::set<std::filesystem::path> made(m_paths.begin(), m_paths.end());
        for (const auto& path : m_paths) {
            if (!made.contains(path.parent_path())) {
                starts.push_back(path.parent_path());
            }
        }
        for (const auto& path : m_reached) {
            if (!made.contains(path)) {
                starts.push_back(path);
            }
        }
        LeftBehind& shared = left_behind();
        const std::lock_guard lock(shared.mutex);
        // Each directory stays registered for the interrupt until it is gone, also while it is
        // left behind.
        const auto removed = [](const std::filesystem::path& path) {
            if (native::remove_entry(path, native::EntryKind::Directory)) {
                return false;
            }
            unregister_created_directory(hold_commits(), path);
            return true;
        };
        while (!m_paths.empty() && removed(m_paths.back())) {
            m_paths.pop_back();
        }
        if (!m_paths.empty()) {
            shared.paths.insert(m_paths.begin(), m_paths.end());
        } else {
            for (std::filesystem::path above : starts) {
                while (shared.paths.contains(above) && removed(above)) {
                    shared.paths.erase(above);
                    above = above.parent_path();
                }
            }
        }
    } catch (...) {
        // Out of memory: the empty directories stay, as after a crash.
    }
    m_paths.clear();
    m_reached.clear();
}

PathKind path_kind(const std::filesystem::path& path) {
    native::EntryKind kind = native::EntryKind::Missing;
    bool regular = false;
    if (native::followed_kind(path, kind, regular) || kind == native::EntryKind::Missing) {
        return PathKind::Missing;
    }
    if (kind == native::EntryKind::Directory) {
        return PathKind::Directory;
    }
    return regular ? PathKind::File : PathKind::Other;
}

bool entry_exists(const std::filesystem::path& path) {
    native::EntryKind kind = native::EntryKind::Missing;
    return !native::entry_kind(path, kind) && kind != native::EntryKind::Missing;
}

Result<std::string> read_whole_file(const std::filesystem::path& path) {
    VELMORA_TRY(check_no_nul(path));
    std::FILE* file = nullptr;
    if (const int error = native::open_for_reading(path, file); error != 0) {
        return fail(os_error_message(error));
    }
    std::string content;
    char buffer[65536];
    std::size_t got = 0;
    errno = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        content.append(buffer, got);
    }
    // A read that fails (a directory, say) sets the error flag, and errno where the system does.
    const int error = std::ferror(file) != 0 ? (errno != 0 ? errno : EIO) : 0;
    std::fclose(file);
    if (error != 0) {
        return fail(os_error_message(error));
    }
    return content;
}

Result<void> refuse_directory(const std::filesystem::path& target) {
    native::EntryKind kind = native::EntryKind::Missing;
    if (!native::entry_kind(target, kind) && kind == native::EntryKind::Directory) {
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
