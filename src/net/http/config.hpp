#pragma once

#include "velmora/version.hpp"

#include <chrono>
#include <string>
#include <string_view>

namespace velmora::net {

// Base URL of the metadata server: VELMORA_META_URL when set and not empty, else
// https://meta.velmoramc.net; trailing slashes removed.
std::string meta_base_url();

// Base URL of the maven repository: VELMORA_MAVEN_URL, else https://maven.velmoramc.net.
std::string maven_base_url();

// Base URL of the version-manifest mirror: VELMORA_MANIFEST_URL, else https://velmoramc.net.
std::string manifest_base_url();

// Base URL of the game library repository: VELMORA_GAME_LIBRARIES_URL, else
// https://libraries.minecraft.net.
std::string game_libraries_base_url();

// Longest wait for a connection (TCP and TLS) to be set up: VELMORA_CONNECT_TIMEOUT in whole
// seconds when it holds a number above zero, else 10 s. Any other value is ignored.
std::chrono::seconds connect_timeout();

// Longest time a transfer may go without receiving a byte: VELMORA_STALL_TIMEOUT in whole
// seconds when it holds a number above zero, else 30 s. Any other value is ignored.
std::chrono::seconds stall_timeout();

// The User-Agent of every request: "velmora-installer/" and the program's version.
inline constexpr std::string_view k_user_agent = "velmora-installer/" VELMORA_VERSION;

} // namespace velmora::net
