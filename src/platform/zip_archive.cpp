#include "platform/zip_archive.hpp"

#include "platform/native_file.hpp"
#include "platform/os_error.hpp"
#include "platform/utf8.hpp"
#include "platform/zip_error.hpp"

#include <fmt/format.h>
#include <zip.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace velmora::platform {

namespace {

// Every entry we write ourselves carries this date: 1980-01-01 00:00:00.
constexpr zip_uint16_t k_dos_date = 0x0021;
constexpr zip_uint16_t k_dos_time = 0;
constexpr int k_deflate_level = 6;
constexpr zip_uint32_t k_file_attributes = 0100644U << 16;
constexpr zip_uint32_t k_directory_attributes = (040755U << 16) | 0x10U;

// A finished archive without entries: the end-of-central-directory record alone.
constexpr std::array<char, 22> k_empty_archive{'P', 'K', 5, 6};

std::string message_of(const zip_error_t* error) {
    return zip_error_message(zip_error_code_zip(error), zip_error_code_system(error));
}

struct ZipFileClose {
    void operator()(zip_file_t* file) const noexcept { zip_fclose(file); }
};

struct ZipSourceFree {
    void operator()(zip_source_t* source) const noexcept { zip_source_free(source); }
};

using ZipSourcePtr = std::unique_ptr<zip_source_t, ZipSourceFree>;

// Calls `create` (one of libzip's source constructors) with an error record; a failure becomes
// libzip's message.
template <class Create> Result<zip_source_t*> create_source(Create create) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = create(&error);
    std::string message = source == nullptr ? message_of(&error) : std::string();
    zip_error_fini(&error);
    if (source == nullptr) {
        return fail(std::move(message));
    }
    return source;
}

zip_source_t* empty_buffer(zip_error_t* error) {
    return zip_source_buffer_create(nullptr, 0, 0, error);
}

// Opens an archive over `source` (ZIP_RDONLY to read, ZIP_TRUNCATE to write a new one); the
// source is freed on failure.
Result<zip_t*> open_source(zip_source_t* source, int flags) {
    zip_error_t error;
    zip_error_init(&error);
    zip_t* archive = zip_open_from_source(source, flags, &error);
    if (archive == nullptr) {
        zip_source_free(source);
        auto message = message_of(&error);
        zip_error_fini(&error);
        return fail(std::move(message));
    }
    zip_error_fini(&error);
    return archive;
}

} // namespace

void detail::ZipSourceRelease::operator()(zip_source* source) const noexcept {
    zip_source_free(source);
}

void detail::ZipDiscard::operator()(zip* archive) const noexcept {
    zip_discard(archive);
}

// ---------------------------------------------------------------------------------------------
// Reading

Result<ZipArchive> ZipArchive::open_file(const std::filesystem::path& path) {
    // Opened here, not by libzip, so that a missing or unreadable file gives the system's text.
    std::FILE* file = nullptr;
    if (const int error = native::open_for_reading(path, file); error != 0) {
        return fail(os_error_message(error));
    }
    // libzip takes an empty file for an empty archive; it has no end record, so it is none.
    switch (native::kind_of(file)) {
    case native::FileKind::EmptyFile:
        std::fclose(file);
        return fail(zip_error_message(ZIP_ER_NOZIP, 0));
    case native::FileKind::Directory:
        // A directory opens but cannot be read.
        std::fclose(file);
        return fail(zip_error_message(ZIP_ER_READ, EISDIR));
    case native::FileKind::Other:
        break;
    }
    auto source = create_source(
        [file](zip_error_t* error) { return zip_source_filep_create(file, 0, -1, error); });
    if (!source) {
        std::fclose(file);
        return fail(std::move(source).error());
    }
    return ZipArchive(VELMORA_TRY(open_source(*source, ZIP_RDONLY)));
}

Result<ZipArchive> ZipArchive::open_memory(std::span<const std::byte> bytes) {
    if (bytes.empty()) {
        return fail(zip_error_message(ZIP_ER_NOZIP, 0));
    }
    zip_source_t* source = VELMORA_TRY(create_source([bytes](zip_error_t* error) {
        return zip_source_buffer_create(bytes.data(), bytes.size(), 0, error);
    }));
    return ZipArchive(VELMORA_TRY(open_source(source, ZIP_RDONLY)));
}

std::uint64_t ZipArchive::size() const {
    const zip_int64_t count = zip_get_num_entries(m_handle.get(), 0);
    return count < 0 ? 0 : static_cast<std::uint64_t>(count);
}

