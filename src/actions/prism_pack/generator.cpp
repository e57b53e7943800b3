#include "actions/prism_pack/generator.hpp"

#include "actions/install_lock.hpp"
#include "actions/pack_output.hpp"
#include "actions/prism_pack/clipboard_error.hpp"
#include "actions/prism_pack/entry_names.hpp"
#include "actions/prism_pack/minecraft_component.hpp"
#include "actions/prism_pack/templates.hpp"
#include "net/http/config.hpp"
#include "net/http/document_url.hpp"
#include "net/http/http_client.hpp"
#include "net/manifest/manifest.hpp"
#include "net/maven/maven.hpp"
#include "net/meta/loader_launch_json.hpp"
#include "platform/clipboard.hpp"
#include "platform/file_operations.hpp"
#include "platform/utf8.hpp"
#include "resources/icon.hpp"
#include "translations/translate.hpp"
#include "json/parse_value.hpp"

#include <fmt/format.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace velmora::actions::prism_pack {

namespace {

namespace fs = std::filesystem;
using actions::send_progress;
using nlohmann::ordered_json;
using platform::path_text;
using translations::translate_message;

std::string_view as_text(std::span<const std::byte> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The output directory, created when it cannot be looked at, in canonical form.
Result<fs::path> prepare_output_dir(const fs::path& dir) {
    if (platform::path_kind(dir) == platform::PathKind::Missing) {
        VELMORA_TRY(platform::create_directories(dir));
    }
    return platform::canonical_path(dir);
}

// A generation library with the parts its patch and component are made of.
struct LibraryUpgrade {
    net::MavenLibrary library;
    LibraryParts parts;
};

Result<std::vector<LibraryUpgrade>> library_upgrades(std::vector<net::MavenLibrary> libraries) {
    std::vector<LibraryUpgrade> upgrades;
    upgrades.reserve(libraries.size());
    for (auto& library : libraries) {
        auto parts = VELMORA_TRY(split_library_name(library.name));
        VELMORA_TRY(check_plain_name(parts.component_id, "library component id"));
        upgrades.push_back({std::move(library), std::move(parts)});
    }
    return upgrades;
}

// Everything the files of the instance are made of, gathered before the output exists.
struct InstanceContent {
    std::string name;
    std::string minecraft_patch;
    std::optional<std::string> intermediary_patch;
    net::LwjglVersion lwjgl;
    std::optional<std::string> zarn_version;
    std::vector<LibraryUpgrade> libraries;
    ordered_json pack; // mmc-pack.json, with every component once all are known
};

// The LWJGL library the game's launch JSON names, which must carry a version.
Result<net::LwjglVersion> fetch_lwjgl_version(const net::MinecraftVersion& game) {
    const std::string url = VELMORA_TRY(net::document_url(game.url));
    const auto launch_json = VELMORA_TRY(net::get_json(url, json::parse_value));
    auto lwjgl = VELMORA_TRY(net::find_lwjgl_version(launch_json, game.id));
    if (lwjgl.version.empty()) {
        return fail(fmt::format("The LWJGL library of Minecraft {} names no version", game.id));
    }
    return lwjgl;
}

// The pack, the intermediary's patch and the game's patch.
Result<void> add_game_content(const InstanceRequest& request, InstanceContent& content) {
    const net::MinecraftVersion& game = request.game_version;
    content.pack = VELMORA_TRY(mmc_pack(game.id, content.lwjgl.version));

    if (request.intermediary) {
        const auto maven = VELMORA_TRY(intermediary_maven_prefix(*request.intermediary));
        content.intermediary_patch = intermediary_patch(net::maven_base_url(), game.id,
                                                        request.intermediary->version, maven);
    }

    const auto loader = VELMORA_TRY(net::fetch_loader_launch_json(
        net::loader_json_version(game, request.intermediary), game.id, request.loader_type,
        request.loader_version, request.generation, net::GameSide::Client));

    content.minecraft_patch = VELMORA_TRY(
        build_minecraft_component(game, request.generation, content.lwjgl.version, loader.json));
    return {};
}

// The components after the template's own, in the pack's order. A library whose id another
// component already has is refused: its patch would replace that component's, or the archive
// would fail half-written on the second entry of that name.
Result<void> add_components(const InstanceRequest& request, InstanceContent& content) {
    ordered_json& components = content.pack["components"];
    if (request.intermediary) {
        components.push_back(
            intermediary_component(request.game_version.id, request.intermediary->version));
        components.push_back(
            loader_component(request.loader_type, request.loader_version.version, true));
    } else {
        components.push_back(
            loader_component(request.loader_type, request.loader_version.version, false));
    }
    const std::size_t first_library = components.size();
    for (const auto& upgrade : content.libraries) {
        components.push_back(library_component(upgrade.parts));
    }
    if (content.zarn_version) {
        components.push_back(zarn_component(*content.zarn_version));
    }

    std::vector<std::string> ids;
    for (const auto& component : components) {
        ids.push_back(component.value("uid", std::string()));
    }
    for (std::size_t library = first_library; library < first_library + content.libraries.size();
         ++library) {
        VELMORA_TRY(check_unique_component_id(ids, library));
    }
    return {};
}

// The Zarn version and the generation's libraries.
Result<void> add_library_content(const actions::ProgressSender& progress,
                                 const InstanceRequest& request, InstanceContent& content) {
    if (request.include_zarn) {
        content.zarn_version = VELMORA_TRY(net::fetch_latest_maven_version("zarn")).version;
    }

    auto libraries =
        VELMORA_TRY(net::fetch_generation_libraries(request.generation, request.game_version.id));
    send_progress(progress, 0.6F,
                  translate_message("mmc.info.found_library_upgrades",
                                    {{"num_libraries", std::to_string(libraries.size())}}));
    // Checked before anything is written, so a bad name leaves no half-made instance behind.
    content.libraries = VELMORA_TRY(library_upgrades(std::move(libraries)));
    return add_components(request, content);
}

Result<std::unique_ptr<PackOutput>> open_output(const actions::ProgressSender& progress,
                                                const InstanceRequest& request,
                                                const fs::path& output_path) {
    if (request.generate_archive) {
        send_progress(progress, 0.65F, translate_message("mmc.info.generating_instance_zip"));
        // The finished archive is renamed over the target.
        VELMORA_TRY(platform::refuse_directory(output_path));
        return VELMORA_TRY(ZipOutput::create(output_path));
    }
    send_progress(progress, 0.65F, translate_message("mmc.info.generating_output_files"));
    // Built beside the target and renamed into place when complete, so a failed or interrupted
    // generation leaves nothing that would block the next run with "Instance already exists".
    return VELMORA_TRY(DirectoryOutput::create_beside(output_path));
}

Result<void> write_entries(const actions::ProgressSender& progress, const InstanceContent& content,
                           PackOutput& output) {
    VELMORA_TRY(output.write_file("instance.cfg", instance_cfg(content.name)));
    VELMORA_TRY(output.write_file("velmora.png", as_text(resources::icon_png())));
    VELMORA_TRY(output.create_dir("patches"));
    VELMORA_TRY(output.write_file("patches/net.minecraft.json", content.minecraft_patch));

    if (content.intermediary_patch) {
        VELMORA_TRY(output.write_file("patches/net.fabricmc.intermediary.json",
                                      *content.intermediary_patch));
    }

    send_progress(progress, 0.75F, translate_message("mmc.info.adding_library_components"));
    for (const auto& upgrade : content.libraries) {
        VELMORA_TRY(output.write_file("patches/" + upgrade.parts.component_id + ".json",
                                      library_patch(upgrade.library, upgrade.parts)));
    }

    // The game library repository already serves the LWJGL the launcher knows; anything else
    // needs the version pinned by a patch of its own.
    if (!content.lwjgl.url.starts_with(net::game_libraries_base_url() + "/")) {
        const auto patch = VELMORA_TRY(lwjgl_patch(content.lwjgl.version));
        VELMORA_TRY(output.write_file("patches/" + patch.component_id + ".json", patch.text));
    }

    if (content.zarn_version) {
        const auto patch = VELMORA_TRY(zarn_patch(*content.zarn_version, net::maven_base_url()));
        VELMORA_TRY(output.write_file("patches/net.velmoramc.zarn.json", patch));
    }

    const auto pack_text = VELMORA_TRY(dump_json(content.pack, 2));
    return output.write_file("mmc-pack.json", pack_text);
}

} // namespace

Result<void> generate_instance(const actions::ProgressSender& progress,
                               const InstanceRequest& request) {
    const net::MinecraftVersion& game = request.game_version;
    send_progress(
        progress, 0.1F,
        translate_message("mmc.info.starting_installation",
                          {{"version", game.id},
                           {"loader", std::string(net::display_name(request.loader_type))},
                           {"loader_version", request.loader_version.version},
                           {"destination", path_text(request.output_dir)}}));

    // The id names the instance; refused before any request or directory is made from it.
    VELMORA_TRY(check_plain_name(game.id, "game version"));
    const fs::path output_dir = VELMORA_TRY(prepare_output_dir(request.output_dir));
    // Held to the end, so a second generation into the same directory waits for this one.
    const auto lock = VELMORA_TRY(actions::lock_install_directory(progress, 0.1F, output_dir));

    send_progress(progress, 0.2F, translate_message("mmc.info.fetching_version_information"));
    InstanceContent content;
    content.lwjgl = VELMORA_TRY(fetch_lwjgl_version(game));
    const std::uint32_t generation = VELMORA_TRY(net::generation_or_stable(request.generation));

    send_progress(progress, 0.4F, translate_message("mmc.info.transforming_templates"));
    VELMORA_TRY(add_game_content(request, content));

    content.name = instance_name(generation, request.loader_type, game.id);
    const fs::path output_path =
        output_dir /
        platform::utf8_path(request.generate_archive ? content.name + ".zip" : content.name);
    if (!request.generate_archive) {
        if (platform::path_kind(output_path) != platform::PathKind::Missing) {
            return fail(translate_message("mmc.error.instance_already_exists"));
        }
    }

    send_progress(progress, 0.5F, translate_message("mmc.info.fetching_library_information"));
    VELMORA_TRY(add_library_content(progress, request, content));

    auto output = VELMORA_TRY(open_output(progress, request, output_path));
    VELMORA_TRY(write_entries(progress, content, *output));
    // Before the clipboard and the last note: an output that cannot be published fails the run.
    VELMORA_TRY(output->commit());

    if (request.copy_output_path) {
        VELMORA_TRY(clipboard_copy_error(platform::set_clipboard_text(path_text(output_path))));
    }

    send_progress(progress, 1.0F, translate_message("mmc.info.done"));
    return {};
}

} // namespace velmora::actions::prism_pack
