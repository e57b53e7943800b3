#pragma once

#include "net/game_side.hpp"
#include "net/loader_type.hpp"
#include "net/meta/meta.hpp"
#include "net/records/records.hpp"
#include "result.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace velmora::net {

// A loader launch JSON as served, with its own `id`.
struct LoaderLaunchJson {
    std::string id;
    nlohmann::ordered_json json;
};

// The name a loader launch JSON is asked for under: the intermediary's version when one was
// resolved (a one-sided version's side-suffixed name), else the game version id.
const std::string& loader_json_version(const MinecraftVersion& game,
                                       const std::optional<IntermediaryVersion>& intermediary);

// Fetches the loader's launch JSON for `side` (the profile form for the client, the server form
// for a dedicated server) and prepares it:
// `inheritsFrom` names the installed vanilla id ({plain game version}-gen{N}), the intermediary
// entries point at the project's dorvent intermediary under <maven>/releases/ (without the
// digests of the artifact they replaced), and the generation libraries are appended.
// `game_version` is the name the document is requested for (possibly side-suffixed);
// `inherits_version` is the plain game version id.
Result<LoaderLaunchJson> fetch_loader_launch_json(std::string_view game_version,
                                                  std::string_view inherits_version,
                                                  LoaderType loader_type,
                                                  const LoaderVersion& loader_version,
                                                  Generation generation, GameSide side);

} // namespace velmora::net
