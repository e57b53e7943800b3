#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmora::ui {

// The text used when no directory can be determined or a directory is not valid UTF-8.
inline constexpr std::string_view k_fallback_dir = "C:\\";

// What the default directories are computed from. `appdata` is absent when the variable is
// unset or not valid UTF-8; `current_dir` when the working directory cannot be determined;
// `home` when the user has no home directory.
struct DirEnvironment {
    std::optional<std::string> appdata;
    std::optional<std::string> current_dir;
    std::optional<std::string> home;

    bool operator==(const DirEnvironment&) const = default;
};

// `name` appended to `dir` with one separator between them (a slash, on Windows a backslash);
// nothing is put before the name when `dir` is empty or already ends with a separator (on
// Windows either kind).
std::string join_dir(std::string_view dir, std::string_view name);

// Reads the environment now: APPDATA, the working directory and the home directory (USERPROFILE
// when set and not empty, else HOME when set and not empty, else the account's entry in the user
// database, which Windows has none of).
DirEnvironment read_dir_environment();

// The launcher directory: ".minecraft" under APPDATA, else the working directory itself, else
// the fallback; the fallback also when the result would not be valid UTF-8.
std::string launcher_dir_from(const DirEnvironment& environment);

// The instance output directory: the working directory, else the home directory, else the
// fallback; the fallback also when the result would not be valid UTF-8.
std::string output_dir_from(const DirEnvironment& environment);

// The server directory: "server" under the directory that output_dir_from() would choose; the
// fallback alone when that directory is not valid UTF-8.
std::string server_dir_from(const DirEnvironment& environment);

// The three defaults of `--dir`, each computed from the environment at the moment of the call.
std::string default_launcher_dir();
std::string default_output_dir();
std::string default_server_dir();

} // namespace velmora::ui
