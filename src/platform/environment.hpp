#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::platform {

// The value of the environment variable `name` as UTF-8 text, nothing when it is unset. POSIX:
// the bytes as they are. Windows: the UTF-16 value converted; nothing when it holds a lone
// surrogate.
std::optional<std::string> environment_variable(const char* name);

// Sets the variable `name` to `value` for this process and the children it starts, or removes
// it when `value` is nothing. False when the system refused.
bool set_environment_variable(const char* name, const std::optional<std::string>& value);

// The program's arguments as UTF-8 text, the program name first. POSIX: argv as it is.
// Windows: the UTF-16 command line split by the system (argv went through the ANSI code page), a
// lone surrogate kept in a form that is not valid UTF-8.
std::vector<std::string> program_arguments(int argc, char** argv);

// The working directory as UTF-8 text (POSIX: its bytes as they are; Windows: a lone surrogate
// kept in a form that is not valid UTF-8); nothing when it cannot be told.
std::optional<std::string> current_directory();

// The account's home directory from the user database (POSIX: the passwd entry); nothing when
// there is none, and always on Windows, where USERPROFILE names it.
std::optional<std::string> account_home_directory();

// The separator put between a directory text and a name joined to it: '/' on POSIX, '\' on
// Windows.
char directory_separator();

// Whether `c` ends a directory text: '/' on POSIX, '/' or '\' on Windows.
bool is_directory_separator(char c);

} // namespace velmora::platform
