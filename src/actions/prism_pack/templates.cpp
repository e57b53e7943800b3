/*
 * Builds the files of a launcher instance: instance.cfg text, the start of mmc-pack.json, and
 * patch files for LWJGL, intermediary mappings, generation libraries and Zarn. Some text comes
 * from embedded templates filled by plain substitution (fill_template, or fill_slots for the
 * library patch), so each value that lands inside a JSON string is first passed through
 * json_string_content. Other pieces are built as ordered_json objects, whose keys keep insertion
 * order, and written with dump_json, which turns the writer's exception into a failed Result.
 * split_library_name produces the LibraryParts that both library_patch and library_component read.
 */
#include "actions/prism_pack/templates.hpp"

#include "resources/templates.hpp"
#include "translations/translate.hpp"
#include "json/parse_value.hpp"

#include <fmt/format.h>

namespace velmora::actions::prism_pack {

namespace {

using nlohmann::ordered_json;

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    std::size_t position = 0;
    while ((position = text.find(from, position)) != std::string::npos) {
        text.replace(position, from.size(), to);
        // Searching resumes after the inserted `to`, so replacement text is never searched again
        // within one call; replacing "a" by "aa" in "a" gives "aa" and stops.
        position += to.size();
    }
}

// Fills the "{}" slots of a one-line format from left to right; values are not searched again.
std::string fill_slots(std::string_view format, const std::vector<std::string>& values) {
    std::string out;
    std::size_t next = 0;
    std::size_t position = 0;
    while (true) {
        const std::size_t slot = format.find("{}", position);
        // Stops at whichever runs out first: with fewer values than slots the remaining "{}" stay
        // in the output, and surplus values are dropped. Example: format "a{}b{}" with the single
        // value "x" gives "axb{}".
        if (slot == std::string_view::npos || next == values.size()) {
            out.append(format.substr(position));
            return out;
        }
        out.append(format.substr(position, slot - position));
        out.append(values[next++]);
        position = slot + 2;
    }
}

// Five slots, filled in order by library_patch: library name, library url, artifact (as "name"),
// component id (as "uid") and version. No other "{" here is directly followed by "}", so
// fill_slots finds only these five.
constexpr std::string_view k_library_patch_format =
    R"({"formatVersion": 1, "libraries": [{"name": "{}","url": "{}"}], "name": "{}", )"
    R"("type": "release", "uid": "{}", "version": "{}"})";

} // namespace

std::string fill_template(std::string_view text, const std::vector<Placeholder>& placeholders) {
    std::string out(text);
    for (const auto& placeholder : placeholders) {
        // The doubled braces are fmt escapes, so the name "mc_version" is searched for as the
        // literal "${mc_version}".
        replace_all(out, fmt::format("${{{}}}", placeholder.name), placeholder.value);
    }
    return out;
}

std::string json_string_content(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    // Bytes at or above 0x80 take the default branch and are copied unchanged, so multi-byte UTF-8
    // passes through intact; DEL (0x7F) is copied as well.
    for (const char c : value) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                out += fmt::format("\\u{:04x}", static_cast<unsigned>(c));
            } else {
                out += c;
            }
        }
    }
    return out;
}

std::string_view first_character(std::string_view text) {
    if (text.empty()) {
        return text;
    }
    const auto lead = static_cast<unsigned char>(text.front());
    std::size_t length = 1;
    // The lead byte alone chooses the length: 0xF0 and above 4, 0xE0 and above 3, 0xC0 and above
    // 2, anything else (ASCII or a stray continuation byte) 1. Example: "é1" starts with 0xC3, so
    // two bytes are taken.
    if (lead >= 0xF0) {
        length = 4;
    } else if (lead >= 0xE0) {
        length = 3;
    } else if (lead >= 0xC0) {
        length = 2;
    }
    // A broken sequence counts as one byte per character.
    if (length > text.size()) {
        return text.substr(0, 1);
    }
    // Each following byte must have the 10xxxxxx continuation form; otherwise only the lead byte
    // is returned.
    for (std::size_t i = 1; i < length; ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            return text.substr(0, 1);
        }
    }
    return text.substr(0, length);
}

