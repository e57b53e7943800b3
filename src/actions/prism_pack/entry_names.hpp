#pragma once

#include "result.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::actions::prism_pack {

// Accepts a name from a server that becomes one file-name component of the instance
// (a component id, the game version in the instance name). Refuses, with a message naming
// `what` and the name (control characters escaped), one that platform::is_plain_name refuses,
// so no entry or file can land outside the instance.
Result<void> check_plain_name(std::string_view name, std::string_view what);

// Accepts the library component id `ids[library]` when no other component of the instance has
// it, also but for the case of ASCII letters (one file name on Windows). Else refuses it with a
// message naming it: its patch would take another component's file, and the pack would list the
// id twice.
Result<void> check_unique_component_id(const std::vector<std::string>& ids, std::size_t library);

} // namespace velmora::actions::prism_pack
