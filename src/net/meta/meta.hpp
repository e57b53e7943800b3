#pragma once

#include "net/loader_type.hpp"
#include "net/records/records.hpp"
#include "result.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::net {

// The intermediary generation of a request: gen{N} is inserted into paths when present.
using Generation = std::optional<std::uint32_t>;

// Loader versions by loader type, each list in the metadata server's order.
using LoaderVersionMap = std::map<LoaderType, std::vector<LoaderVersion>>;

// Game versions of the metadata server: /v3/versions[/gen{N}]/game.
Result<std::vector<GameVersion>> fetch_game_versions(Generation generation);

// Intermediary versions: /v3/versions[/gen{N}]/intermediary.
Result<std::vector<IntermediaryVersion>> fetch_intermediary_versions(Generation generation);

// Both loader lists, Fabric first then Quilt, one after the other; the first failure ends it.
Result<LoaderVersionMap> fetch_loader_versions(Generation generation);

// The latest and stable generations: /v3/versions/intermediary_generations.
Result<IntermediaryGenerations> fetch_intermediary_generations();

// `generation` when given, else the metadata server's stable generation (fetched only then).
Result<std::uint32_t> generation_or_stable(Generation generation);

// The libraries a generation adds to a game version: /v3/versions[/gen{N}]/libraries/{game}.
Result<std::vector<MavenLibrary>> fetch_generation_libraries(Generation generation,
                                                             std::string_view game_version);

} // namespace velmora::net