std::string_view lwjgl_component_id(std::string_view lwjgl_version) {
    // Only the first character is checked: "3.3.3" gives "org.lwjgl3", while "2.9.4" or an empty
    // version gives "org.lwjgl".
    return lwjgl_version.starts_with('3') ? "org.lwjgl3" : "org.lwjgl";
}

std::string instance_name(std::uint32_t generation, net::LoaderType loader_type,
                          std::string_view game_version) {
    // Example: generation 2 with game version "1.20.1" gives "Velmora Gen2 ", then the loader's
    // display name, then " 1.20.1".
    return fmt::format("Velmora Gen{} {} {}", generation, net::display_name(loader_type),
                       game_version);
}

std::string instance_cfg(std::string_view instance_name) {
    // Unlike the JSON templates, the name is inserted without escaping.
    return fill_template(resources::as_text(resources::instance_cfg_template()),
                         {{"profile_name", std::string(instance_name)}});
}

Result<ordered_json> mmc_pack(std::string_view mc_version, std::string_view lwjgl_version) {
    // Values are escaped first so that a quote or backslash in a version cannot end a JSON string
    // early and break the parse below; lwjgl_uid needs no escaping because it is one of two
    // constant ids. For "3.3.3", lwjgl_major_ver is "3" and lwjgl_uid is "org.lwjgl3".
    const std::string filled =
        fill_template(resources::as_text(resources::mmc_pack_template()),
                      {
                          {"mc_version", json_string_content(mc_version)},
                          {"lwjgl_version", json_string_content(lwjgl_version)},
                          {"lwjgl_major_ver", json_string_content(first_character(lwjgl_version))},
                          {"lwjgl_uid", std::string(lwjgl_component_id(lwjgl_version))},
                      });
    // Parsing checks the filled text and yields a value that further components can be added to;
    // on failure the reader's description is returned.
    auto parsed = json::parse_value(filled);
    if (!parsed) {
        return fail(json::describe_read_error(parsed.error()));
    }
    return std::move(*parsed);
}

Result<std::string> intermediary_maven_prefix(const net::IntermediaryVersion& intermediary) {
    // Example: maven "net.fabricmc:intermediary:1.20.1" with version "1.20.1" has the ending
    // ":1.20.1" and gives "net.fabricmc:intermediary"; "x1.20.1" fails because no colon precedes
    // the version.
    const std::string ending = ":" + intermediary.version;
    if (!intermediary.maven.ends_with(ending)) {
        return fail(translations::translate_message(
            "mmc.error.failed_to_retrieve_intermediary_coordinates"));
    }
    return intermediary.maven.substr(0, intermediary.maven.size() - ending.size());
}

std::string intermediary_patch(std::string_view maven_url, std::string_view mc_version,
                               std::string_view intermediary_version,
                               std::string_view intermediary_maven) {
    // The repository URL is part of the template as far as the other values are concerned, so
    // it goes in first.
    return fill_template(resources::as_text(resources::intermediary_patch_template()),
                         {
                             {"maven_url", json_string_content(maven_url)},
                             {"mc_version", json_string_content(mc_version)},
                             {"intermediary_ver", json_string_content(intermediary_version)},
                             {"intermediary_maven", json_string_content(intermediary_maven)},
                         });
}

Result<LibraryParts> split_library_name(std::string_view name) {
    // npos means no colon and first == last exactly one; either way there are fewer than the two
    // colons needed to separate group, artifact and version.
    const std::size_t first = name.find(':');
    const std::size_t last = name.rfind(':');
    if (first == std::string_view::npos || first == last) {
        return fail(fmt::format(
            "Generation library name \"{}\" is not a maven coordinate (group:artifact:version)",
            name));
    }
    LibraryParts parts;
    // Example: "org.ow2.asm:asm:9.7" gives component id "org.ow2.asm.asm", artifact "asm" and
    // version "9.7"; "a:b:c:d" gives "a.b.c", "b:c" and "d".
    parts.component_id = std::string(name.substr(0, last));
    replace_all(parts.component_id, ":", ".");
    parts.artifact = std::string(name.substr(first + 1, last - first - 1));
    parts.version = std::string(name.substr(last + 1));
    return parts;
}

