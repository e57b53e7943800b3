/*
 * Turns the game's vanilla launch JSON into the text of the net.minecraft patch, and builds the
 * loader's entry for the pack. build_minecraft_component fetches and parses the vanilla document
 * and hands it to minecraft_patch. That function checks the client download, the library list and
 * the LWJGL version. It then copies or derives each patch field through the member lookup helpers
 * and adds the loader's JVM arguments. The argument helpers decode UTF-8 by hand so that trimming
 * can drop Unicode white space at both ends.
 */
#include "actions/prism_pack/minecraft_component.hpp"

#include "actions/prism_pack/templates.hpp"
#include "net/manifest/manifest.hpp"
#include "json/parse_value.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <optional>

namespace velmora::actions::prism_pack {

namespace {

using nlohmann::ordered_json;

// The member `key` of `value`, or null when `value` is no object or lacks it.
const ordered_json* member(const ordered_json& value, std::string_view key) {
    // Only objects are searched, so an array, string or null value yields null just as a missing
    // key does.
    if (!value.is_object()) {
        return nullptr;
    }
    const auto found = value.find(key);
    return found == value.end() ? nullptr : &*found;
}

ordered_json copy_or_null(const ordered_json& value, std::string_view key) {
    const ordered_json* found = member(value, key);
    // The member is copied, so a missing key becomes an explicit JSON null in the patch rather
    // than an absent field.
    return found != nullptr ? *found : ordered_json(nullptr);
}

// Decodes the code point that starts at `position`; nullopt for a broken sequence.
std::optional<std::uint32_t> decode_at(std::string_view text, std::size_t position,
                                       std::size_t& length) {
    const auto lead = static_cast<unsigned char>(text[position]);
    std::uint32_t code = 0;
    if (lead < 0x80) {
        length = 1;
        return lead;
    }
    // Each mask keeps the payload bits of the lead byte: three bits for a four-byte sequence, four
    // for three bytes, five for two. A continuation byte (0x80 to 0xBF) in the lead position is
    // broken.
    if (lead >= 0xF0) {
        length = 4;
        code = lead & 0x07U;
    } else if (lead >= 0xE0) {
        length = 3;
        code = lead & 0x0FU;
    } else if (lead >= 0xC0) {
        length = 2;
        code = lead & 0x1FU;
    } else {
        length = 1;
        return std::nullopt;
    }
    // A sequence cut off by the end of the text is broken. Setting length to 1 lets the caller
    // step over one byte and resume at the next.
    if (position + length > text.size()) {
        length = 1;
        return std::nullopt;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[position + i]);
        if ((next & 0xC0U) != 0x80U) {
            length = 1;
            return std::nullopt;
        }
        // Each continuation byte adds six bits. For E2 80 A8 the code goes 0x2, then 0x2 << 6 |
        // 0x00 = 0x80, then 0x80 << 6 | 0x28 = 0x2028.
        code = (code << 6U) | (next & 0x3FU);
    }
    return code;
}

// The characters with the Unicode White_Space property.
bool is_white_space(std::uint32_t code) {
    return (code >= 0x09 && code <= 0x0D) || code == 0x20 || code == 0x85 || code == 0xA0 ||
           code == 0x1680 || (code >= 0x2000 && code <= 0x200A) || code == 0x2028 ||
           code == 0x2029 || code == 0x202F || code == 0x205F || code == 0x3000;
}

std::string trim_white_space(std::string_view text) {
    // begin starts past the end and end starts at zero. So an empty text, or one with nothing but
    // white space, leaves begin >= end and gives an empty string.
    std::size_t begin = text.size();
    std::size_t end = 0;
    std::size_t position = 0;
    while (position < text.size()) {
        std::size_t length = 1;
        const auto code = decode_at(text, position, length);
        // A broken byte counts as content, so it is kept and can mark either end; only decoded
        // white space is trimmed. For " a b " begin becomes 1 and end becomes 4, giving "a b".
        if (!code || !is_white_space(*code)) {
            begin = std::min(begin, position);
            end = position + length;
        }
        position += length;
    }
    return begin >= end ? std::string() : std::string(text.substr(begin, end - begin));
}

// The game's libraries except ASM, which the loader supplies itself.
ordered_json game_libraries(const ordered_json& vanilla_libraries) {
    ordered_json libraries = ordered_json::array();
    // A library that is no object, or has no string name, is kept as it is. Any library whose name
    // contains org.ow2.asm anywhere is dropped.
    for (const auto& library : vanilla_libraries) {
        const ordered_json* name = member(library, "name");
        if (name != nullptr && name->is_string() &&
            name->get_ref<const std::string&>().find("org.ow2.asm") != std::string::npos) {
            continue;
        }
        libraries.push_back(library);
    }
    return libraries;
}

// arguments.game when it is a non-empty array: the game's arguments in their modern form.
const ordered_json* modern_game_arguments(const ordered_json& vanilla) {
    const ordered_json* arguments = member(vanilla, "arguments");
    const ordered_json* game = arguments != nullptr ? member(*arguments, "game") : nullptr;
    // An empty or non-array arguments.game counts as absent. That sends game_arguments_text to the
    // legacy text and keeps FirstThreadOnMacOS out of the traits.
    return game != nullptr && game->is_array() && !game->empty() ? game : nullptr;
}

// The game's arguments as one text: the strings of the modern list, else the legacy text.
std::string game_arguments_text(const ordered_json& vanilla) {
    if (const ordered_json* modern = modern_game_arguments(vanilla)) {
        std::string joined;
        for (const auto& argument : *modern) {
            // Conditional argument objects have no place in a flat argument text.
            if (argument.is_string()) {
                joined += argument.get_ref<const std::string&>();
                joined += ' ';
            }
        }
        // Each string is followed by one space, and trimming removes the last one. ["--demo",
        // {rules}, "--fullscreen"] gives "--demo --fullscreen". A modern list with no strings
        // gives an empty text, and the legacy field is then not read.
        return trim_white_space(joined);
    }
    const ordered_json* legacy = member(vanilla, "minecraftArguments");
    // Without either form the patch gets an empty argument text, not null.
    return legacy != nullptr && legacy->is_string() ? legacy->get<std::string>() : std::string();
}

ordered_json patch_traits(const ordered_json& vanilla) {
    ordered_json traits = ordered_json::array();
    const ordered_json* main_class = member(vanilla, "mainClass");
    // A main class containing launchwrapper adds texturepacks, and modern arguments add
    // FirstThreadOnMacOS, so a document can carry both traits, one or none.
    if (main_class != nullptr && main_class->is_string() &&
        main_class->get_ref<const std::string&>().find("launchwrapper") != std::string::npos) {
        traits.push_back("texturepacks");
    }
    if (modern_game_arguments(vanilla) != nullptr) {
        traits.push_back("FirstThreadOnMacOS");
    }
    return traits;
}

} // namespace

