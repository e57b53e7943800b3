/*
 * Builds the loader launch JSON that an installation writes. fetch_loader_launch_json asks the
 * metadata server for the loader's document, requires a string `id`, sets `inheritsFrom`, rewrites
 * intermediary library entries through rewrite_library and appends the generation libraries
 * fetched under the same intermediary name. Every failure returns at once, so a document without
 * an id never leads to the library request. loader_json_version picks the name that both requests
 * use.
 */
#include "net/meta/loader_launch_json.hpp"

#include "net/http/config.hpp"
#include "net/http/http_client.hpp"
#include "net/http/url_path.hpp"
#include "net/manifest/manifest.hpp"
#include "net/maven/maven.hpp"
#include "translations/translate.hpp"
#include "json/parse_value.hpp"

#include <fmt/format.h>

#include <utility>

namespace velmora::net {

namespace {

constexpr std::string_view k_fabric_intermediary = "net.fabricmc:intermediary";
constexpr std::string_view k_quilt_hashed = "org.quiltmc:hashed";
constexpr std::string_view k_dorvent_intermediary = "net.velmoramc:dorvent-intermediary";

// Replaces every occurrence of `from` and resumes the search after the inserted text, so a `to`
// that contains `from` is not rewritten again; e.g. "a:b" with "a"→"xa" gives "xa:b".
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// Points an intermediary entry at the project's own intermediary artifact. Launchers append
// the jar path to `url`, so the repository address ends with a slash.
void rewrite_library(nlohmann::ordered_json& library, const std::string& releases_url) {
    if (!library.is_object()) {
        return;
    }
    auto name_it = library.find("name");
    if (name_it == library.end() || !name_it->is_string()) {
        return;
    }
    const std::string original = name_it->get<std::string>();
    for (std::string_view prefix : {k_fabric_intermediary, k_quilt_hashed}) {
        // Only the start of the name is tested, and the version after the prefix stays as it is:
        // "net.fabricmc:intermediary:1.20.1" becomes "net.velmoramc:dorvent-intermediary:1.20.1".
        if (original.starts_with(prefix)) {
            library["name"] = replace_all(original, prefix, k_dorvent_intermediary);
            library["url"] = releases_url;
            // Digests and size describe the replaced artifact, not ours.
            for (const char* key : {"sha1", "size", "md5", "sha256", "sha512"}) {
                library.erase(key);
            }
        }
    }
}

// Every enumerator returns from the switch, so reaching the end is undefined and marked
// unreachable.
constexpr std::string_view form_word(GameSide side) {
    switch (side) {
    case GameSide::Client:
        return "profile";
    case GameSide::Server:
        return "server";
    }
    std::unreachable();
}

} // namespace

const std::string& loader_json_version(const MinecraftVersion& game,
                                       const std::optional<IntermediaryVersion>& intermediary) {
    // Returns a reference into one of the arguments, so the result must not outlive them.
    return intermediary ? intermediary->version : game.id;
}

Result<LoaderLaunchJson> fetch_loader_launch_json(std::string_view intermediary_version,
                                                  std::string_view game_version_id,
                                                  LoaderType loader_type,
                                                  const LoaderVersion& loader_version,
                                                  Generation generation, GameSide side) {
    // E.g. generation 2 and a client give
    // "/v3/versions/gen2/{word}-loader/{intermediary}/{loader}/profile/json"; with no generation
    // the gen segment is left out.
    std::string path = "/v3/versions";
    if (generation) {
        path += fmt::format("/gen{}", *generation);
    }
    path += fmt::format("/{}-loader/{}/{}/{}/json", loader_word(loader_type),
                        encode_url_path_segment(intermediary_version),
                        encode_url_path_segment(loader_version.version), form_word(side));

    nlohmann::ordered_json document =
        VELMORA_TRY(get_json(meta_base_url() + path, &json::parse_value));

    // find is called only on an object; for any other JSON value the iterator stays at end and the
    // missing-id failure follows.
    auto id_it = document.is_object() ? document.find("id") : document.end();
    if (!document.is_object() || id_it == document.end() || !id_it->is_string()) {
        return fail(translations::translate_message("meta.error.launch_json_no_id"));
    }
    std::string id = id_it->get<std::string>();

    // The vanilla version this installation writes carries the plain game version id, also when
    // the loader document was asked for under a side-suffixed intermediary name.
    std::string inherits_from = VELMORA_TRY(generation_version_id(game_version_id, generation));
    // Overwrites any `inheritsFrom` the server sent.
    document["inheritsFrom"] = inherits_from;

    // Requested under the same possibly side-suffixed name as the document, not under the plain
    // game id.
    std::vector<MavenLibrary> generation_libraries =
        VELMORA_TRY(fetch_generation_libraries(generation, intermediary_version));

    auto libraries = document.find("libraries");
    // An absent list becomes an explicit null and nothing is appended; a list that is present but
    // not an array is left as it is, also without the generation libraries.
    if (libraries == document.end()) {
        document["libraries"] = nullptr;
    } else if (libraries->is_array()) {
        const std::string releases_url = maven_releases_url() + "/";
        for (auto& library : *libraries) {
            rewrite_library(library, releases_url);
        }
        // Appended after the rewrite loop, so rewrite_library never renames a generation library.
        for (const MavenLibrary& library : generation_libraries) {
            libraries->push_back(to_json(library));
        }
    }
    return LoaderLaunchJson{std::move(id), std::move(document)};
}

} // namespace velmora::net
