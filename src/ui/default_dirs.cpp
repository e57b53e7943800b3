/*
 * Works out the default launcher, output and server directories from the environment.
 * read_dir_environment takes one snapshot of APPDATA, the working directory and a home directory,
 * trying USERPROFILE, then HOME, then the account's home. Each *_from function turns a snapshot
 * into one directory and replaces a non-UTF-8 result with k_fallback_dir. Each default_* wrapper
 * reads a fresh snapshot.
 */
#include "ui/default_dirs.hpp"

#include "platform/environment.hpp"
#include "platform/utf8.hpp"

namespace velmora::ui {

namespace {

// An empty variable counts as unset, so an empty USERPROFILE falls through to HOME.
std::optional<std::string> non_empty_env(const char* name) {
    auto value = platform::environment_variable(name);
    if (!value || value->empty()) {
        return std::nullopt;
    }
    return value;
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
    // With no home, k_fallback_dir stands in for it, so this always yields some text. With neither
    // a working directory nor a home, the result is the fallback.
    const std::string home = environment.home.value_or(std::string(k_fallback_dir));
    return environment.current_dir.value_or(home);
}

} // namespace

// A separator is added only between a non-empty dir and the name. A dir that already ends in a
// separator gets none, and an empty dir yields the name alone.
std::string join_dir(std::string_view dir, std::string_view name) {
    std::string joined(dir);
    if (!joined.empty() && !platform::is_directory_separator(joined.back())) {
        joined += platform::directory_separator();
    }
    joined += name;
    return joined;
}

DirEnvironment read_dir_environment() {
    DirEnvironment environment;
    // An APPDATA value that is not valid UTF-8 is dropped, so launcher_dir_from falls back to the
    // working directory.
    if (auto appdata = platform::environment_variable("APPDATA");
        appdata && platform::is_valid_utf8(*appdata)) {
        environment.appdata = std::move(appdata);
    }
    environment.current_dir = platform::current_directory();
    environment.home = non_empty_env("USERPROFILE");
    if (!environment.home) {
        environment.home = non_empty_env("HOME");
    }
    if (!environment.home) {
        environment.home = platform::account_home_directory();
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
    // The join happens before the UTF-8 check, so an invalid candidate gives the fallback itself,
    // not the fallback joined with "server".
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
