#include "platform/file_operations.hpp"

#include "platform/log.hpp"
#include "platform/native_file.hpp"
#include "platform/os_error.hpp"
#include "platform/plain_name.hpp"
#include "platform/utf8.hpp"

#include <system_error>

namespace velmora::platform {

Result<void> check_no_nul(const std::filesystem::path& path) {
    const auto& native = path.native();
    if (native.find('\0') != std::filesystem::path::string_type::npos) {
        return fail("Refusing the path \"" + escape_controls(path_text(path)) +
                    "\": it holds a NUL character");
    }
    return {};
}

Result<void> remove_tree(const std::filesystem::path& path) {
    VELMORA_TRY(check_no_nul(path));
    std::error_code error;
    const auto removed = std::filesystem::remove_all(path, error);
    if (error) {
        return fail(os_error_message(error));
    }
    if (removed > 0) {
        program_log().debug("Removed {}", path_text(path));
    }
    return {};
}

Result<void> create_directories(const std::filesystem::path& path) {
    VELMORA_TRY(check_no_nul(path));
    std::error_code error;
    std::filesystem::create_directories(path, error);
    if (error) {
        return fail(os_error_message(error));
    }
    return {};
}

Result<void> rename_path(const std::filesystem::path& from, const std::filesystem::path& to) {
    VELMORA_TRY(check_no_nul(from));
    VELMORA_TRY(check_no_nul(to));
    return native::rename_replacing(from, to);
}

} // namespace velmora::platform
