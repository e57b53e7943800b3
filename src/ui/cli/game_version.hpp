#pragma once

#include "net/game_side.hpp"
#include "net/meta/meta.hpp"
#include "net/records/records.hpp"
#include "result.hpp"
#include "ui/parsed_arguments.hpp"

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace velmora::ui::cli {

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

// Manifest and intermediary list for the generation, game list always without one; keeps the
// manifest entries whose id the game list holds, in manifest order.
Result<SupportedVersions> fetch_supported_versions(net::Generation generation);

// Reads `gen` (printing "Using Intermediary Generation: N") and `minecraft-version`, and picks
// the entry and its intermediary for the side.
Result<ResolvedGameVersion> resolve_game_version(const ParsedArguments& arguments, net::GameSide side);

} // namespace velmora::ui::cli
