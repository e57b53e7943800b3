#pragma once

#include "platform/temporary_lock.hpp"
#include "result.hpp"

#include <filesystem>
#include <mutex>
#include <string_view>

namespace velmora::platform {

// A new file beside a target that replaces the target only when committed, so that a failed
// write never leaves a half-written file in its place. Dropped uncommitted, it is removed. Until
// then it holds its TemporaryLock, so no other run's sweep removes it.
class TempFile {
  public:
    // Creates a new, empty file with a unique hidden name in the target's directory, with the
    // permissions a new file gets (0666 less the umask; on Windows, which has no mode bits, a
    // writable file). Failure: the I/O error's description, or a refusal of a target path that
    // holds a NUL.
    static Result<TempFile> create_beside(const std::filesystem::path& target);

    TempFile(TempFile&& other) noexcept;
    TempFile& operator=(TempFile&& other) noexcept;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile();

    // The temporary file's path and the path it replaces on commit.
    const std::filesystem::path& path() const { return m_path; }
    const std::filesystem::path& target() const { return m_target; }

    // Appends all of `bytes` to the open file. Failure: the I/O error's description.
    Result<void> write(std::string_view bytes);

    // Gives the open file the owner, group and permissions of the file at `existing` (links
    // followed; nothing when nothing is there), as native::take_owner_and_mode() does, and has
    // the commit keep what else `existing` has (native::rename_keeping_existing()). Failure: the
    // I/O error's description, e.g. "Operation not permitted (os error 1)" for another user's
    // file.
    Result<void> take_owner_and_mode(const std::filesystem::path& existing);

    // Closes the descriptor (others may then write the file by its path); reports a failed close.
    Result<void> close();

    // Closes the file and lets go of its lock, so that another file can be renamed over it
    // (Windows refuses to replace a file that any handle holds): for a name taken to put a file
    // aside. Reports a failed close.
    Result<void> close_for_replacement();

    // Closes the file and renames it over the target. On failure the temporary file is removed
    // and the target stays as it was.
    Result<void> commit();

    // As commit(), inside the caller's hold_commits(), so that several renames happen together
    // as far as an interrupt can tell.
    Result<void> commit(const std::unique_lock<std::mutex>& held);

  private:
    TempFile(int fd, TemporaryLock lock, std::filesystem::path path, std::filesystem::path target);
    void discard() noexcept;

    int m_fd = -1;
    TemporaryLock m_lock;
    std::filesystem::path m_path;
    std::filesystem::path m_target;
    bool m_live = false; // the file exists and is ours to remove
    bool m_keep_existing = false;
};

// A new directory beside a target, filled by the caller and renamed into place only when
// committed, so that a failed or interrupted build never leaves a half-made tree there. Dropped
// uncommitted, it is removed with everything below it. Until then it holds its TemporaryLock.
class TempDirectory {
  public:
    // Creates a new, empty directory with a unique hidden name in the target's directory.
    // Failure: the I/O error's description, or the NUL refusal.
    static Result<TempDirectory> create_beside(const std::filesystem::path& target);

    TempDirectory(TempDirectory&& other) noexcept;
    TempDirectory& operator=(TempDirectory&& other) noexcept;
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;
    ~TempDirectory();

    const std::filesystem::path& path() const { return m_path; }
    const std::filesystem::path& target() const { return m_target; }

    // Renames the directory to the target. Anything at the target fails ("File exists (os error
    // 17)") unless `replace`, which swaps the old tree out and removes it. On failure the
    // directory stays and is removed when dropped; the target stays as it was.
    Result<void> commit(bool replace);

  private:
    TempDirectory(TemporaryLock lock, std::filesystem::path path, std::filesystem::path target);
    void discard() noexcept;

    TemporaryLock m_lock;
    std::filesystem::path m_path;
    std::filesystem::path m_target;
    bool m_live = false;
};

// What replace_file keeps of the file it replaces.
enum class KeepExisting {
    // The target is replaced as it is: a symbolic link there gives way to the new file, which
    // has the permissions a new file gets.
    Nothing,
    // The user's own file, rewritten as in place: a symbolic link is followed and the file it
    // names replaced; one the user may not write fails as a write in place would ("Permission
    // denied (os error 13)", also for a read-only file on Windows) before anything is written;
    // the new file takes the earlier file's owner, group and permissions.
    LinkAndMode,
};

// Writes `content` to a new temporary file beside `target` and renames it over `target`, so a
// failed write leaves the earlier file whole. Failure: the I/O error's description; the
// temporary file is removed again.
Result<void> replace_file(const std::filesystem::path& target, std::string_view content,
                          KeepExisting keep);

// Whether replace_file(target, ..., KeepExisting::LinkAndMode) could replace the file now, asked
// without changing anything, so that a caller can fail before its other writes: the replacement
// makes the same checks first, with the same failure messages ("Permission denied (os error
// 13)" for a file the user may not write or a directory the new file cannot be made in,
// "Operation not permitted (os error 1)" for another user's file). Nothing there passes.
Result<void> check_replaceable(const std::filesystem::path& target);

// Whether `name` has the form of the temporary names above (".{name}.{12 hex digits}.tmp").
bool is_temporary_name(std::string_view name);

// Puts back the user's file at `target` (links followed, as replace_file(..., LinkAndMode)
// follows them) that a replacement keeping it parked and could not put back itself (on Windows,
// killed between ReplaceFileW's two renames): where nothing is at the target, the newest file
// parked beside it (".{name}.{12 hex digits}.kept", a name no sweep removes) takes its place.
// Every parked file that stays (a file is at the target) is left as it is. Each is said in the
// program's log (info, warn). Failures are logged and otherwise ignored. Call it while holding
// the directory's installation lock.
void restore_parked_file(const std::filesystem::path& target);

// Removes what a killed run (SIGKILL, power loss) left under temporary names directly in `dir`,
// or, with `below`, anywhere below it (symbolic links are not followed). A temporary that a run
// still holds (TemporaryLock) stays, also one of a run in another directory whose links lead
// here, and so does one whose lock cannot be asked for. Call it while holding the directory's
// installation lock. Failures are ignored.
void remove_stale_temporaries(const std::filesystem::path& dir, bool below = false);

} // namespace velmora::platform
