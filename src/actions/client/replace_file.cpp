#include "actions/client/replace_file.hpp"

#include "platform/temp_file.hpp"

#include <system_error>
#include <utility>

namespace velmora::actions::client {

Result<void> replace_file(const std::filesystem::path& target, std::string_view content) {
    namespace fs = std::filesystem;
    // A symbolic link stays in place; the file it names is the one replaced.
    fs::path real_target = target;
    std::error_code error;
    if (fs::is_symlink(fs::symlink_status(target, error))) {
        fs::path resolved = fs::weakly_canonical(target, error);
        if (!error) {
            real_target = std::move(resolved);
        }
    }

    auto file = VELMORA_TRY(platform::TempFile::create_beside(real_target));
    const fs::file_status old_status = fs::status(real_target, error);
    if (!error && fs::exists(old_status)) {
        // Best effort: a file whose mode cannot be copied is still better written.
        fs::permissions(file.path(), old_status.permissions(), error);
    }
    VELMORA_TRY(file.write(content));
    return file.commit();
}

} // namespace velmora::actions::client
