#include "platform/temp_file.hpp"

#include "platform/file_operations.hpp"
#include "platform/interrupt.hpp"
#include "platform/log.hpp"
#include "platform/native_file.hpp"
#include "platform/os_error.hpp"
#include "platform/utf8.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <random>
#include <utility>
#include <vector>

namespace velmora::platform {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view k_suffix = ".tmp";
// The user's file that a replacement keeping it moves aside: no sweep removes it.
constexpr std::string_view k_parked_suffix = ".kept";
constexpr std::size_t k_hex_digits = 12;

// A fresh hidden name beside `target`: ".{name}.{12 hex digits}{suffix}".
fs::path temporary_name(const fs::path& target, std::mt19937_64& random,
                        std::string_view suffix = k_suffix) {
    // Joined from path pieces, so the name keeps the system's own form of the target's name.
    fs::path name(".");
    name += target.filename();
    name += fmt::format(".{:0{}x}{}", random() & 0xffffffffffffULL, k_hex_digits, suffix);
    return target.parent_path() / name;
}

// One fresh hidden name beside `target`, for a file or tree to wait under while it is replaced.
fs::path temporary_name(const fs::path& target, std::string_view suffix = k_suffix) {
    std::random_device seed;
    std::mt19937_64 random(seed());
    return temporary_name(target, random, suffix);
}

// Creates a new path beside `target` with `make` (which returns an errno, 0 on success) under a
// unique hidden name, registered for removal on interrupt. Yields the path.
template <typename Make> Result<fs::path> create_temporary(const fs::path& target, Make make) {
    VELMORA_TRY(check_no_nul(target));
    std::random_device seed;
    std::mt19937_64 random(seed());
    int last_error = EEXIST;
    for (int attempt = 0; attempt < 64; ++attempt) {
        auto candidate = temporary_name(target, random);
        const auto held = hold_commits();
        last_error = make(candidate);
        if (last_error == 0) {
            register_temporary(held, candidate);
            return candidate;
        }
        if (last_error != EEXIST) {
            break;
        }
    }
    return fail(os_error_message(last_error));
}

bool log_files() {
    return program_log().should_log(spdlog::level::debug);
}

Result<void> logged_rename(const fs::path& from, const fs::path& to) {
    VELMORA_TRY(rename_path(from, to));
    program_log().debug("Renamed {} to {}", path_text(from), path_text(to));
    return {};
}

// Where a replacement keeping the user's file at `target` writes: where a symbolic link there
// leads.
fs::path followed_target(const fs::path& target) {
    native::EntryKind kind = native::EntryKind::Missing;
    if (!native::entry_kind(target, kind) && kind == native::EntryKind::Link) {
        std::error_code error;
        if (auto resolved = canonical_path(target)) {
            return std::move(*resolved);
        }
        if (fs::path named = fs::weakly_canonical(target, error); !error) {
            // A link to nothing yet: the file is made where it points.
            return named;
        }
    }
    return target;
}

// The file that a replacement keeping the user's file replaces (where a symbolic link leads),
// once it is known that it may be replaced.
Result<fs::path> replaceable_target(const fs::path& target) {
    VELMORA_TRY(check_no_nul(target));
    fs::path real_target = followed_target(target);
    // Run as root on a user's file, or by a user on a file they made read-only or that is
    // another user's, a rename would carry out what the file's owner and mode forbid.
    if (const int refused = native::check_replaceable(real_target);
        refused != 0 && refused != ENOENT) {
        return fail(os_error_message(refused));
    }
    return real_target;
}

// What making the temporary `made` yields once its lock was asked for: 0 when it is locked;
// EEXIST, so that another name is tried, when a sweep took it first (the sweep removes it); any
// other failure as it is, with the temporary removed again. Unless locked, the file `fd` (-1
// for a directory) is closed.
int locked_or_undone(int locked, const fs::path& made, int& fd) {
    if (locked == 0) {
        return 0;
    }
    const bool file = fd >= 0;
    if (file) {
        native::close_file(std::exchange(fd, -1));
    }
    if (locked == ENOENT) {
        return EEXIST;
    }
    static_cast<void>(
        native::remove_entry(made, file ? native::EntryKind::Other : native::EntryKind::Directory));
    return locked;
}

bool is_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// The base of `name` when it has the form ".{base}.{12 hex digits}{suffix}"; else empty.
std::string_view base_of_name(std::string_view name, std::string_view suffix) {
    if (name.size() < 1 + 1 + 1 + k_hex_digits + suffix.size() || name.front() != '.' ||
        !name.ends_with(suffix)) {
        return {};
    }
    name.remove_suffix(suffix.size());
    const std::string_view digits = name.substr(name.size() - k_hex_digits);
    name.remove_suffix(k_hex_digits);
    if (name.back() != '.' ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return is_hex_digit(c); })) {
        return {};
    }
    name.remove_suffix(1);
    return name.substr(1);
}

} // namespace

