#pragma once

#include "net/game_side.hpp"
#include "net/meta/meta.hpp"
#include "net/records/records.hpp"
#include "result.hpp"

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace velmora::net {

// The version manifest of the mirror: /mc-versions[/gen{N}]/version_manifest.json.
Result<VersionManifest> fetch_version_manifest(Generation generation);

// A vanilla launch JSON with its `id` replaced by the installed version id.
struct VanillaLaunchJson {
    std::string id;   // {game version}-gen{N}
    std::string text; // compact JSON, keys in document order
};

// Fetches the entry's launch JSON (as text) and puts the installed version id into it.
Result<VanillaLaunchJson> fetch_vanilla_launch_json(const MinecraftVersion& entry,
                                                    Generation generation);

// "{version}-gen{N}"; without a generation the stable one is asked from the metadata server.
Result<std::string> generation_version_id(std::string_view version, Generation generation);

// The entry's details document.
Result<VersionDetails> fetch_version_details(const MinecraftVersion& entry);

// The client or server download of the entry's details document.
Result<VersionDownload> version_download_for_side(const MinecraftVersion& entry, GameSide side);

// The first LWJGL library of a launch JSON: its version and its artifact URL (may be empty).
struct LwjglVersion {
    std::string version;
    std::string url;

    bool operator==(const LwjglVersion&) const = default;
};
Result<LwjglVersion> find_lwjgl_version(const nlohmann::ordered_json& launch_json,
                                        std::string_view game_version);

} // namespace velmora::net