std::string library_patch(const net::MavenLibrary& library, const LibraryParts& parts) {
    // Each value is escaped because fill_slots copies it unchanged into a JSON string; this order
    // must match the slot order of k_library_patch_format.
    return fill_slots(k_library_patch_format, {
                                                  json_string_content(library.name),
                                                  json_string_content(library.url),
                                                  json_string_content(parts.artifact),
                                                  json_string_content(parts.component_id),
                                                  json_string_content(parts.version),
                                              });
}

Result<LwjglPatch> lwjgl_patch(std::string_view lwjgl_version) {
    // One id serves as the patch's uid and as the returned component_id, so the two always agree;
    // for "3.3.3" the name becomes "LWJGL 3".
    const std::string component_id(lwjgl_component_id(lwjgl_version));
    ordered_json patch = ordered_json::object();
    patch["formatVersion"] = 1;
    patch["name"] = fmt::format("LWJGL {}", first_character(lwjgl_version));
    patch["type"] = "release";
    patch["uid"] = component_id;
    patch["version"] = lwjgl_version;
    // Indent -1 writes compact one-line JSON; a version that is not valid UTF-8 makes the writer
    // fail, and that failure is returned through VELMORA_TRY.
    auto text = VELMORA_TRY(dump_json(patch, -1));
    return LwjglPatch{component_id, std::move(text)};
}

Result<std::string> zarn_patch(std::string_view zarn_version, std::string_view maven_url) {
    ordered_json agent = ordered_json::object();
    agent["name"] = fmt::format("net.velmoramc:zarn:{}", zarn_version);
    // maven_url is used as given: for a base "B" the url is "B/releases/", and the agent name is
    // the coordinate "net.velmoramc:zarn:{version}".
    agent["url"] = fmt::format("{}/releases/", maven_url);
    ordered_json patch = ordered_json::object();
    patch["formatVersion"] = 1;
    patch["name"] = "Zarn";
    patch["type"] = "release";
    patch["uid"] = "net.velmoramc.zarn";
    patch["version"] = zarn_version;
    // The agent goes into a one-element array under "+agents", written last because ordered_json
    // keeps insertion order.
    patch["+agents"] = ordered_json::array({std::move(agent)});
    return dump_json(patch, -1);
}

ordered_json intermediary_component(std::string_view mc_version,
                                    std::string_view intermediary_version) {
    // The requirement pins this component to the exact Minecraft version through "equals";
    // "version" repeats the Minecraft version while "cachedVersion" holds the intermediary
    // version.
    ordered_json requirement = ordered_json::object();
    requirement["equals"] = mc_version;
    requirement["uid"] = "net.minecraft";
    ordered_json component = ordered_json::object();
    component["cachedName"] = "Intermediary Mappings";
    component["cachedRequires"] = ordered_json::array({std::move(requirement)});
    component["cachedVersion"] = intermediary_version;
    component["dependencyOnly"] = true;
    component["uid"] = "net.fabricmc.intermediary";
    component["version"] = mc_version;
    return component;
}

// Reads the LibraryParts from split_library_name, so its uid matches the component id that
// library_patch writes.
ordered_json library_component(const LibraryParts& parts) {
    ordered_json component = ordered_json::object();
    component["cachedName"] = parts.artifact;
    component["cachedVersion"] = parts.version;
    component["uid"] = parts.component_id;
    return component;
}

// Shares the uid "net.velmoramc.zarn" and the name "Zarn" with zarn_patch.
ordered_json zarn_component(std::string_view zarn_version) {
    ordered_json component = ordered_json::object();
    component["cachedName"] = "Zarn";
    component["cachedVersion"] = zarn_version;
    component["uid"] = "net.velmoramc.zarn";
    return component;
}

Result<std::string> dump_json(const ordered_json& value, int indent) {
    // nlohmann's dump throws on text that is not valid UTF-8; catching its exception base turns
    // that into a failed Result with the library's message.
    try {
        return value.dump(indent);
    } catch (const nlohmann::json::exception& error) {
        return fail(error.what());
    }
}

} // namespace velmora::actions::prism_pack
