#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace velmora::platform {

// Sets up the standard streams once at start, before anything is written and before any other
// thread starts: on Windows a console behind stdout or stderr takes UTF-8 and escape sequences
// until restore_console(), and "\n" is written as it is (no "\r\n"), so that redirected output
// has the same bytes as on Linux. Nothing to do on POSIX.
void prepare_console();

// Gives the console back the code page and modes prepare_console() found, so that programs run
// after this one print as before. Called on every way out, after the last write; a second call
// does nothing, and any thread may make it (also the one that takes console events).
void restore_console();

// Whether `fd` is a terminal that understands escape sequences (colours, line clearing). On
// Windows a console without virtual-terminal processing counts as no terminal.
bool is_terminal(int fd);

// The width in columns of the terminal on `fd`; nothing when it is none or cannot be told.
std::optional<std::size_t> terminal_columns(int fd);

// Writes all of `bytes` to `fd`, retrying after partial writes and interruptions; gives up
// silently on an error (for diagnostics and displays, not for data).
void write_all(int fd, std::string_view bytes);

} // namespace velmora::platform
