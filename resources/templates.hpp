#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace velmora::resources {

// instance.cfg of an instance: eight CR LF separated lines, no final line end; placeholder
// ${profile_name}.
std::span<const std::byte> instance_cfg_template();

// The start of mmc-pack.json (CR LF lines): the LWJGL and Minecraft components; placeholders
// ${mc_version}, ${lwjgl_version}, ${lwjgl_major_ver}, ${lwjgl_uid}.
std::span<const std::byte> mmc_pack_template();

// patches/net.fabricmc.intermediary.json (CR LF lines); placeholders ${maven_url} (the maven
// repository's base URL, filled first), ${mc_version}, ${intermediary_ver},
// ${intermediary_maven}.
std::span<const std::byte> intermediary_patch_template();

// The bytes of an embedded text resource as text.
inline std::string_view as_text(std::span<const std::byte> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

} // namespace velmora::resources
