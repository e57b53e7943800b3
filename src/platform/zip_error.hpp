#pragma once

#include <string>

namespace velmora::platform {

// Our description of a libzip failure, from its libzip code (ZIP_ER_*) and its system or zlib
// code: the texts the user sees for damaged, unsupported or unreadable archives, such as
// "invalid Zip archive: Could not find EOCD", "Invalid checksum" or "i/o error: {}".
std::string zip_error_message(int zip_code, int system_code);

} // namespace velmora::platform
