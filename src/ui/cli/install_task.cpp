/*
 * Runs the install command once the words are parsed: install_task picks the client, server or
 * prism subcommand and hands it to a branch. Every branch first calls resolve_common_head, which
 * resolves the game version, loader type, loader version and target directory in that order. The
 * branch then reads its own options, reports skipped steps through the progress sender, fills a
 * request for its installer and turns the installer's result into a CommandOutcome.
 */
#include "ui/cli/install_task.hpp"

#include "actions/client/client_installer.hpp"
#include "actions/prism_pack/generator.hpp"
#include "actions/server/server_installer.hpp"
#include "net/game_side.hpp"
#include "net/meta/meta.hpp"
#include "translations/translate.hpp"
#include "ui/cli/game_version.hpp"
#include "ui/cli/loader_selection.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace velmora::ui::cli {

namespace {

// What every branch resolves before its installer runs.
struct CommonHead {
    // Also carries the supported-version lists, whose generation each branch copies into its
    // request.
    ResolvedGameVersion game;
    // The Fabric default is only an initializer; resolve_common_head sets it from the parsed
    // loader type.
    net::LoaderType loader_type = net::LoaderType::Fabric;
    net::LoaderVersion loader_version;
    std::filesystem::path dir;
};

// The game is resolved first because the loader versions are fetched for the generation it found.
Result<CommonHead> resolve_common_head(const ParsedArguments& sub, net::GameSide side) {
    auto game = VELMORA_TRY(resolve_game_version(sub, side));
    const net::LoaderType loader_type = VELMORA_TRY(parse_loader_type(sub));
    auto loader_versions =
        VELMORA_TRY(net::fetch_loader_versions(game.supported_versions.generation));
    // The fetched map may lack the chosen loader type; that is reported as an error rather than
    // treated as an empty list.
    const auto list = loader_versions.find(loader_type);
    if (list == loader_versions.end()) {
        return fail("The metadata server sent no " + std::string(net::display_name(loader_type)) +
                    " loader versions");
    }
    auto loader_version = VELMORA_TRY(resolve_loader_version(sub, list->second));
    // The directory is checked last, so a missing -d is reported only after both metadata fetches
    // have succeeded.
    const auto dir = sub.get_text("dir");
    if (!dir) {
        return fail("No directory given! Use -d/--dir to choose one.");
    }
    return CommonHead{std::move(game), loader_type, std::move(loader_version),
                      std::filesystem::path(*dir)};
}

// Every completed install maps to success(false), the same value server_branch gives after a plain
// install.
CommandOutcome outcome_of(const Result<void>& result) {
    if (!result) {
        return CommandOutcome::failure(result.error());
    }
    return CommandOutcome::success(false);
}

CommandOutcome client_branch(const ParsedArguments& sub, const ProgressSender& progress) {
    auto head = resolve_common_head(sub, net::GameSide::Client);
    if (!head) {
        return CommandOutcome::failure(std::move(head).error());
    }
    // The option is optional; when absent it counts as true, so a profile entry is generated
    // unless false is given.
    const bool generate_profile = sub.get_bool("generate-profile").value_or(true);
    if (!generate_profile) {
        send_progress(progress, 0.0F, "Not generating profile entry.");
    }
    // A flag reads as given or not; the request stores the inverse as include_zarn.
    const bool exclude_zarn = sub.get_flag("exclude-zarn");
    if (exclude_zarn) {
        send_not_installing_zarn(progress);
    }
    actions::client::ClientRequest request{
        .game_version = std::move(head->game.minecraft_version),
        .intermediary = std::move(head->game.intermediary_version),
        .generation = head->game.supported_versions.generation,
        .loader_type = head->loader_type,
        .loader_version = std::move(head->loader_version),
        .launcher_dir = std::move(head->dir),
        .generate_profile = generate_profile,
        .include_zarn = !exclude_zarn,
    };
    return outcome_of(actions::client::install_client(progress, request));
}

CommandOutcome server_branch(const ParsedArguments& sub, const ProgressSender& progress) {
    auto head = resolve_common_head(sub, net::GameSide::Server);
    if (!head) {
        return CommandOutcome::failure(std::move(head).error());
    }
    const bool exclude_zarn = sub.get_flag("exclude-zarn");
    if (exclude_zarn) {
        send_not_installing_zarn(progress);
    }
    // download_minecraft stays true for the run path; only a plain install replaces it from the
    // option below.
    actions::server::ServerRequest request{
        .game_version = std::move(head->game.minecraft_version),
        .intermediary = std::move(head->game.intermediary_version),
        .loader_type = head->loader_type,
        .loader_version = std::move(head->loader_version),
        .generation = head->game.supported_versions.generation,
        .server_dir = std::move(head->dir),
        .download_minecraft = true,
        .include_zarn = !exclude_zarn,
    };

    // With the run subcommand, run_server takes the place of install_server, and no installed
    // message is sent.
    if (const ParsedArguments* run = sub.subcommand("run")) {
        std::optional<std::filesystem::path> java;
        // java stays empty when no path is given; args passes through as an optional text.
        if (auto text = run->get_text("java")) {
            java = std::filesystem::path(*text);
        }
        const auto args = run->get_text("args");
        auto started = actions::server::run_server(progress, request, java, args);
        if (!started) {
            return CommandOutcome::failure(std::move(started).error());
        }
        // installed_now is negated: a server installed by this call gives false, one already
        // present gives true. The process moves into shared ownership so it outlives started.
        return CommandOutcome::success(
            !started->installed_now,
            std::make_shared<platform::ChildProcess>(std::move(started->process)));
    }

    request.download_minecraft = sub.get_bool("download-minecraft").value_or(true);
    if (auto installed = actions::server::install_server(progress, request); !installed) {
        return CommandOutcome::failure(std::move(installed).error());
    }
    // The final progress at 1.0 carries the translated message, filled with the version id, loader
    // name, loader version and destination.
    send_progress(progress, 1.0F,
                  translations::translate_message(
                      "server.info.installed",
                      {{"version", request.game_version.id},
                       {"loader", std::string(net::display_name(request.loader_type))},
                       {"loader_version", request.loader_version.version},
                       {"destination", request.server_dir.string()}}));
    return CommandOutcome::success(false);
}

CommandOutcome prism_branch(const ParsedArguments& sub, const ProgressSender& progress) {
    auto head = resolve_common_head(sub, net::GameSide::Client);
    if (!head) {
        return CommandOutcome::failure(std::move(head).error());
    }
    // The two defaults differ: the output path is copied only when asked for, while the archive is
    // made unless false is given.
    const bool copy_profile_path = sub.get_bool("copy-profile-path").value_or(false);
    const bool generate_zip = sub.get_bool("generate-zip").value_or(true);
    const bool exclude_zarn = sub.get_flag("exclude-zarn");
    if (exclude_zarn) {
        send_not_installing_zarn(progress);
    }
    actions::prism_pack::InstanceRequest request{
        .game_version = std::move(head->game.minecraft_version),
        .intermediary = std::move(head->game.intermediary_version),
        .loader_version = std::move(head->loader_version),
        .output_dir = std::move(head->dir),
        .generation = head->game.supported_versions.generation,
        .loader_type = head->loader_type,
        .copy_output_path = copy_profile_path,
        .generate_archive = generate_zip,
        .include_zarn = !exclude_zarn,
    };
    return outcome_of(actions::prism_pack::generate_instance(progress, request));
}

} // namespace

void send_not_installing_zarn(const ProgressSender& progress) {
    send_progress(progress, 0.0F, "Not installing Zarn.");
}

CommandOutcome install_task(ParsedArguments arguments, ProgressSender progress) {
    // The arguments and the sender are owned here and released when the task returns, together
    // with every clone handed to an installer.
    if (const ParsedArguments* sub = arguments.subcommand("client")) {
        return client_branch(*sub, progress);
    }
    if (const ParsedArguments* sub = arguments.subcommand("server")) {
        return server_branch(*sub, progress);
    }
    if (const ParsedArguments* sub = arguments.subcommand("prism")) {
        return prism_branch(*sub, progress);
    }
    // The subcommands are checked in the order client, server, prism. When none was entered,
    // nothing runs and success(true) is returned.
    return CommandOutcome::success(true);
}

} // namespace velmora::ui::cli