bool is_temporary_name(std::string_view name) {
    return !base_of_name(name, k_suffix).empty();
}

void remove_stale_temporaries(const fs::path& dir, bool below) {
    std::vector<fs::path> names;
    if (native::list_directory(dir, names)) {
        return;
    }
    for (const auto& name : names) {
        const fs::path entry = dir / name;
        const bool temporary = is_temporary_name(path_text(name));
        native::EntryKind kind = native::EntryKind::Missing;
        if ((!temporary && !below) || native::entry_kind(entry, kind) ||
            kind == native::EntryKind::Missing) {
            continue;
        }
        if (temporary) {
            // Removed while locked: a run that has just made it, and not yet locked it, finds
            // it gone and makes another.
            TemporaryLock lock;
            if (TemporaryLock::try_lock(entry, kind, lock) == 0 && remove_tree_quietly(entry)) {
                program_log().debug("Removed {}", path_text(entry));
            }
            continue;
        }
        // Only real directories are walked: a link may lead anywhere.
        if (below && kind == native::EntryKind::Directory) {
            remove_stale_temporaries(entry, true);
        }
    }
}

namespace {

// After a finished replacement, the file it parked at `parked` is gone or, where that is
// refused, no longer under a parked name.
void drop_parked_after_replacement(const fs::path& parked, const fs::path& target) {
    native::EntryKind kind = native::EntryKind::Missing;
    if (native::entry_kind(parked, kind) || kind == native::EntryKind::Missing) {
        return; // gone, as it should be
    }
    // Another program held it past the retries. Its parked name would tell a later run that a
    // replacement stopped half-way, and have that run put it back where the user had removed the
    // file: a temporary's name, which a later sweep removes, tells the truth.
    const fs::path spare = temporary_name(target);
    if (const std::error_code error = native::rename_without_replacing(parked, spare)) {
        program_log().warn("Could not remove {}, the earlier {} that the replacement set aside: "
                           "{}; it can be deleted",
                           path_text(parked), path_text(target.filename()),
                           os_error_message(error));
        return;
    }
    native::remove_file(spare);
}

} // namespace

void restore_parked_file(const fs::path& target) {
    if (!check_no_nul(target)) {
        return;
    }
    const fs::path real_target = followed_target(target);
    const fs::path dir = real_target.parent_path();
    std::vector<fs::path> names;
    if (native::list_directory(dir, names)) {
        return;
    }
    const std::string target_name = path_text(real_target.filename());
    // Newest first: the file the latest replacement parked.
    std::vector<std::pair<fs::file_time_type, fs::path>> parked;
    for (const auto& name : names) {
        native::EntryKind kind = native::EntryKind::Missing;
        bool regular = false;
        fs::path entry = dir / name;
        // Only a file of its own: never a link, whose target is not the user's file parked.
        if (base_of_name(path_text(name), k_parked_suffix) != target_name ||
            native::entry_kind(entry, kind) || kind != native::EntryKind::Other ||
            native::followed_kind(entry, kind, regular) || !regular) {
            continue;
        }
        std::error_code error;
        const auto written = fs::last_write_time(entry, error);
        parked.emplace_back(error ? fs::file_time_type::min() : written, std::move(entry));
    }
    std::sort(parked.begin(), parked.end(),
              [](const auto& a, const auto& b) { return a.first > b.first; });
    auto left = parked.begin();
    native::EntryKind kind = native::EntryKind::Missing;
    if (left != parked.end() && !native::entry_kind(real_target, kind) &&
        kind == native::EntryKind::Missing) {
        const fs::path& newest = left->second;
        if (const std::error_code error = native::rename_without_replacing(newest, real_target)) {
            program_log().warn("Could not put back {} as {}: {}", path_text(newest),
                               path_text(real_target), os_error_message(error));
        } else {
            program_log().info("Put back {} as {}: an interrupted replacement had left it aside",
                               path_text(newest), path_text(real_target));
        }
        ++left;
    }
    for (; left != parked.end(); ++left) {
        program_log().warn("Left {} as it is: it holds an earlier {} that an interrupted "
                           "replacement set aside, and {} is there",
                           path_text(left->second), target_name, path_text(real_target));
    }
}

