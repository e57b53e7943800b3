#pragma once

#include "net/loader_type.hpp"
#include "net/meta/meta.hpp"
#include "net/records/records.hpp"
#include "result.hpp"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace velmora::actions::prism_pack {

// The text of patches/net.minecraft.json: fetches the entry's vanilla launch JSON (with the
// generation handed on unchanged) and rebuilds it as the game's component patch, pretty JSON.
// Fails with the fetch's message, the JSON reader's description, or a message naming what the
// launch JSON lacks.
Result<std::string> build_minecraft_component(const net::MinecraftVersion& entry,
                                              net::Generation generation,
                                              std::string_view lwjgl_version,
                                              const nlohmann::ordered_json& loader_launch_json);

// The patch built from an already fetched vanilla document; `game_version` is the entry's
// plain id. Fails when `downloads.client` is not an object, `libraries` is not an array or the
// LWJGL version is empty.
Result<std::string> minecraft_patch(const nlohmann::ordered_json& vanilla,
                                    std::string_view game_version, std::string_view lwjgl_version,
                                    const nlohmann::ordered_json& loader_launch_json);

// The loader's entry in the components of mmc-pack.json, with `cachedRequires` naming the
// intermediary when `requires_intermediary` is set.
nlohmann::ordered_json loader_component(net::LoaderType loader_type,
                                        std::string_view loader_version,
                                        bool requires_intermediary);

} // namespace velmora::actions::prism_pack