Result<std::string> minecraft_patch(const ordered_json& vanilla, std::string_view game_version,
                                    std::string_view lwjgl_version,
                                    const ordered_json& loader_launch_json) {
    // The checks run in this order before any field is built, so the first missing part names the
    // failure.
    const ordered_json* downloads = member(vanilla, "downloads");
    const ordered_json* client = downloads != nullptr ? member(*downloads, "client") : nullptr;
    if (client == nullptr || !client->is_object()) {
        return fail(
            fmt::format("The launch JSON of Minecraft {} has no client download", game_version));
    }
    const ordered_json* vanilla_libraries = member(vanilla, "libraries");
    if (vanilla_libraries == nullptr || !vanilla_libraries->is_array()) {
        return fail(
            fmt::format("The launch JSON of Minecraft {} has no library list", game_version));
    }
    if (lwjgl_version.empty()) {
        return fail(
            fmt::format("The LWJGL library of Minecraft {} names no version", game_version));
    }

    // The main jar reuses the client download object whole as its artifact. Its name is built from
    // the game version, e.g. com.mojang:minecraft:1.20.1:client.
    ordered_json main_jar = ordered_json::object();
    main_jar["downloads"] = ordered_json::object({{"artifact", *client}});
    main_jar["name"] = fmt::format("com.mojang:minecraft:{}:client", game_version);

    ordered_json requirement = ordered_json::object();
    requirement["suggests"] = lwjgl_version;
    // The game requires LWJGL through a suggests entry holding the fetched version; its uid comes
    // from lwjgl_component_id.
    requirement["uid"] = lwjgl_component_id(lwjgl_version);

    ordered_json patch = ordered_json::object();
    // The keys are set in alphabetical order and ordered_json keeps insertion order, so the dumped
    // patch lists them that way. Fields absent from the vanilla document appear as null.
    patch["assetIndex"] = copy_or_null(vanilla, "assetIndex");
    patch["compatibleJavaMajors"] = ordered_json::array({25U, 21U, 17U, 8U});
    patch["compatibleJavaName"] = "java-runtime-epsilon";
    patch["formatVersion"] = 1;
    patch["libraries"] = game_libraries(*vanilla_libraries);
    patch["mainClass"] = copy_or_null(vanilla, "mainClass");
    patch["mainJar"] = std::move(main_jar);
    patch["minecraftArguments"] = game_arguments_text(vanilla);
    patch["name"] = "Minecraft";
    patch["releaseTime"] = copy_or_null(vanilla, "releaseTime");
    patch["requires"] = ordered_json::array({std::move(requirement)});
    patch["type"] = copy_or_null(vanilla, "type");
    patch["uid"] = "net.minecraft";
    patch["version"] = game_version;
    // +traits is left out entirely when neither trait applies, rather than written as an empty
    // array.
    if (ordered_json traits = patch_traits(vanilla); !traits.empty()) {
        patch["+traits"] = std::move(traits);
    }
    // Only the loader's arguments.jvm array is carried over, copied whole into +jvmArgs. A loader
    // document without it adds nothing.
    const ordered_json* loader_arguments = member(loader_launch_json, "arguments");
    const ordered_json* jvm_arguments =
        loader_arguments != nullptr ? member(*loader_arguments, "jvm") : nullptr;
    if (jvm_arguments != nullptr && jvm_arguments->is_array()) {
        patch["+jvmArgs"] = *jvm_arguments;
    }
    return dump_json(patch, 2);
}

