#include "json/read_error.hpp"

#include <fmt/format.h>

#include <ostream>

namespace velmora::json {

std::string describe_read_error(const ReadError& error) {
    if (error.line == 0) {
        return error.message;
    }
    return fmt::format("{} at line {} column {}", error.message, error.line, error.column);
}

std::ostream& operator<<(std::ostream& out, const ReadError& error) {
    return out << describe_read_error(error);
}

} // namespace velmora::json
