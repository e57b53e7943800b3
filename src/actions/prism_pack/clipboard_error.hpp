#pragma once

#include "result.hpp"

namespace velmora::actions::prism_pack {

// The generator's result of a clipboard copy: success stays success; any failure becomes the
// translated mmc.error.failed_to_copy_path text, and the clipboard writer's own text is dropped.
Result<void> clipboard_copy_error(Result<void> clipboard_result);

} // namespace velmora::actions::prism_pack