Result<ZipEntry> ZipArchive::entry(std::uint64_t index) const {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(m_handle.get(), index, ZIP_FL_ENC_RAW, &stat) != 0) {
        return fail(message_of(zip_get_error(m_handle.get())));
    }
    ZipEntry entry;
    entry.name = stat.name != nullptr ? stat.name : "";
    entry.method = stat.comp_method;
    entry.crc = stat.crc;
    entry.size = stat.size;
    entry.compressed_size = stat.comp_size;
    entry.mtime = stat.mtime;
    return entry;
}

std::optional<std::uint64_t> ZipArchive::find(std::string_view name) const {
    if (name.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    const zip_int64_t index =
        zip_name_locate(m_handle.get(), std::string(name).c_str(), ZIP_FL_ENC_RAW);
    if (index < 0) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(index);
}

Result<std::string> ZipArchive::read_with(std::uint64_t index, unsigned flags,
                                          std::optional<std::uint64_t> max_size) const {
    zip_t* archive = m_handle.get();
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive, index, 0, &stat) != 0) {
        return fail(message_of(zip_get_error(archive)));
    }
    const auto too_large = [&] {
        return fail(fmt::format("archive entry {} is larger than the limit of {} bytes",
                                stat.name != nullptr ? stat.name : "", *max_size));
    };
    if (max_size && (stat.valid & ZIP_STAT_SIZE) != 0 && stat.size > *max_size) {
        return too_large();
    }
    std::unique_ptr<zip_file_t, ZipFileClose> file(zip_fopen_index(archive, index, flags));
    if (!file) {
        const zip_error_t* error = zip_get_error(archive);
        if (zip_error_code_zip(error) == ZIP_ER_COMPNOTSUPP &&
            (stat.valid & ZIP_STAT_COMP_METHOD) != 0) {
            return fail(fmt::format("compression method not supported: {}", stat.comp_method));
        }
        return fail(message_of(error));
    }
    std::string data;
    if ((stat.valid & ZIP_STAT_SIZE) != 0) {
        // Only a hint: a damaged header may claim any size.
        data.reserve(static_cast<std::size_t>(
            std::min<zip_uint64_t>({stat.size, 1U << 24, max_size.value_or(stat.size)})));
    }
    std::array<char, 16384> buffer;
    for (;;) {
        const zip_int64_t count = zip_fread(file.get(), buffer.data(), buffer.size());
        if (count < 0) {
            return fail(message_of(zip_file_get_error(file.get())));
        }
        if (count == 0) {
            break;
        }
        data.append(buffer.data(), static_cast<std::size_t>(count));
        // The declared size may lie: a small entry can inflate without end, so the limit holds
        // while inflating too.
        if (max_size && data.size() > *max_size) {
            return too_large();
        }
    }
    return data;
}

Result<std::string> ZipArchive::read(std::uint64_t index) const {
    return read_with(index, 0);
}

Result<std::string> ZipArchive::read_text(std::uint64_t index,
                                          std::optional<std::uint64_t> max_size) const {
    auto data = VELMORA_TRY(read_with(index, 0, max_size));
    if (!is_valid_utf8(data)) {
        return fail("stream did not contain valid UTF-8");
    }
    return data;
}

Result<std::string> ZipArchive::read_raw(std::uint64_t index) const {
    return read_with(index, ZIP_FL_COMPRESSED);
}

// ---------------------------------------------------------------------------------------------
// Writing

Result<ZipWriter> ZipWriter::create_beside(const std::filesystem::path& target) {
    auto file = VELMORA_TRY(TempFile::create_beside(target));
    zip_source_t* buffer = VELMORA_TRY(create_source(empty_buffer));
    // One reference for the archive, one for us: the bytes are read after zip_close.
    zip_source_keep(buffer);
    ZipSourcePtr kept(buffer);
    zip_t* archive = VELMORA_TRY(open_source(buffer, ZIP_TRUNCATE));
    return ZipWriter(kept.release(), archive, std::move(file));
}

std::string ZipWriter::last_error() const {
    return message_of(zip_get_error(m_handle.get()));
}

Result<std::uint64_t> ZipWriter::add_entry(std::string_view name, zip_source_t* source) {
    ZipSourcePtr owned(source);
    if (!m_handle) {
        return fail("the archive is already finished");
    }
    if (name.find('\0') != std::string_view::npos) {
        return fail(fmt::format("invalid entry name: {}", name.substr(0, name.find('\0'))));
    }
    const zip_int64_t index =
        zip_file_add(m_handle.get(), std::string(name).c_str(), owned.get(), 0);
    if (index < 0) {
        // libzip's own text ("File already exists") does not say which name.
        if (zip_error_code_zip(zip_get_error(m_handle.get())) == ZIP_ER_EXISTS) {
            return fail(fmt::format("Duplicate filename: {}", name));
        }
        return fail(last_error());
    }
    static_cast<void>(owned.release()); // the archive owns it now
    ++m_entries;
    return static_cast<std::uint64_t>(index);
}

