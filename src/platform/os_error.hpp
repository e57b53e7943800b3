#pragma once

#include <string>
#include <system_error>

namespace velmora::platform {

// The operating system's description of `errnum` followed by its number, in the form
// "No such file or directory (os error 2)".
std::string os_error_message(int errnum);

// The same form for an error code from std::filesystem or the system category.
std::string os_error_message(const std::error_code& error);

} // namespace velmora::platform
