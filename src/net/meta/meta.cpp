/*
 * Fetches the metadata server's version lists, generations and generation libraries, each with one
 * GET through get_json whose body is read by the matching parse_document instantiation.
 * versions_path builds every versions path from meta_base_url() and adds the generation segment
 * when one is given.
 */
#include "net/meta/meta.hpp"

#include "net/http/config.hpp"
#include "net/http/http_client.hpp"
#include "net/http/url_path.hpp"

#include <fmt/format.h>

namespace velmora::net {

namespace {

// "/v3/versions" or "/v3/versions/gen{N}": every versions path starts with it.
std::string versions_path(Generation generation) {
    std::string path = meta_base_url() + "/v3/versions";
    if (generation) {
        path += fmt::format("/gen{}", *generation);
    }
    return path;
}

} // namespace

Result<std::vector<GameVersion>> fetch_game_versions(Generation generation) {
    return get_json(versions_path(generation) + "/game", &parse_document<std::vector<GameVersion>>);
}

Result<std::vector<IntermediaryVersion>> fetch_intermediary_versions(Generation generation) {
    return get_json(versions_path(generation) + "/intermediary",
                    &parse_document<std::vector<IntermediaryVersion>>);
}

Result<LoaderVersionMap> fetch_loader_versions(Generation generation) {
    LoaderVersionMap versions;
    // One request after the other: a failed Fabric list ends it before Quilt is asked for.
    for (const LoaderDescriptor& loader : k_loaders) {
        // Each loader's list lives under its own `list_name` segment, e.g. ".../gen1/{list_name}".
        std::string url = versions_path(generation) + "/" + std::string(loader.list_name);
        // VELMORA_TRY returns the failure at once, and the lists already fetched are dropped with
        // `versions`.
        versions[loader.type] =
            VELMORA_TRY(get_json(url, &parse_document<std::vector<LoaderVersion>>));
    }
    return versions;
}

Result<IntermediaryGenerations> fetch_intermediary_generations() {
    return get_json(meta_base_url() + "/v3/versions/intermediary_generations",
                    &parse_document<IntermediaryGenerations>);
}

Result<std::uint32_t> generation_or_stable(Generation generation) {
    if (generation) {
        return *generation;
    }
    // A network request is made only when no generation is given; a failed fetch is returned
    // unchanged.
    return VELMORA_TRY(fetch_intermediary_generations()).stable_intermediary_generation;
}

Result<std::vector<MavenLibrary>> fetch_generation_libraries(Generation generation,
                                                             std::string_view game_version) {
    // The game version is encoded as a single path segment before it is appended.
    return get_json(versions_path(generation) + "/libraries/" +
                        encode_url_path_segment(game_version),
                    &parse_document<std::vector<MavenLibrary>>);
}

} // namespace velmora::net
