/*
 * Turns a libzip error code, with its system or zlib code, into the text the program reports.
 * Archive defects get fixed texts, and I/O failures get an "i/o error: " prefix followed by the
 * system's description when one is given. Any other code falls back to libzip's own text.
 */
#include "platform/zip_error.hpp"

#include "platform/os_error.hpp"

#include <zip.h>
#include <zlib.h>

namespace velmora::platform {

namespace {

// libzip's own description of `zip_code`, read through a temporary error record; the text is
// copied into the string before the record is finalised.
std::string libzip_text(int zip_code) {
    zip_error_t error;
    zip_error_init_with_code(&error, zip_code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

} // namespace

std::string zip_error_message(int zip_code, int system_code) {
    switch (zip_code) {
    case ZIP_ER_NOZIP:
        // libzip reports a missing end-of-central-directory record this way.
        return "invalid Zip archive: Could not find EOCD";
    case ZIP_ER_INCONS:
        return "invalid Zip archive: Zip archive inconsistent";
    case ZIP_ER_EOF:
        return "invalid Zip archive: Premature end of file";
    case ZIP_ER_MULTIDISK:
        return "unsupported Zip archive: Multi-disk zip archives not supported";
    case ZIP_ER_NOPASSWD:
    case ZIP_ER_WRONGPASSWD:
        return "unsupported Zip archive: Password required to decrypt file";
    case ZIP_ER_ENCRNOTSUPP:
        return "unsupported Zip archive: Encryption method not supported";
    case ZIP_ER_COMPNOTSUPP:
        return "compression method not supported";
    case ZIP_ER_NOENT:
        return "specified file not found in archive";
    case ZIP_ER_CRC:
        return "Invalid checksum";
    case ZIP_ER_ZLIB:
        // For ZIP_ER_ZLIB the second code is zlib's, and Z_BUF_ERROR alone is reported as a
        // truncated stream.
        return system_code == Z_BUF_ERROR ? "incomplete deflate stream" : "corrupt deflate stream";
    case ZIP_ER_COMPRESSED_DATA:
        return "corrupt deflate stream";
    case ZIP_ER_MEMORY:
        return "out of memory";
    case ZIP_ER_OPEN:
    case ZIP_ER_READ:
    case ZIP_ER_SEEK:
    case ZIP_ER_TELL:
    case ZIP_ER_WRITE:
    case ZIP_ER_CLOSE:
    case ZIP_ER_TMPOPEN:
    case ZIP_ER_RENAME:
    case ZIP_ER_REMOVE:
        // A system code of 0 means there is none, so libzip's text for the code fills in.
        return "i/o error: " +
               (system_code != 0 ? os_error_message(system_code) : libzip_text(zip_code));
    default:
        return libzip_text(zip_code);
    }
}

} // namespace velmora::platform
