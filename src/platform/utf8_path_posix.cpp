/*
 * POSIX paths are plain byte strings, so UTF-8 text names a path as it is, and a path is shown by
 * replacing only its invalid bytes.
 */
#include "platform/utf8.hpp"

namespace velmora::platform {

std::filesystem::path utf8_path(std::string_view text) {
    return std::filesystem::path(std::string(text));
}

std::string path_text(const std::filesystem::path& path) {
    return replace_invalid_utf8(path.native());
}

bool is_unicode_path(const std::filesystem::path& path) {
    return is_valid_utf8(path.native());
}

bool is_path_text(std::string_view) {
    return true;
}

std::string path_argument(const std::filesystem::path& path) {
    return path.native();
}

} // namespace velmora::platform
