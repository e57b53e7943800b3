/*
 * Formats read failures as text, adding line and column only when a position was recorded.
 */
#include "json/read_error.hpp"

#include <fmt/format.h>

namespace velmora::json {

std::string describe_read_error(const ReadError& error) {
    if (error.line == 0) {
        return error.message;
    }
    return fmt::format("{} at line {} column {}", error.message, error.line, error.column);
}

} // namespace velmora::json
