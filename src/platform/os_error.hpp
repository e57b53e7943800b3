#pragma once

#include <cstdint>
#include <string>
#include <system_error>

namespace velmora::platform {

// The operating system's description of `errnum` (an errno value, also on Windows, where the C
// runtime sets one) followed by its number, in the form "No such file or directory (os error 2)".
std::string os_error_message(int errnum);

// The same form for an error code from std::filesystem or the system category (on Windows the
// system category holds GetLastError() codes).
std::string os_error_message(const std::error_code& error);

// Windows only: the system's text for a GetLastError() code in the same form, e.g. "The system
// cannot find the file specified. (os error 2)".
std::string windows_error_message(std::uint32_t code);

// Windows only: the errno value the C runtime gives for a GetLastError() code (EINVAL for one it
// does not know), for the calls made through the system rather than through the runtime.
int errno_from_windows_error(std::uint32_t code);

} // namespace velmora::platform