Result<std::string> build_minecraft_component(const net::MinecraftVersion& entry,
                                              net::Generation generation,
                                              std::string_view lwjgl_version,
                                              const ordered_json& loader_launch_json) {
    // A fetch error is returned as it is. A parse failure is described by the JSON reader before
    // minecraft_patch ever runs.
    const auto vanilla = VELMORA_TRY(net::fetch_vanilla_launch_json(entry, generation));
    auto document = json::parse_value(vanilla.text);
    if (!document) {
        return fail(json::describe_read_error(document.error()));
    }
    return minecraft_patch(*document, entry.id, lwjgl_version, loader_launch_json);
}

ordered_json loader_component(net::LoaderType loader_type, std::string_view loader_version,
                              bool requires_intermediary) {
    ordered_json component = ordered_json::object();
    // cachedName is the loader's display name followed by " Loader", and the same version fills
    // both cachedVersion and version.
    component["cachedName"] = fmt::format("{} Loader", net::display_name(loader_type));
    component["cachedVersion"] = loader_version;
    component["uid"] = net::component_uid(loader_type);
    component["version"] = loader_version;
    // The generator passes true exactly when the request has an intermediary, which then appears
    // as this component's only cached requirement.
    if (requires_intermediary) {
        component["cachedRequires"] =
            ordered_json::array({ordered_json::object({{"uid", "net.fabricmc.intermediary"}})});
    }
    return component;
}

} // namespace velmora::actions::prism_pack
