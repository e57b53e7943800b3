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
    const std::wstring_view text = path.native();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (windows::is_unpaired_surrogate(text, i)) {
            return false;
        }
    }
    return true;
}

std::string path_argument(const std::filesystem::path& path) {
    return path_text(path);
}

} // namespace velmora::platform
