#pragma once

#include <cstddef>
#include <span>

namespace velmora::resources {

// The program's icon: a 512 by 512 PNG, 8-bit RGB. Written as the instance icon and embedded in
// a new launcher profile.
std::span<const std::byte> icon_png();

} // namespace velmora::resources