Result<TempFile> TempFile::create_beside(const std::filesystem::path& target) {
    int fd = -1;
    TemporaryLock lock;
    auto path = VELMORA_TRY(create_temporary(target, [&fd, &lock](const fs::path& candidate) {
        if (const int error = native::create_new_file(candidate, fd); error != 0) {
            return error;
        }
        return locked_or_undone(TemporaryLock::lock_new(candidate, fd, lock), candidate, fd);
    }));
    return TempFile(fd, std::move(lock), std::move(path), target);
}

TempFile::TempFile(int fd, TemporaryLock lock, std::filesystem::path path,
                   std::filesystem::path target)
    : m_fd(fd), m_lock(std::move(lock)), m_path(std::move(path)), m_target(std::move(target)),
      m_live(true) {}

TempFile::TempFile(TempFile&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_lock(std::move(other.m_lock)),
      m_path(std::move(other.m_path)), m_target(std::move(other.m_target)),
      m_live(std::exchange(other.m_live, false)),
      m_keep_existing(std::exchange(other.m_keep_existing, false)) {}

TempFile& TempFile::operator=(TempFile&& other) noexcept {
    if (this != &other) {
        discard();
        m_fd = std::exchange(other.m_fd, -1);
        m_lock = std::move(other.m_lock);
        m_path = std::move(other.m_path);
        m_target = std::move(other.m_target);
        m_live = std::exchange(other.m_live, false);
        m_keep_existing = std::exchange(other.m_keep_existing, false);
    }
    return *this;
}

TempFile::~TempFile() {
    discard();
}

void TempFile::discard() noexcept {
    if (m_fd >= 0) {
        native::close_file(std::exchange(m_fd, -1));
    }
    if (m_live) {
        const auto held = hold_commits();
        native::remove_file(m_path);
        unregister_temporary(held, m_path);
        m_live = false;
    }
    m_lock = {};
}

Result<void> TempFile::write(std::string_view bytes) {
    if (m_fd < 0) {
        return fail(os_error_message(EBADF));
    }
    if (const int error = native::write_all(m_fd, bytes); error != 0) {
        return fail(os_error_message(error));
    }
    return {};
}

Result<void> TempFile::take_owner_and_mode(const std::filesystem::path& existing) {
    if (m_fd < 0) {
        return fail(os_error_message(EBADF));
    }
    if (const int error = native::take_owner_and_mode(m_fd, existing); error != 0) {
        return fail(os_error_message(error));
    }
    m_keep_existing = true;
    return {};
}

Result<void> TempFile::close() {
    if (m_fd < 0) {
        return {};
    }
    if (const int error = native::close_file(std::exchange(m_fd, -1)); error != 0) {
        return fail(os_error_message(error));
    }
    return {};
}

Result<void> TempFile::close_for_replacement() {
    auto closed = close();
    m_lock = {};
    return closed;
}

Result<void> TempFile::commit() {
    const auto held = hold_commits();
    return commit(held);
}

Result<void> TempFile::commit(const std::unique_lock<std::mutex>& held) {
    if (!m_live) {
        return fail(os_error_message(ENOENT));
    }
    // The user's own file (the profiles file) cannot be downloaded again: its replacement reaches
    // the disk before the rename, or a power cut could leave the name on an empty file.
    const int flushed = m_keep_existing && m_fd >= 0 ? native::flush_file(m_fd) : 0;
    auto published = close();
    if (flushed != 0) {
        published = fail(os_error_message(flushed));
    }
    std::error_code size_error;
    const std::uintmax_t size = log_files() ? fs::file_size(m_path, size_error) : 0;
    if (published && m_keep_existing) {
        // Where the system moves the replaced file during the replacement: a name no sweep or
        // interrupt removes, as the user's only copy stays there if the run is killed meanwhile
        // (restore_parked_file() puts it back). The lock goes first, as ReplaceFileW opens the
        // new file in a sharing mode of its own.
        m_lock = {};
        const fs::path parked = temporary_name(m_target, k_parked_suffix);
        published = native::rename_keeping_existing(m_path, m_target, parked);
        if (published) {
            drop_parked_after_replacement(parked, m_target);
        }
    } else if (published) {
        published = rename_path(m_path, m_target);
    }
    if (published && log_files()) {
        program_log().debug("Wrote {} ({} bytes)", path_text(m_target), size);
    }
    if (!published) {
        native::remove_file(m_path);
    }
    unregister_temporary(held, m_path);
    m_live = false;
    m_lock = {};
    return published;
}

Result<void> check_replaceable(const fs::path& target) {
    VELMORA_TRY(replaceable_target(target));
    return {};
}

Result<void> replace_file(const fs::path& target, std::string_view content, KeepExisting keep) {
    fs::path real_target = target;
    if (keep == KeepExisting::LinkAndMode) {
        real_target = VELMORA_TRY(replaceable_target(target));
    }
    auto file = VELMORA_TRY(TempFile::create_beside(real_target));
    if (keep == KeepExisting::LinkAndMode) {
        VELMORA_TRY(file.take_owner_and_mode(real_target));
    }
    VELMORA_TRY(file.write(content));
    return file.commit();
}

Result<TempDirectory> TempDirectory::create_beside(const fs::path& target) {
    TemporaryLock lock;
    auto path = VELMORA_TRY(create_temporary(target, [&lock](const fs::path& candidate) {
        if (const int error = native::make_directory(candidate); error != 0) {
            return error;
        }
        int none = -1;
        return locked_or_undone(TemporaryLock::lock_new(candidate, none, lock), candidate, none);
    }));
    return TempDirectory(std::move(lock), std::move(path), target);
}

TempDirectory::TempDirectory(TemporaryLock lock, fs::path path, fs::path target)
    : m_lock(std::move(lock)), m_path(std::move(path)), m_target(std::move(target)), m_live(true) {}

TempDirectory::TempDirectory(TempDirectory&& other) noexcept
    : m_lock(std::move(other.m_lock)), m_path(std::move(other.m_path)),
      m_target(std::move(other.m_target)), m_live(std::exchange(other.m_live, false)) {}

TempDirectory& TempDirectory::operator=(TempDirectory&& other) noexcept {
    if (this != &other) {
        discard();
        m_lock = std::move(other.m_lock);
        m_path = std::move(other.m_path);
        m_target = std::move(other.m_target);
        m_live = std::exchange(other.m_live, false);
    }
    return *this;
}

TempDirectory::~TempDirectory() {
    discard();
}

void TempDirectory::discard() noexcept {
    if (!m_live) {
        return;
    }
    m_live = false;
    remove_tree_quietly(m_path);
    {
        const auto held = hold_commits();
        unregister_temporary(held, m_path);
    }
    m_lock = {};
}

Result<void> TempDirectory::commit(bool replace) {
    if (!m_live) {
        return fail(os_error_message(ENOENT));
    }
    std::optional<fs::path> old_aside;
    {
        const auto held = hold_commits();
        native::EntryKind kind = native::EntryKind::Missing;
        // What cannot be looked at counts as taken: the rename then tells why.
        const bool taken = native::entry_kind(m_target, kind) || kind != native::EntryKind::Missing;
        if (taken && replace) {
            // The old tree moves aside under a temporary name of its own, so the two renames
            // happen together and an interrupt sees the old tree or the new one.
            fs::path aside = temporary_name(m_target);
            VELMORA_TRY(logged_rename(m_target, aside));
            if (auto renamed = logged_rename(m_path, m_target); !renamed) {
                static_cast<void>(logged_rename(aside, m_target));
                return renamed;
            }
            register_temporary(held, aside);
            old_aside = std::move(aside);
        } else if (taken) {
            return fail(os_error_message(EEXIST));
        } else {
            VELMORA_TRY(logged_rename(m_path, m_target));
        }
        unregister_temporary(held, m_path);
        m_live = false;
        m_lock = {};
    }
    if (old_aside) {
        if (remove_tree_quietly(*old_aside)) {
            program_log().debug("Removed {}", path_text(*old_aside));
        }
        const auto held = hold_commits();
        unregister_temporary(held, *old_aside);
    }
    return {};
}

} // namespace velmora::platform
