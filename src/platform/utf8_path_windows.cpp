/*
 * Windows paths are UTF-16, so text goes through windows::widen and windows::narrow, and only
 * valid UTF-8 or UTF-16 without unpaired surrogates converts without becoming U+FFFD.
 */
#include "platform/utf8.hpp"
#include "platform/windows_text.hpp"

#include <string>
#include <string_view>

namespace velmora::platform {

std::filesystem::path utf8_path(std::string_view text) {
    return std::filesystem::path(windows::widen(text));
}

std::string path_text(const std::filesystem::path& path) {
    return windows::narrow(path.native());
}

bool is_unicode_path(const std::filesystem::path& path) {
    return !windows::has_unpaired_surrogate(path.native());
}

bool is_path_text(std::string_view text) {
    return is_valid_utf8(text);
}

std::string path_argument(const std::filesystem::path& path) {
    return path_text(path);
}

} // namespace velmora::platform
