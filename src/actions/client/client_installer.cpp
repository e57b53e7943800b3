#include "actions/client/client_installer.hpp"

#include "actions/client/launcher_profiles.hpp"
#include "actions/prism_pack/pack_output.hpp"
#include "net/manifest/manifest.hpp"
#include "net/maven/maven.hpp"
#include "net/meta/loader_launch_json.hpp"
#include "platform/file_operations.hpp"
#include "platform/plain_name.hpp"
#include "platform/utf8.hpp"
#include "translations/translate.hpp"

#include <string>
#include <system_error>
#include <utility>

namespace velmora::actions::client {

namespace {

namespace fs = std::filesystem;
using translations::translate_message;
using ui::cli::send_progress;

// The text of a path, with U+FFFD for what is not UTF-8, as JSON text must be.
std::string path_text(const fs::path& path) {
    return platform::replace_invalid_utf8(path.native());
}

// Removes an earlier directory of a version id. A path whose existence cannot be tested counts
// as absent.
Result<void> remove_earlier(const fs::path& path) {
    std::error_code error;
    if (!fs::exists(path, error) || error) {
        return {};
    }
    return platform::remove_tree(path);
}

} // namespace

Result<void> check_version_id(std::string_view id) {
    if (!platform::is_plain_name(id)) {
        return fail("Refusing to install the version id \"" + platform::escape_controls(id) +
                    "\": it is not a plain directory name");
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

Result<void> install_client(const ui::cli::ProgressSender& progress, const ClientRequest& request) {
    const fs::path& launcher_dir = request.launcher_dir;
    const std::string launcher_dir_text = path_text(launcher_dir);
    {
        // Any existing path passes, a file too; only an unreachable one stops here.
        std::error_code error;
        const fs::file_status status = fs::status(launcher_dir, error);
        if (error || !fs::exists(status)) {
            return fail(translate_message("client.error.directory_does_not_exist",
                                          {{"dir", launcher_dir_text}}));
        }
    }

    send_progress(
        progress, 0.2F,
        translate_message("client.info.installation_start",
                          {{"version", request.game_version.id},
                           {"loader", std::string(net::display_name(request.loader_type))},
                           {"loader_version", request.loader_version.version},
                           {"destination", launcher_dir_text}}));

    std::uint32_t profile_generation = 0;
    if (request.generation) {
        profile_generation = *request.generation;
    } else {
        profile_generation =
            VELMORA_TRY(net::fetch_intermediary_generations()).stable_intermediary_generation;
    }

    send_progress(progress, 0.4F, translate_message("client.info.fetching_launch_jsons"));

    const auto vanilla =
        VELMORA_TRY(net::fetch_vanilla_launch_json(request.game_version, request.generation));
    VELMORA_TRY(check_version_id(vanilla.id));

    // A one-sided version's loader JSON is asked for under its intermediary name; what it
    // inherits from is still the plain-id vanilla version written beside it.
    const std::string& loader_json_version =
        request.intermediary ? request.intermediary->version : request.game_version.id;
    auto loader = VELMORA_TRY(net::fetch_loader_launch_json(
        loader_json_version, request.game_version.id, request.loader_type, request.loader_version,
        request.generation, false));
    VELMORA_TRY(check_version_id(loader.id));

    send_progress(progress, 0.6F, translate_message("client.info.setting_up_destination"));

    const fs::path versions = launcher_dir / "versions";
    const fs::path agent_path = versions / loader.id / "zarn.jar";
    std::string zarn_jar;
    if (request.include_zarn) {
        zarn_jar = VELMORA_TRY(net::fetch_latest_maven_file("zarn"));
    }

    VELMORA_TRY(remove_earlier(versions / vanilla.id));
    VELMORA_TRY(remove_earlier(versions / loader.id));

    prism_pack::DirectoryOutput output(versions);
    send_progress(progress, 0.8F, translate_message("client.info.creating_files"));

    VELMORA_TRY(output.create_dir(vanilla.id));
    VELMORA_TRY(output.create_dir(loader.id));

    if (request.include_zarn) {
        VELMORA_TRY(output.write_file(loader.id + "/zarn.jar", zarn_jar));
        insert_agent_argument(loader.json, path_text(agent_path));
    }

    VELMORA_TRY(output.write_file(vanilla.id + "/" + vanilla.id + ".json", vanilla.text));

    std::string loader_text;
    try {
        loader_text = loader.json.dump();
    } catch (const nlohmann::json::exception& error) {
        return fail(error.what());
    }
    VELMORA_TRY(output.write_file(loader.id + "/" + loader.id + ".json", loader_text));

    if (request.generate_profile) {
        VELMORA_TRY(update_launcher_profiles(launcher_dir, loader.id, request.game_version,
                                             request.loader_type, profile_generation));
    }

    send_progress(progress, 1.0F, translate_message("client.info.done"));
    return {};
}

} // namespace velmora::actions::client
