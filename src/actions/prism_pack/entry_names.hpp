#pragma once

#include "result.hpp"

#include <string_view>

namespace velmora::actions::prism_pack {

// Accepts a name from a server that becomes one file-name component of the instance
// (a component id, the game version in the instance name). Refuses, with a message naming
// `what` and the name (control characters escaped), one that platform::is_plain_name refuses,
// so no entry or file can land outside the instance.
Result<void> check_plain_name(std::string_view name, std::string_view what);

} // namespace velmora::actions::prism_pack
