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
// `intermediary_version` is the name the document and the generation libraries are requested
// under, as loader_json_version() gives it (possibly side-suffixed); `game_version_id` is the
// plain game version id that `inheritsFrom` is built from.
Result<LoaderLaunchJson> fetch_loader_launch_json(std::string_view intermediary_version,
                                                  std::string_view game_version_id,
                                                  LoaderType loader_type,
                                                  const LoaderVersion& loader_version,
                                                  Generation generation, GameSide side);

} // namespace velmora::net
