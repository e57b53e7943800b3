#pragma once

#include "result.hpp"

#include <chrono>
#include <string_view>

namespace velmora::platform {

// How long the clipboard program may take to read the text and end.
inline constexpr std::chrono::milliseconds k_clipboard_helper_timeout{std::chrono::seconds(10)};

// Places `text` on the system clipboard. On Linux the text goes on standard input to `wl-copy`
// when WAYLAND_DISPLAY is set, else to `xclip -selection clipboard` when DISPLAY is set; a
// missing display or program, a non-zero exit, or a program still running after
// `helper_timeout` (it is then killed) is a failure with a message of its own. On Windows the
// text goes on the system clipboard as Unicode text, no program runs (`helper_timeout` is
// unused); a clipboard that stays busy or refuses the text is a failure naming the system's
// error.
Result<void>
set_clipboard_text(std::string_view text,
                   std::chrono::milliseconds helper_timeout = k_clipboard_helper_timeout);

} // namespace velmora::platform
