#pragma once

#include "net/game_side.hpp"
#include "net/meta/meta.hpp"
#include "net/records/records.hpp"
#include "result.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace velmora::install {

// The game versions the project supports, with lookups of the metadata server's lists.
struct SupportedVersions {
    std::vector<net::MinecraftVersion> minecraft_versions;
    net::Generation generation;
    std::unordered_map<std::string, net::IntermediaryVersion> intermediary_versions;
    std::unordered_map<std::string, net::GameVersion> game_versions;
};

// The chosen manifest entry with the intermediary version that serves it on the side.
struct ResolvedGameVersion {
    net::MinecraftVersion minecraft_version;
    std::optional<net::IntermediaryVersion> intermediary_version;
    SupportedVersions supported_versions;
};

// Builds the supported versions from the three answers: both lookups keyed by `version` (a later
// record replaces an earlier one) and the manifest entries whose id the game list holds, in
// manifest order.
SupportedVersions
build_supported_versions(net::VersionManifest manifest,
                         std::vector<net::IntermediaryVersion> intermediary_versions,
                         std::vector<net::GameVersion> game_versions, net::Generation generation);

// Picks the first supported entry whose id is exactly `requested`, with the intermediary version
// of its plain id, else of its id with the side's suffix. Fails when only the other side's
// suffix is listed, or when no entry has the id.
Result<ResolvedGameVersion> select_game_version(SupportedVersions supported,
                                                std::string_view requested, net::GameSide side);

// Manifest and intermediary list for the generation, game list always without one; keeps the
// manifest entries whose id the game list holds, in manifest order.
Result<SupportedVersions> fetch_supported_versions(net::Generation generation);

// Fetches the supported versions of `generation`, then picks the entry `requested` and its
// intermediary for the side (no version given fails only after the requests).
Result<ResolvedGameVersion> resolve_game_version(net::Generation generation,
                                                 const std::optional<std::string>& requested,
                                                 net::GameSide side);

} // namespace velmora::install
