/*
 * Implements the two instance outputs. DirectoryOutput writes each file through a temporary file
 * renamed into place. ZipOutput streams entries into a ZipWriter and decides in its destructor
 * whether the finished archive is published over the target.
 */
#include "actions/prism_pack/pack_output.hpp"

#include "platform/file_operations.hpp"
#include "platform/os_error.hpp"
#include "platform/temp_file.hpp"

#include <iostream>
#include <system_error>

namespace velmora::actions::prism_pack {

PackOutput::~PackOutput() = default;

DirectoryOutput::DirectoryOutput(std::filesystem::path base) : m_base(std::move(base)) {}

Result<void> DirectoryOutput::write_file(std::string_view name, std::string_view bytes) {
    // The temporary file sits beside base/name, so its parent must already exist. commit puts it
    // over the final name only after every byte was written.
    auto file = VELMORA_TRY(platform::TempFile::create_beside(m_base / name));
    VELMORA_TRY(file.write(bytes));
    return file.commit();
}

Result<void> DirectoryOutput::create_dir(std::string_view name) {
    const auto path = m_base / name;
    VELMORA_TRY(platform::create_directories(path));
    std::error_code error;
    // create_directories reports nothing when the path already names a directory; anything
    // else of that name is a failure.
    if (!std::filesystem::is_directory(path, error)) {
        // When the check itself failed, its error is reported; otherwise the path exists as
        // something other than a directory.
        return fail(platform::os_error_message(error ? error : std::make_error_code(std::errc::not_a_directory)));
    }
    return {};
}

Result<std::unique_ptr<ZipOutput>> ZipOutput::create(const std::filesystem::path& target) {
    auto writer = VELMORA_TRY(platform::ZipWriter::create_beside(target));
    return std::unique_ptr<ZipOutput>(new ZipOutput(std::move(writer)));
}

ZipOutput::ZipOutput(platform::ZipWriter writer) : m_writer(std::move(writer)) {}

ZipOutput::~ZipOutput() {
    const auto note = [](const std::string& message) {
        std::cerr << "Failed to finish the instance archive: " << message << std::flush;
    };
    if (auto finished = m_writer.finish(); !finished) {
        note(finished.error());
        return; // the writer removes its temporary file
    }
    std::error_code error;
    // symlink_status does not follow links, so even a dangling link at the target counts as taken.
    // A failed check also counts as taken.
    const bool target_taken = std::filesystem::symlink_status(m_writer.target(), error).type() !=
                              std::filesystem::file_type::not_found;
    if (m_complete || !target_taken) {
        if (auto published = m_writer.publish(); !published) {
            note(published.error());
        }
    }
    // Otherwise the writer removes the finished but incomplete archive when it is dropped.
}

Result<void> ZipOutput::write_file(std::string_view name, std::string_view bytes) {
    return m_writer.add_file(name, bytes);
}

Result<void> ZipOutput::create_dir(std::string_view name) {
    // A name ending in either separator is passed unchanged, and an empty name becomes the entry
    // "/".
    if (!name.empty() && (name.back() == '/' || name.back() == '\\')) {
        return m_writer.add_directory(name);
    }
    return m_writer.add_directory(std::string(name) + "/");
}

// Without this call an existing target survives, because the destructor then publishes only when
// nothing is at the target.
void ZipOutput::mark_complete() { m_complete = true; }

} // namespace velmora::actions::prism_pack
