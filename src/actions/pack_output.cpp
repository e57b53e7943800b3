/*
 * Implements the two PackOutput destinations. DirectoryOutput writes each file through
 * platform::replace_file below its base; when it is built beside a target, commit renames its
 * temporary directory into place. ZipOutput passes entries to a ZipWriter, and its commit finishes
 * the archive and then publishes it.
 */
#include "actions/pack_output.hpp"

#include "platform/file_operations.hpp"
#include "platform/utf8.hpp"

namespace velmora::actions {

PackOutput::~PackOutput() = default;

DirectoryOutput::DirectoryOutput(std::filesystem::path base) : m_base(std::move(base)) {}

// m_base is declared before m_building, so it is initialized from building's path before building
// is moved away.
DirectoryOutput::DirectoryOutput(platform::TempDirectory building)
    : m_base(building.path()), m_building(std::move(building)) {}

Result<std::unique_ptr<DirectoryOutput>>
DirectoryOutput::create_beside(const std::filesystem::path& target) {
    auto building = VELMORA_TRY(platform::TempDirectory::create_beside(target));
    // Uses new rather than make_unique because the constructor is private.
    return std::unique_ptr<DirectoryOutput>(new DirectoryOutput(std::move(building)));
}

Result<void> DirectoryOutput::write_file(std::string_view name, std::string_view bytes) {
    return platform::replace_file(m_base / platform::utf8_path(name), bytes,
                                  platform::KeepExisting::Nothing);
}

Result<void> DirectoryOutput::create_dir(std::string_view name) {
    // An existing directory of that name is success; anything else of that name fails.
    return platform::create_directories(m_base / platform::utf8_path(name));
}

Result<void> DirectoryOutput::commit() {
    if (!m_building) {
        return {};
    }
    // Never over an instance that is there by now: that one is not ours to replace.
    return m_building->commit(false);
}

Result<std::unique_ptr<ZipOutput>> ZipOutput::create(const std::filesystem::path& target) {
    auto writer = VELMORA_TRY(platform::ZipWriter::create_beside(target));
    return std::unique_ptr<ZipOutput>(new ZipOutput(std::move(writer)));
}

ZipOutput::ZipOutput(platform::ZipWriter writer) : m_writer(std::move(writer)) {}

Result<void> ZipOutput::write_file(std::string_view name, std::string_view bytes) {
    return m_writer.add_file(name, bytes);
}

Result<void> ZipOutput::create_dir(std::string_view name) {
    if (!name.empty() && (name.back() == '/' || name.back() == '\\')) {
        return m_writer.add_directory(name);
    }
    // An empty name becomes the entry "/".
    return m_writer.add_directory(std::string(name) + "/");
}

Result<void> ZipOutput::commit() {
    // finish must come first, because publish renames the temporary file, which holds a complete
    // archive only once it is finished.
    VELMORA_TRY(m_writer.finish());
    return m_writer.publish();
}

} // namespace velmora::actions
