#pragma once

#include "result.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace velmora::platform {

// Fails with a message naming the path when it holds a NUL byte, which the system would take
// as its end and so act on another path; succeeds otherwise.
Result<void> check_no_nul(const std::filesystem::path& path);

// Removes `path` and everything below it, never entering a link: a symbolic link (on Windows
// also a junction) is removed itself, wherever it is in the tree, and what it names stays;
// nothing there is success. Failure: the NUL refusal or the I/O error's description.
Result<void> remove_tree(const std::filesystem::path& path);

// remove_tree() without the NUL check and the record of the removal, for clean-ups whose
// failure changes nothing (the interrupt's, a dropped temporary directory). True when something
// was there and all of it went.
bool remove_tree_quietly(const std::filesystem::path& path) noexcept;

// What a path leads to, links followed.
enum class PathKind { Missing, Directory, File, Other };

// What is at `path`, links followed: Missing also for a link to nothing and for a path that
// cannot be looked at (below a directory the user may not search, say).
PathKind path_kind(const std::filesystem::path& path);

// Whether anything is at `path` itself, a link to nothing too; false also when it cannot be
// looked at.
bool entry_exists(const std::filesystem::path& path);

// The whole content of the file at `path`. Failure: the NUL refusal or the I/O error's
// description.
Result<std::string> read_whole_file(const std::filesystem::path& path);

// Fails with "Is a directory (os error 21)" when a directory (not a link to one) stands at
// `target`, where a file is to be renamed: the rename would fail there, and on Windows with
// another text. Anything else at the name, or nothing, is success.
Result<void> refuse_directory(const std::filesystem::path& target);

// `path` made absolute with every link resolved, as the system names the place it reaches (on
// Windows the final path of the opened file). Failure: the NUL refusal or the I/O error's
// description, e.g. for a path that does not exist.
Result<std::filesystem::path> canonical_path(const std::filesystem::path& path);

// Creates `path` with its missing parents; an existing directory is success. Failure: the NUL
// refusal or the I/O error's description.
Result<void> create_directories(const std::filesystem::path& path);

// The directories that one piece of work made for its files, to be removed again when it fails.
// Dropped without keep(), it removes them innermost first while they are empty, and so never
// one that the caller found there or one in which anyone else has put something meanwhile (nor
// the directories above that one). What another such record of this process made and could
// not remove, because this one's work was in it, goes too once this one's is gone, while empty.
class CreatedDirectories {
  public:
    CreatedDirectories() = default;
    CreatedDirectories(CreatedDirectories&& other) noexcept;
    CreatedDirectories& operator=(CreatedDirectories&& other) noexcept;
    CreatedDirectories(const CreatedDirectories&) = delete;
    CreatedDirectories& operator=(const CreatedDirectories&) = delete;
    ~CreatedDirectories();

    // Creates `path` with its missing parents as create_directories() does and records the
    // directories that this call made. On failure those made so far are recorded too.
    Result<void> create(const std::filesystem::path& path);

    // The recorded directories, outermost first.
    const std::vector<std::filesystem::path>& paths() const { return m_paths; }

    // The work succeeded: the directories stay.
    void keep() noexcept;

  private:
    void remove_empty() noexcept;

    std::vector<std::filesystem::path> m_paths;
    // What create() was asked for, made here or found.
    std::vector<std::filesystem::path> m_reached;
};

// Renames `from` to `to`, replacing a file there. Failure: the NUL refusal or the I/O error's
// description. On Windows a file another program has open without sharing its deletion cannot
// be replaced, and a directory moves only to a free name.
Result<void> rename_path(const std::filesystem::path& from, const std::filesystem::path& to);

} // namespace velmora::platform
