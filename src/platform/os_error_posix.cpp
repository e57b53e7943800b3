#include "platform/os_error.hpp"

#include <fmt/format.h>

#include <cstring>

namespace velmora::platform {

std::string os_error_message(int errnum) {
    // strerror_r (GNU flavour) may return a static text instead of filling the buffer.
    char buffer[256] = {};
    const char* text = ::strerror_r(errnum, buffer, sizeof buffer);
    return fmt::format("{} (os error {})", text, errnum);
}

std::string os_error_message(const std::error_code& error) {
    if (error.category() == std::generic_category() || error.category() == std::system_category()) {
        return os_error_message(error.value());
    }
    return error.message();
}

} // namespace velmora::platform
