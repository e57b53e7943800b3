/*
 * Turns a parsed install command into one install target and runs the matching installer.
 * resolve_install fetches the game versions, then the loader list of the same generation, and
 * picks the loader version. It checks each argument only at the step that needs it, so a failing
 * request is reported before a missing argument. install_task dispatches the request variant to
 * the run_request overload for client, server or instance. A server request with run goes to the
 * server's run action and returns the started process; the other paths return a default Installed.
 */
#include "install/install_task.hpp"

#include "actions/client/client_installer.hpp"
#include "actions/prism_pack/generator.hpp"
#include "actions/server/server_installer.hpp"
#include "install/game_version.hpp"
#include "install/loader_selection.hpp"
#include "net/game_side.hpp"
#include "net/meta/meta.hpp"
#include "platform/utf8.hpp"
#include "translations/translate.hpp"

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <variant>

namespace velmora::install {

namespace {

using actions::ProgressSender;
using actions::send_progress;

// What every install command resolves before its installer runs.
struct ResolvedInstall {
    actions::InstallTarget target;
    std::filesystem::path dir;
};

// Order of checks: game versions (fetch), loader type, loader list (fetch), loader version, then
// directory; the first failure is the one returned.
Result<ResolvedInstall> resolve_install(const CommonArgs& args, net::GameSide side) {
    auto game = VELMORA_TRY(resolve_game_version(args.generation, args.minecraft_version, side));
    if (!args.loader_type) {
        return fail(std::string(net::k_unsupported_loader));
    }
    const net::LoaderType loader_type = *args.loader_type;
    // The generation is taken from the resolved versions, so the loader list belongs to the same
    // generation as the game versions.
    auto loader_versions =
        VELMORA_TRY(net::fetch_loader_versions(game.supported_versions.generation));
    const auto list = loader_versions.find(loader_type);
    // The map may lack the requested loader type; that is reported as a failure rather than
    // treated as an empty list.
    if (list == loader_versions.end()) {
        return fail("The metadata server sent no " + std::string(net::display_name(loader_type)) +
                    " loader versions");
    }
    auto loader_version = VELMORA_TRY(resolve_loader_version(args.loader_version, list->second));
    if (!args.dir) {
        return fail("No directory given! Use -d/--dir to choose one.");
    }
    // include_zarn is the inverse of the exclude flag, so the default of not excluding installs
    // Zarn.
    return ResolvedInstall{actions::InstallTarget{
                               .game_version = std::move(game.minecraft_version),
                               .intermediary = std::move(game.intermediary_version),
                               .generation = game.supported_versions.generation,
                               .loader_type = loader_type,
                               .loader_version = std::move(loader_version),
                               .include_zarn = !args.exclude_zarn,
                           },
                           *args.dir};
}

// Only the excluded case sends a note; installing Zarn is the silent default.
void note_zarn_choice(const ProgressSender& progress, bool exclude_zarn) {
    if (exclude_zarn) {
        send_progress(progress, 0.0F, "Not installing Zarn.");
    }
}

Result<Installed> run_request(const ClientArgs& args, const ProgressSender& progress) {
    auto resolved = VELMORA_TRY(resolve_install(args.common, net::GameSide::Client));
    // Sent before installing, so the note appears even if the installation later fails.
    if (!args.generate_profile) {
        send_progress(progress, 0.0F, "Not generating profile entry.");
    }
    note_zarn_choice(progress, args.common.exclude_zarn);
    actions::client::ClientRequest request{std::move(resolved.target)};
    request.launcher_dir = std::move(resolved.dir);
    request.generate_profile = args.generate_profile;
    VELMORA_TRY(actions::client::install_client(progress, request));
    return Installed{};
}

// installed_now is false when the server was already present, and the child process is moved into
// a shared pointer that Installed hands to the front end.
Result<Installed> run_server(const ServerRunArgs& run,
                             const actions::server::ServerRequest& request,
                             const ProgressSender& progress) {
    auto started = VELMORA_TRY(actions::server::run_server(progress, request, run.java, run.args));
    return Installed{started.installed_now,
                     std::make_shared<platform::ChildProcess>(std::move(started.process))};
}

Result<Installed> run_request(const ServerArgs& args, const ProgressSender& progress) {
    auto resolved = VELMORA_TRY(resolve_install(args.common, net::GameSide::Server));
    note_zarn_choice(progress, args.common.exclude_zarn);
    actions::server::ServerRequest request{std::move(resolved.target)};
    request.server_dir = std::move(resolved.dir);
    // With run, the command's download flag is not copied: the run action forces the download
    // itself when it has to install. No "installed" message is sent on this path.
    if (args.run) {
        return run_server(*args.run, request, progress);
    }
    request.download_minecraft = args.download_minecraft;
    VELMORA_TRY(actions::server::install_server(progress, request));
    // The closing note at full progress names the version, loader, loader version and destination;
    // it is sent only after install_server succeeded.
    send_progress(progress, 1.0F,
                  translations::translate_message(
                      "server.info.installed",
                      {{"version", request.game_version.id},
                       {"loader", std::string(net::display_name(request.loader_type))},
                       {"loader_version", request.loader_version.version},
                       {"destination", platform::path_text(request.server_dir)}}));
    return Installed{};
}

Result<Installed> run_request(const PrismArgs& args, const ProgressSender& progress) {
    auto resolved = VELMORA_TRY(resolve_install(args.common, net::GameSide::Client));
    note_zarn_choice(progress, args.common.exclude_zarn);
    actions::prism_pack::InstanceRequest request{std::move(resolved.target)};
    request.output_dir = std::move(resolved.dir);
    request.copy_output_path = args.copy_profile_path;
    request.generate_archive = args.generate_zip;
    VELMORA_TRY(actions::prism_pack::generate_instance(progress, request));
    return Installed{};
}

} // namespace

// Every overload receives the same sender by reference.
Result<Installed> install_task(InstallRequest request, ProgressSender progress) {
    // The request and the sender are owned here and released when the task returns, together
    // with every clone handed to an installer.
    return std::visit([&](const auto& args) { return run_request(args, progress); }, request);
}

} // namespace velmora::install
