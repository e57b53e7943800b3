/*
 * Fetches three lists and picks the requested game version from them: the version manifest and
 * intermediary list of a generation, and the game list. build_supported_versions keys the two
 * lists by their version text and keeps the manifest entries whose id the game list holds.
 * select_game_version searches those entries for the requested id and attaches the intermediary
 * record found under the plain id or under the side's suffix. resolve_game_version runs the fetch
 * before the selection, so a failed request is reported even when no version was given.
 */
#include "install/game_version.hpp"

#include "net/manifest/manifest.hpp"

#include <string>
#include <utility>

namespace velmora::install {

SupportedVersions
build_supported_versions(net::VersionManifest manifest,
                         std::vector<net::IntermediaryVersion> intermediary_versions,
                         std::vector<net::GameVersion> game_versions, net::Generation generation) {
    SupportedVersions supported;
    supported.generation = generation;
    for (auto& intermediary : intermediary_versions) {
        std::string key = intermediary.version;
        // The key is copied out first because the record itself is moved in the same call; with a
        // repeated version the later record replaces the earlier one.
        supported.intermediary_versions.insert_or_assign(std::move(key), std::move(intermediary));
    }
    for (auto& game : game_versions) {
        std::string key = game.version;
        supported.game_versions.insert_or_assign(std::move(key), std::move(game));
    }
    for (auto& entry : manifest.versions) {
        // Manifest entries the game list does not name are dropped, and manifest order is kept, so
        // a lookup finds the first matching entry in that order.
        if (supported.game_versions.contains(entry.id)) {
            supported.minecraft_versions.push_back(std::move(entry));
        }
    }
    return supported;
}

Result<SupportedVersions> fetch_supported_versions(net::Generation generation) {
    auto manifest = VELMORA_TRY(net::fetch_version_manifest(generation));
    auto intermediary_versions = VELMORA_TRY(net::fetch_intermediary_versions(generation));
    // The game list is the same for every generation; only the plain path serves it.
    auto game_versions = VELMORA_TRY(net::fetch_game_versions(std::nullopt));
    return build_supported_versions(std::move(manifest), std::move(intermediary_versions),
                                    std::move(game_versions), generation);
}

Result<ResolvedGameVersion> select_game_version(SupportedVersions supported,
                                                std::string_view requested, net::GameSide side) {
    for (const auto& entry : supported.minecraft_versions) {
        if (entry.id != requested) {
            continue;
        }
        const auto& intermediaries = supported.intermediary_versions;
        std::optional<net::IntermediaryVersion> intermediary;
        // For an id such as "1.2.5", the key "1.2.5" is tried first, then "1.2.5-" followed by the
        // side's word; when neither is found and the other side's suffix is absent too, the entry
        // is returned with an empty intermediary.
        if (auto plain = intermediaries.find(entry.id); plain != intermediaries.end()) {
            intermediary = plain->second;
        } else if (auto own =
                       intermediaries.find(entry.id + "-" + std::string(net::side_word(side)));
                   own != intermediaries.end()) {
            intermediary = own->second;
        } else if (intermediaries.contains(entry.id + "-" +
                                           std::string(net::side_word(net::other_side(side))))) {
            // A key that carries only the other side's suffix marks the version as usable on that
            // side alone, so the request fails instead of installing without an intermediary.
            return fail("Cannot install " + std::string(requested) + " for the " +
                        std::string(net::side_word(side)) + "! This version is " +
                        std::string(net::side_word(net::other_side(side))) + "-only!");
        }
        // `entry` refers into `supported`, which is moved into the result in the same expression,
        // so the entry is copied out before that move.
        net::MinecraftVersion chosen = entry;
        return ResolvedGameVersion{std::move(chosen), std::move(intermediary),
                                   std::move(supported)};
    }
    return fail("Could not find Minecraft version " + std::string(requested) +
                " among supported versions!");
}

Result<ResolvedGameVersion> resolve_game_version(net::Generation generation,
                                                 const std::optional<std::string>& requested,
                                                 net::GameSide side) {
    auto supported = VELMORA_TRY(fetch_supported_versions(generation));
    // Checked only after the fetch, so a request failure takes precedence over the
    // missing-argument message.
    if (!requested) {
        return fail("No Minecraft version given! Use -m/--minecraft-version to choose one.");
    }
    return select_game_version(std::move(supported), *requested, side);
}

} // namespace velmora::install
