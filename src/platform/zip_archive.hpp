#pragma once

#include "platform/temp_file.hpp"
#include "result.hpp"

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

struct zip;
struct zip_source;

namespace velmora::platform {

// What the central directory says about one entry of an archive.
struct ZipEntry {
    std::string name;         // the stored name, unchanged
    std::uint16_t method = 0; // 0 stored, 8 DEFLATE, ...
    std::uint32_t crc = 0;    // CRC-32 of the uncompressed data
    std::uint64_t size = 0;   // uncompressed size
    std::uint64_t compressed_size = 0;
    std::time_t mtime = 0; // the DOS time as local time

    friend bool operator==(const ZipEntry&, const ZipEntry&) = default;
};

namespace detail {
struct ZipDiscard {
    void operator()(zip* archive) const noexcept;
};
struct ZipSourceRelease {
    void operator()(zip_source* source) const noexcept;
};
} // namespace detail

// A ZIP archive opened for reading. Owns its libzip handle; move-only.
class ZipArchive {
  public:
    // Opens the archive in the file at `path`. Failure: the I/O error's description when the file
    // cannot be opened, else our text for the archive's defect (see zip_error_message).
    static Result<ZipArchive> open_file(const std::filesystem::path& path);

    // Opens an archive held in memory. The bytes are not copied: they must outlive the archive
    // (and every writer that copies entries from it).
    static Result<ZipArchive> open_memory(std::span<const std::byte> bytes);

    // The number of entries.
    std::uint64_t size() const;

    // The central-directory facts of the entry at `index`.
    Result<ZipEntry> entry(std::uint64_t index) const;

    // The index of the entry whose stored name is exactly `name` (case-sensitive, no encoding
    // conversion); nothing when there is none.
    std::optional<std::uint64_t> find(std::string_view name) const;

    // The entry's data with its compression undone and its CRC-32 verified.
    Result<std::string> read(std::uint64_t index) const;

    // As read, and the data must be valid UTF-8 ("stream did not contain valid UTF-8"). With
    // `max_size`, an entry larger than that many bytes once inflated fails with "archive entry
    // {name} is larger than the limit of {max_size} bytes", however small its declared size.
    Result<std::string> read_text(std::uint64_t index,
                                  std::optional<std::uint64_t> max_size = std::nullopt) const;

    // The entry's data exactly as stored (compressed bytes, nothing checked).
    Result<std::string> read_raw(std::uint64_t index) const;

  private:
    friend class ZipWriter;
    explicit ZipArchive(zip* handle) : m_handle(handle) {}
    Result<std::string> read_with(std::uint64_t index, unsigned flags,
                                  std::optional<std::uint64_t> max_size = std::nullopt) const;

    std::unique_ptr<zip, detail::ZipDiscard> m_handle;
};

// A ZIP archive being built in memory and written into a temporary file beside its target, so
// that the target is replaced only by a finished archive and no file of the archive library's
// own ever lies beside it. Owns its libzip handle and the temporary file; move-only. Dropped
// before publish(), it removes the temporary file.
class ZipWriter {
  public:
    // Creates the temporary file beside `target` and starts an empty archive in it. Failure: the
    // I/O error's description.
    static Result<ZipWriter> create_beside(const std::filesystem::path& target);

    // Adds a file entry named `name` holding `bytes`: DEFLATE at level 6, dated 1980-01-01
    // 00:00:00, Unix mode 0100644. A name already in the archive is refused with
    // "Duplicate filename: {name}".
    Result<void> add_file(std::string_view name, std::string_view bytes);

    // Adds a directory entry stored under exactly `name` (the caller supplies any trailing
    // slash): no data, stored, dated 1980-01-01 00:00:00, Unix mode 040755 and the MS-DOS
    // directory attribute. Duplicates are refused as for add_file.
    Result<void> add_directory(std::string_view name);

    // Adds entry `index` of `source` as stored: same name, method, compressed bytes, CRC-32,
    // sizes and time. `source` must stay open until finish() has returned.
    Result<void> copy_stored(const ZipArchive& source, std::uint64_t index);

    // The number of entries added so far.
    std::uint64_t size() const { return m_entries; }

    // Builds the archive (entries and central directory) and writes it into the temporary file,
    // which it closes. Called once; later entry calls fail. Failure: the archive library's or
    // the I/O error's description (a full disk shows here).
    Result<void> finish();

    // After finish(): renames the temporary file over the target. On failure the temporary file
    // is removed and the target stays as it was.
    Result<void> publish();

    // As publish(), inside the caller's hold_commits() (see TempFile::commit).
    Result<void> publish(const std::unique_lock<std::mutex>& held);

    // The temporary file's path and the target's.
    const std::filesystem::path& temp_path() const { return m_file.path(); }
    const std::filesystem::path& target() const { return m_file.target(); }

  private:
    ZipWriter(zip_source* buffer, zip* handle, TempFile file)
        : m_buffer(buffer), m_handle(handle), m_file(std::move(file)) {}
    Result<std::uint64_t> add_entry(std::string_view name, ::zip_source* source);
    Result<void> set_written_entry_settings(std::uint64_t index, bool directory);
    std::string last_error() const;

    Result<void> write_built_archive();

    std::unique_ptr<zip_source, detail::ZipSourceRelease> m_buffer; // the archive's bytes
    std::unique_ptr<zip, detail::ZipDiscard> m_handle;
    TempFile m_file;
    std::uint64_t m_entries = 0;
    bool m_finished = false;
};

} // namespace velmora::platform
