#pragma once

#include "platform/temp_file.hpp"
#include "platform/zip_archive.hpp"
#include "result.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

namespace velmora::actions {

// Where an instance's files go: below a directory or into a ZIP archive. Names are relative
// paths with "/" as separator. What is written becomes visible under the target only through
// commit(); an output dropped uncommitted publishes nothing.
class PackOutput {
  public:
    virtual ~PackOutput();

    // Writes a file named `name` holding `bytes`. Failure: the I/O or archive writer's text.
    virtual Result<void> write_file(std::string_view name, std::string_view bytes) = 0;

    // Adds the directory `name`. Failure: the I/O or archive writer's text.
    virtual Result<void> create_dir(std::string_view name) = 0;

    // Publishes what was written as the finished output. Called once, after the last write.
    // Failure: the I/O or archive writer's text; the target then stays as it was.
    virtual Result<void> commit() = 0;
};

// Writes below a base directory. A file is written to a temporary file beside it and renamed
// over it, so an earlier file is replaced whole or not at all; parent directories are not
// created by write_file.
class DirectoryOutput final : public PackOutput {
  public:
    // Writes below `base`, which the caller has created; every write lands there at once and
    // commit() does nothing.
    explicit DirectoryOutput(std::filesystem::path base);

    // Builds a new directory in a temporary directory beside `target`; commit() renames it to
    // `target`, which must not exist by then. Dropped uncommitted, the temporary directory is
    // removed with everything in it. Failure: the I/O error's text.
    static Result<std::unique_ptr<DirectoryOutput>>
    create_beside(const std::filesystem::path& target);

    // Creates or replaces the file base/name.
    Result<void> write_file(std::string_view name, std::string_view bytes) override;

    // Creates base/name with its missing parents; an existing directory counts as success.
    Result<void> create_dir(std::string_view name) override;

    // Renames a directory built beside its target into place ("File exists (os error 17)" when
    // something is there by then); nothing for a plain base directory.
    Result<void> commit() override;

  private:
    explicit DirectoryOutput(platform::TempDirectory building);

    std::filesystem::path m_base;
    std::optional<platform::TempDirectory> m_building;
};

// Writes entries into a ZIP archive that is built in memory and, on commit(), written through a
// temporary file beside the target and renamed over it. Dropped uncommitted, it only removes
// its temporary file, so a failed generation never touches the target.
class ZipOutput final : public PackOutput {
  public:
    // Starts an empty archive for `target`. Failure: the I/O error's text.
    static Result<std::unique_ptr<ZipOutput>> create(const std::filesystem::path& target);

    ZipOutput(const ZipOutput&) = delete;
    ZipOutput& operator=(const ZipOutput&) = delete;

    // Adds a file entry: DEFLATE level 6, dated 1980-01-01 00:00:00, mode 0644. A name already
    // written fails with a message holding "Duplicate filename: " and the name.
    Result<void> write_file(std::string_view name, std::string_view bytes) override;

    // Adds a directory entry named `name` plus "/", or `name` itself when it already ends in "/"
    // or "\": stored, mode 0755 with the MS-DOS directory attribute.
    Result<void> create_dir(std::string_view name) override;

    // Finishes the archive into its temporary file (a full disk fails here) and renames it over
    // the target, replacing an older archive.
    Result<void> commit() override;

  private:
    explicit ZipOutput(platform::ZipWriter writer);

    platform::ZipWriter m_writer;
};

} // namespace velmora::actions