Result<void> ZipWriter::set_written_entry_settings(std::uint64_t index, bool directory) {
    zip_t* archive = m_handle.get();
    const bool ok =
        zip_set_file_compression(archive, index, directory ? ZIP_CM_STORE : ZIP_CM_DEFLATE,
                                 directory ? 0 : k_deflate_level) == 0 &&
        zip_file_set_dostime(archive, index, k_dos_time, k_dos_date, 0) == 0 &&
        zip_file_set_external_attributes(archive, index, 0, ZIP_OPSYS_UNIX,
                                         directory ? k_directory_attributes : k_file_attributes) ==
            0;
    if (!ok) {
        return fail(last_error());
    }
    return {};
}

namespace {

// A source over its own copy of `bytes`: libzip reads the data only when the archive is written.
Result<zip_source_t*> copied_source(std::string_view bytes) {
    if (bytes.empty()) {
        return create_source(empty_buffer);
    }
    void* copy = std::malloc(bytes.size());
    if (copy == nullptr) {
        return fail("out of memory");
    }
    std::memcpy(copy, bytes.data(), bytes.size());
    auto source = create_source(
        [&](zip_error_t* error) { return zip_source_buffer_create(copy, bytes.size(), 1, error); });
    if (!source) {
        std::free(copy);
    }
    return source;
}

} // namespace

Result<void> ZipWriter::add_file(std::string_view name, std::string_view bytes) {
    zip_source_t* source = VELMORA_TRY(copied_source(bytes));
    const auto index = VELMORA_TRY(add_entry(name, source));
    return set_written_entry_settings(index, false);
}

Result<void> ZipWriter::add_directory(std::string_view name) {
    zip_source_t* source = VELMORA_TRY(create_source(empty_buffer));
    const auto index = VELMORA_TRY(add_entry(name, source));
    return set_written_entry_settings(index, true);
}

Result<void> ZipWriter::copy_stored(const ZipArchive& source, std::uint64_t index) {
    if (!m_handle) {
        return fail("the archive is already finished");
    }
    zip_t* from = source.m_handle.get();
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(from, index, ZIP_FL_ENC_RAW, &stat) != 0 || stat.name == nullptr) {
        return fail(message_of(zip_get_error(from)));
    }
    // ZIP_FL_COMPRESSED: the entry's compressed bytes travel unchanged, with its method, CRC-32,
    // sizes and time; nothing is inflated or deflated again.
    zip_source_t* data = zip_source_zip(m_handle.get(), from, index, ZIP_FL_COMPRESSED, 0, -1);
    if (data == nullptr) {
        return fail(last_error());
    }
    const auto added = VELMORA_TRY(add_entry(stat.name, data));
    // libzip takes the time from the source, except for an empty entry, which it rebuilds from
    // nothing; setting it here keeps every copy's time.
    if ((stat.valid & ZIP_STAT_MTIME) != 0 &&
        zip_file_set_mtime(m_handle.get(), added, stat.mtime, 0) != 0) {
        return fail(last_error());
    }
    return {};
}

Result<void> ZipWriter::finish() {
    if (!m_handle) {
        return fail("the archive is already finished");
    }
    if (zip_close(m_handle.get()) != 0) {
        // The handle stays open; the destructor discards it and removes the temporary file.
        return fail(last_error());
    }
    static_cast<void>(m_handle.release()); // zip_close freed it
    if (m_entries == 0) {
        // libzip writes nothing for an archive without entries; we keep a valid empty one.
        VELMORA_TRY(m_file.write({k_empty_archive.data(), k_empty_archive.size()}));
    } else {
        VELMORA_TRY(write_built_archive());
    }
    VELMORA_TRY(m_file.close());
    m_finished = true;
    return {};
}

Result<void> ZipWriter::write_built_archive() {
    zip_source_t* buffer = m_buffer.get();
    if (zip_source_open(buffer) != 0) {
        return fail(message_of(zip_source_error(buffer)));
    }
    std::array<char, 65536> chunk{};
    Result<void> written;
    while (written) {
        const zip_int64_t got = zip_source_read(buffer, chunk.data(), chunk.size());
        if (got < 0) {
            written = fail(message_of(zip_source_error(buffer)));
        } else if (got == 0) {
            break;
        } else {
            written = m_file.write({chunk.data(), static_cast<std::size_t>(got)});
        }
    }
    zip_source_close(buffer);
    return written;
}

Result<void> ZipWriter::publish() {
    if (!m_finished) {
        return fail("the archive is not finished");
    }
    return m_file.commit();
}

Result<void> ZipWriter::publish(const std::unique_lock<std::mutex>& held) {
    if (!m_finished) {
        return fail("the archive is not finished");
    }
    return m_file.commit(held);
}

} // namespace velmora::platform
