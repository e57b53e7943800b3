#include "actions/client/client_installer.hpp"

#include "actions/client/launcher_profiles.hpp"
#include "actions/install_lock.hpp"
#include "actions/pack_output.hpp"
#include "net/manifest/manifest.hpp"
#include "net/maven/maven.hpp"
#include "net/meta/loader_launch_json.hpp"
#include "platform/ascii_case.hpp"
#include "platform/directory_lock.hpp"
#include "platform/file_operations.hpp"
#include "platform/os_error.hpp"
#include "platform/plain_name.hpp"
#include "platform/temp_file.hpp"
#include "platform/utf8.hpp"
#include "translations/translate.hpp"

#include <optional>
#include <string>
#include <utility>

namespace velmora::actions::client {

namespace {

namespace fs = std::filesystem;
using actions::send_progress;
using platform::path_text;
using translations::translate_message;

// The launcher directory with every link resolved, refused when the launcher could not read
// it back from JSON text.
Result<fs::path> canonical_launcher_dir(const fs::path& launcher_dir) {
    auto resolved = platform::canonical_path(launcher_dir);
    if (!resolved) {
        return fail("Could not resolve the launcher directory " + path_text(launcher_dir) + ": " +
                    resolved.error());
    }
    fs::path canonical = std::move(*resolved);
    if (!platform::is_unicode_path(canonical)) {
        return fail("The launcher directory " + path_text(canonical) +
                    " is not valid Unicode, so the launcher could not read the paths written "
                    "into it");
    }
    return canonical;
}

// Any existing path passes, a file too; only an unreachable one stops here.
Result<platform::PathKind> launcher_dir_kind(const fs::path& launcher_dir) {
    const platform::PathKind kind = platform::path_kind(launcher_dir);
    if (kind == platform::PathKind::Missing) {
        return fail(translate_message("client.error.directory_does_not_exist",
                                      {{"dir", path_text(launcher_dir)}}));
    }
    return kind;
}

// Takes the installation lock and clears what a killed run left in versions. A file in place
// of the directory cannot be locked; it fails where the first directory is made below it.
Result<std::optional<platform::DirectoryLock>>
lock_launcher_dir(const actions::ProgressSender& progress, const fs::path& launcher_dir,
                  platform::PathKind launcher_kind) {
    std::optional<platform::DirectoryLock> lock;
    if (launcher_kind == platform::PathKind::Directory) {
        lock = VELMORA_TRY(actions::lock_install_directory(progress, 0.0F, launcher_dir));
        platform::remove_stale_temporaries(launcher_dir / "versions");
    }
    return lock;
}

struct LaunchJsons {
    net::VanillaLaunchJson vanilla;
    net::LoaderLaunchJson loader;
};

Result<LaunchJsons> fetch_launch_jsons(const ClientRequest& request) {
    auto vanilla =
        VELMORA_TRY(net::fetch_vanilla_launch_json(request.game_version, request.generation));
    VELMORA_TRY(check_version_id(vanilla.id));

    // What a one-sided version's loader JSON inherits from is still the plain-id vanilla
    // version written beside it.
    auto loader = VELMORA_TRY(net::fetch_loader_launch_json(
        net::loader_json_version(request.game_version, request.intermediary),
        request.game_version.id, request.loader_type, request.loader_version, request.generation,
        net::GameSide::Client));
    VELMORA_TRY(check_version_id(loader.id));
    VELMORA_TRY(check_loader_id(loader.id, vanilla.id));
    return LaunchJsons{std::move(vanilla), std::move(loader)};
}

// Both versions are built beside their earlier directories and swapped in only when complete,
// so a failure or an interrupt before then leaves the earlier versions whole.
Result<void> write_versions(const fs::path& versions, LaunchJsons& jsons,
                            const std::optional<std::string>& zarn_jar,
                            const fs::path& agent_path) {
    VELMORA_TRY(platform::create_directories(versions));
    auto vanilla_dir = VELMORA_TRY(
        platform::TempDirectory::create_beside(versions / platform::utf8_path(jsons.vanilla.id)));
    auto loader_dir = VELMORA_TRY(
        platform::TempDirectory::create_beside(versions / platform::utf8_path(jsons.loader.id)));
    DirectoryOutput vanilla_output(vanilla_dir.path());
    DirectoryOutput loader_output(loader_dir.path());

    if (zarn_jar) {
        VELMORA_TRY(loader_output.write_file("zarn.jar", *zarn_jar));
        insert_agent_argument(jsons.loader.json, path_text(agent_path));
    }

    VELMORA_TRY(vanilla_output.write_file(jsons.vanilla.id + ".json", jsons.vanilla.text));

    std::string loader_text;
    try {
        loader_text = jsons.loader.json.dump();
    } catch (const nlohmann::json::exception& error) {
        return fail(error.what());
    }
    VELMORA_TRY(loader_output.write_file(jsons.loader.id + ".json", loader_text));

    VELMORA_TRY(vanilla_dir.commit(true));
    return loader_dir.commit(true);
}

} // namespace

Result<void> check_version_id(std::string_view id) {
    if (!platform::is_plain_name(id)) {
        return fail("Refusing to install the version id \"" + platform::escape_controls(id) +
                    "\": it is not a plain directory name");
    }
    return {};
}

Result<void> check_loader_id(std::string_view loader_id, std::string_view vanilla_id) {
    // Compared as a system that ignores the case of names would compare the two directories.
    if (platform::equal_ignoring_case(loader_id, vanilla_id)) {
        return fail("Refusing to install the version id \"" + platform::escape_controls(loader_id) +
                    "\": the game version installed with it has the same id");
    }
    return {};
}

void insert_agent_argument(nlohmann::ordered_json& launch_json, std::string_view agent_path) {
    if (!launch_json.is_object()) {
        return;
    }
    if (!launch_json.contains("arguments")) {
        launch_json["arguments"] = nlohmann::ordered_json::object();
    }
    auto& arguments = launch_json["arguments"];
    if (!arguments.is_object()) {
        return;
    }
    if (!arguments.contains("jvm")) {
        arguments["jvm"] = nlohmann::ordered_json::array();
    }
    auto& jvm = arguments["jvm"];
    if (!jvm.is_array()) {
        return;
    }
    jvm.insert(jvm.begin(), "-javaagent:" + std::string(agent_path));
}

Result<void> install_client(const actions::ProgressSender& progress, const ClientRequest& request) {
    const fs::path& launcher_dir = request.launcher_dir;
    const platform::PathKind launcher_kind = VELMORA_TRY(launcher_dir_kind(launcher_dir));
    // The launcher reads the agent path from another working directory, so it is written
    // absolute; a path it cannot read as Unicode is refused before anything changes.
    const fs::path canonical_dir = VELMORA_TRY(canonical_launcher_dir(launcher_dir));
    const auto lock = VELMORA_TRY(lock_launcher_dir(progress, launcher_dir, launcher_kind));

    send_progress(
        progress, 0.2F,
        translate_message("client.info.installation_start",
                          {{"version", request.game_version.id},
                           {"loader", std::string(net::display_name(request.loader_type))},
                           {"loader_version", request.loader_version.version},
                           {"destination", path_text(launcher_dir)}}));

    const std::uint32_t profile_generation =
        VELMORA_TRY(net::generation_or_stable(request.generation));

    send_progress(progress, 0.4F, translate_message("client.info.fetching_launch_jsons"));
    auto jsons = VELMORA_TRY(fetch_launch_jsons(request));

    send_progress(progress, 0.6F, translate_message("client.info.setting_up_destination"));
    const fs::path agent_path =
        canonical_dir / "versions" / platform::utf8_path(jsons.loader.id) / "zarn.jar";
    std::optional<std::string> zarn_jar;
    if (request.include_zarn) {
        zarn_jar = VELMORA_TRY(net::fetch_latest_maven_file("zarn"));
    }

    send_progress(progress, 0.8F, translate_message("client.info.creating_files"));
    // A profiles file that cannot be updated fails the run before any version is written; read
    // under the lock, its content is what the end writes back. Below a file in place of the
    // directory nothing can be written anyway, and the versions' own failure tells why.
    std::optional<LauncherProfiles> profiles;
    if (request.generate_profile && launcher_kind == platform::PathKind::Directory) {
        profiles = VELMORA_TRY(read_launcher_profiles(
            launcher_dir,
            profile_name(profile_generation, request.loader_type, request.game_version.id)));
    }
    VELMORA_TRY(write_versions(launcher_dir / "versions", jsons, zarn_jar, agent_path));

    if (profiles) {
        VELMORA_TRY(write_launcher_profile(*profiles, jsons.loader.id));
    }

    send_progress(progress, 1.0F, translate_message("client.info.done"));
    return {};
}

} // namespace velmora::actions::client
