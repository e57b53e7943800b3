#pragma once

#include "platform/zip_archive.hpp"
#include "result.hpp"

#include <filesystem>
#include <memory>
#include <string_view>

namespace velmora::actions::prism_pack {

// Where an instance's files go: below a directory or into a ZIP archive. Names are relative
// paths with "/" as separator.
class PackOutput {
public:
    virtual ~PackOutput();

    // Writes a file named `name` holding `bytes`. Failure: the I/O or archive writer's text.
    virtual Result<void> write_file(std::string_view name, std::string_view bytes) = 0;

    // Adds the directory `name`. Failure: the I/O or archive writer's text.
    virtual Result<void> create_dir(std::string_view name) = 0;
};

// Writes below a base directory, which the caller has created. A file is written to a
// temporary file beside it and renamed over it, so an earlier file is replaced whole or not at
// all; parent directories are not created by write_file.
class DirectoryOutput final : public PackOutput {
public:
    // Writes below `base`.
    explicit DirectoryOutput(std::filesystem::path base);

    // Creates or replaces the file base/name.
    Result<void> write_file(std::string_view name, std::string_view bytes) override;

    // Creates base/name with its missing parents; an existing directory counts as success.
    Result<void> create_dir(std::string_view name) override;

private:
    std::filesystem::path m_base;
};

// Writes entries into a ZIP archive that is built in a temporary file beside the target and
// finished when the object is destroyed. It then replaces the target when mark_complete() was
// called or when nothing is at the target yet; otherwise the temporary file is removed, so an
// older archive is never lost to a failed generation.
class ZipOutput final : public PackOutput {
public:
    // Starts an empty archive for `target`. Failure: the I/O error's text.
    static Result<std::unique_ptr<ZipOutput>> create(const std::filesystem::path& target);

    // Finishes the archive and places it as described above. A failure is noted on standard
    // error (without a line end) and goes no further.
    ~ZipOutput() override;

    ZipOutput(const ZipOutput&) = delete;
    ZipOutput& operator=(const ZipOutput&) = delete;

    // Adds a file entry: DEFLATE level 6, dated 1980-01-01 00:00:00, mode 0644. A name already
    // written fails with a message holding "Duplicate filename: " and the name.
    Result<void> write_file(std::string_view name, std::string_view bytes) override;

    // Adds a directory entry named `name` plus "/", or `name` itself when it already ends in "/"
    // or "\": stored, mode 0755 with the MS-DOS directory attribute.
    Result<void> create_dir(std::string_view name) override;

    // Records that every entry has been written, so the finished archive replaces the target.
    void mark_complete();

private:
    explicit ZipOutput(platform::ZipWriter writer);

    platform::ZipWriter m_writer;
    bool m_complete = false;
};

} // namespace velmora::actions::prism_pack
