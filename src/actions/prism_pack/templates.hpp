#pragma once

#include "net/loader_type.hpp"
#include "net/records/records.hpp"
#include "result.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::actions::prism_pack {

// One placeholder of a template: its name (without "${" and "}") and the text put in its place.
struct Placeholder {
    std::string_view name;
    std::string value;
};

// Replaces every "${name}" of each placeholder in turn, in the order given, by plain text
// substitution over the whole text (so text inserted earlier is searched by later names). Names
// that do not occur are no failure; other "${...}" texts stay.
std::string fill_template(std::string_view text, const std::vector<Placeholder>& placeholders);

// `value` escaped as the content of a JSON string (no quotes around it): double quote,
// backslash and control characters are escaped, everything else is kept byte for byte.
std::string json_string_content(std::string_view value);

// The first Unicode character of `text` (its UTF-8 bytes); empty for an empty text.
std::string_view first_character(std::string_view text);

// "org.lwjgl3" when the LWJGL version starts with "3", else "org.lwjgl".
std::string_view lwjgl_component_id(std::string_view lwjgl_version);

// "Velmora Gen{generation} {Fabric|Quilt} {game version}".
std::string instance_name(std::uint32_t generation, net::LoaderType loader_type,
                          std::string_view game_version);

// The text of instance.cfg for an instance of that name.
std::string instance_cfg(std::string_view instance_name);

// The start of mmc-pack.json (the LWJGL and Minecraft components) as a JSON value, or the JSON
// reader's description when the filled template does not parse.
Result<nlohmann::ordered_json> mmc_pack(std::string_view mc_version,
                                        std::string_view lwjgl_version);

// The intermediary's maven coordinate without its final ":{version}"; fails with the translated
// mmc.error.failed_to_retrieve_intermediary_coordinates when `maven` does not end that way.
Result<std::string> intermediary_maven_prefix(const net::IntermediaryVersion& intermediary);

// The text of patches/net.fabricmc.intermediary.json; its library url is
// "{maven_url}/releases".
std::string intermediary_patch(std::string_view maven_url, std::string_view mc_version,
                               std::string_view intermediary_version,
                               std::string_view intermediary_maven);

// The parts of a generation library's maven name, split at its first and last ":".
struct LibraryParts {
    std::string component_id; // before the last ":", every ":" made "."
    std::string artifact;     // between the first and the last ":"
    std::string version;      // after the last ":"

    bool operator==(const LibraryParts&) const = default;
};

// Splits a generation library name; fails when it holds fewer than two ":".
Result<LibraryParts> split_library_name(std::string_view name);

// The one-line library-upgrade patch of a generation library.
std::string library_patch(const net::MavenLibrary& library, const LibraryParts& parts);

// The LWJGL patch: its component id (the file is patches/{component_id}.json) and its compact
// JSON text.
struct LwjglPatch {
    std::string component_id;
    std::string text;

    bool operator==(const LwjglPatch&) const = default;
};

// Builds the LWJGL patch of a non-empty LWJGL version.
Result<LwjglPatch> lwjgl_patch(std::string_view lwjgl_version);

// The compact Zarn patch whose agent names the Zarn version in "{maven_url}/releases/".
Result<std::string> zarn_patch(std::string_view zarn_version, std::string_view maven_url);

// The components appended to mmc-pack.json after its template part.
nlohmann::ordered_json intermediary_component(std::string_view mc_version,
                                              std::string_view intermediary_version);
nlohmann::ordered_json library_component(const LibraryParts& parts);
nlohmann::ordered_json zarn_component(std::string_view zarn_version);

// A JSON value written compactly (indent < 0) or pretty with `indent` spaces; fails with the
// JSON writer's description (text that is not UTF-8).
Result<std::string> dump_json(const nlohmann::ordered_json& value, int indent);

} // namespace velmora::actions::prism_pack
