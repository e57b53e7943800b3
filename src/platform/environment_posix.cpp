/*
 * POSIX versions of the environment helpers, which hand back what the C library and the system
 * give, bytes unchanged. The working directory and the home lookup start with a buffer and double
 * it while the call reports ERANGE, giving up at k_max_buffer.
 */
#include "platform/environment.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>

namespace velmora::platform {

namespace {

// Buffers of the calls below grow up to this size before the answer is taken as unknown.
constexpr std::size_t k_max_buffer = std::size_t{1} << 20;

} // namespace

std::optional<std::string> environment_variable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::string(value);
}

bool set_environment_variable(const char* name, const std::optional<std::string>& value) {
    // An overwrite flag of 1 replaces a value already set.
    if (value) {
        return ::setenv(name, value->c_str(), 1) == 0;
    }
    return ::unsetenv(name) == 0;
}

std::vector<std::string> program_arguments(int argc, char** argv) {
    // A missing or empty argv gives an empty list instead of being read.
    if (argc <= 0 || argv == nullptr) {
        return {};
    }
    return std::vector<std::string>(argv, argv + argc);
}

std::optional<std::string> current_directory() {
    std::vector<char> buffer(4096);
    while (true) {
        if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
            return std::string(buffer.data());
        }
        // Only ERANGE means the buffer was short. The sizes go 4096, 8192, and so on up to
        // 1048576; a failure at that size, or any other error, gives nothing.
        if (errno != ERANGE || buffer.size() >= k_max_buffer) {
            return std::nullopt;
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::optional<std::string> account_home_directory() {
    const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // Without a suggested size from sysconf, the buffer starts at 16384 bytes.
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
    while (true) {
        passwd entry{};
        passwd* found = nullptr;
        const int error = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
        // Once the buffer reaches the cap, an ERANGE falls through to the check below and gives
        // nothing.
        if (error == ERANGE && buffer.size() < k_max_buffer) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        // A null `found` means the user has no entry; an empty home counts as none as well.
        if (error != 0 || found == nullptr || entry.pw_dir == nullptr || *entry.pw_dir == '\0') {
            return std::nullopt;
        }
        return std::string(entry.pw_dir);
    }
}

char directory_separator() {
    return '/';
}

bool is_directory_separator(char c) {
    return c == '/';
}

} // namespace velmora::platform
