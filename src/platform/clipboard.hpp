#pragma once

#include "result.hpp"

#include <string_view>

namespace velmora::platform {

// Places `text` on the system clipboard. On Linux the text goes on standard input to `wl-copy`
// when WAYLAND_DISPLAY is set, else to `xclip -selection clipboard` when DISPLAY is set; a
// missing display or program, or a non-zero exit, is a failure with a message of its own. On
// Windows the text goes on the system clipboard as Unicode text; a clipboard that stays busy or
// refuses the text is a failure naming the system's error.
Result<void> set_clipboard_text(std::string_view text);

} // namespace velmora::platform
