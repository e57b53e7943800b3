#pragma once

#include <cstddef>
#include <span>

namespace velmora::resources {

// The bytes of the carried server-launcher jar: the launcher's classes and its manifest, which
// names net.velmoramc.server_launcher.ServerLauncher as its main class.
std::span<const std::byte> server_launcher_jar();

} // namespace velmora::resources
