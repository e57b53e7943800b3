#include "ui/default_dirs.hpp"

#include "platform/utf8.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <vector>

namespace velmora::ui {

namespace {

std::optional<std::string> non_empty_env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') {
        return std::nullopt;
    }
    return std::string(value);
}

std::optional<std::string> working_directory() {
    std::vector<char> buffer(4096);
    while (true) {
        if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
            return std::string(buffer.data());
        }
        if (errno != ERANGE || buffer.size() >= (std::size_t{1} << 20)) {
            return std::nullopt;
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::optional<std::string> passwd_home() {
    long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
    while (true) {
        passwd entry{};
        passwd* found = nullptr;
        const int error = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
        if (error == ERANGE && buffer.size() < (std::size_t{1} << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (error != 0 || found == nullptr || entry.pw_dir == nullptr || *entry.pw_dir == '\0') {
            return std::nullopt;
        }
        return std::string(entry.pw_dir);
    }
}

// A directory that cannot be shown and stored as UTF-8 text is replaced by the fallback.
std::string utf8_or_fallback(std::string candidate) {
    if (platform::is_valid_utf8(candidate)) {
        return candidate;
    }
    return std::string(k_fallback_dir);
}

// The working directory when known, else the home directory, else the fallback.
std::string output_candidate(const DirEnvironment& environment) {
    const std::string home = environment.home.value_or(std::string(k_fallback_dir));
    return environment.current_dir.value_or(home);
}

} // namespace

std::string join_dir(std::string_view dir, std::string_view name) {
    std::string joined(dir);
    if (!joined.empty() && joined.back() != '/') {
        joined += '/';
    }
    joined += name;
    return joined;
}

DirEnvironment read_dir_environment() {
    DirEnvironment environment;
    if (const char* appdata = std::getenv("APPDATA");
        appdata != nullptr && platform::is_valid_utf8(appdata)) {
        environment.appdata = std::string(appdata);
    }
    environment.current_dir = working_directory();
    environment.home = non_empty_env("USERPROFILE");
    if (!environment.home) {
        environment.home = non_empty_env("HOME");
    }
    if (!environment.home) {
        environment.home = passwd_home();
    }
    return environment;
}

std::string launcher_dir_from(const DirEnvironment& environment) {
    if (environment.appdata) {
        return utf8_or_fallback(join_dir(*environment.appdata, ".minecraft"));
    }
    // Without APPDATA the working directory is taken as the launcher directory itself.
    if (environment.current_dir) {
        return utf8_or_fallback(*environment.current_dir);
    }
    return std::string(k_fallback_dir);
}

std::string output_dir_from(const DirEnvironment& environment) {
    return utf8_or_fallback(output_candidate(environment));
}

std::string server_dir_from(const DirEnvironment& environment) {
    return utf8_or_fallback(join_dir(output_candidate(environment), "server"));
}

std::string default_launcher_dir() {
    return launcher_dir_from(read_dir_environment());
}

std::string default_output_dir() {
    return output_dir_from(read_dir_environment());
}

std::string default_server_dir() {
    return server_dir_from(read_dir_environment());
}

} // namespace velmora::ui
