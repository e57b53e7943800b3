/*
 * Implements the three listing subcommands and the top-level dispatch. Each listing fetches over
 * the network, filters with the small predicates here and prints with control characters escaped.
 * Filtering keeps the source order. run_subcommand picks a listing or hands an install request to
 * run_install.
 */
#include "ui/listings.hpp"

#include "install/game_version.hpp"
#include "net/loader_type.hpp"
#include "net/meta/meta.hpp"
#include "platform/plain_name.hpp"
#include "ui/argument_ids.hpp"
#include "ui/console.hpp"
#include "ui/install_request.hpp"
#include "ui/install_run.hpp"

#include <utility>

namespace velmora::ui {

bool is_plain_version_id(std::string_view version) {
    // For example "0.15.11" is plain and "0.16.0-beta.1" is not.
    return version.find('-') == std::string_view::npos;
}

bool is_historical_type(std::string_view type) {
    // Any unknown or empty type also counts as historical, for example "old_alpha" or "".
    return type != "release" && type != "snapshot" && type != "pending";
}

bool game_type_listed(std::string_view type, bool show_snapshots, bool show_historical) {
    // With both flags every type is shown, including "pending", which neither flag admits on its
    // own.
    if (show_snapshots && show_historical) {
        return true;
    }
    return type == "release" || (show_snapshots && type == "snapshot") ||
           (show_historical && is_historical_type(type));
}

std::string version_line(const std::vector<std::string>& versions) {
    std::string line;
    // The ids are the metadata server's text.
    for (const auto& version : versions) {
        line += platform::escape_controls(version);
        line += ' ';
    }
    return line;
}

std::vector<std::string> listed_loader_versions(const std::vector<net::LoaderVersion>& versions,
                                                bool show_betas) {
    std::vector<std::string> listed;
    for (const auto& version : versions) {
        // Without show_betas, ["0.16.0-beta", "0.15.11"] lists only "0.15.11".
        if (show_betas || is_plain_version_id(version.version)) {
            listed.push_back(version.version);
        }
    }
    return listed;
}

std::vector<std::string> listed_game_versions(const std::vector<net::MinecraftVersion>& entries,
                                              bool show_snapshots, bool show_historical) {
    std::vector<std::string> listed;
    for (const auto& entry : entries) {
        if (game_type_listed(entry.type, show_snapshots, show_historical)) {
            listed.push_back(entry.id);
        }
    }
    return listed;
}

CommandOutcome list_intermediary_generations(const ParsedArguments&) {
    // The fetch error is returned unchanged and nothing is printed.
    auto generations = net::fetch_intermediary_generations();
    if (!generations) {
        return CommandOutcome::failure(std::move(generations).error());
    }
    print("Latest Generation: " + std::to_string(generations->latest_intermediary_generation) +
          "\n");
    print("Stable Generation: " + std::to_string(generations->stable_intermediary_generation) +
          "\n");
    return CommandOutcome::success(Report::Nothing);
}

CommandOutcome list_loader_versions(const ParsedArguments& arguments) {
    const auto generation = arguments.get_u32(ids::k_generation);
    // The generation line is printed before the fetch, so it appears even when the fetch fails;
    // the generation may be absent.
    print_generation_line(generation);
    auto versions = net::fetch_loader_versions(generation);
    if (!versions) {
        return CommandOutcome::failure(std::move(versions).error());
    }
    // Checked only after a successful fetch, so a fetch failure is reported ahead of an
    // unsupported loader type. An absent type is looked up as the empty string.
    const auto loader_type =
        net::loader_named(arguments.get_text(ids::k_loader_type).value_or(std::string()));
    if (!loader_type) {
        return CommandOutcome::failure(std::string(net::k_unsupported_loader));
    }
    const bool show_betas = arguments.get_flag(ids::k_show_betas);
    // The empty list used when the fetched map has no entry for the loader type; it is static, so
    // `list` can refer to it beyond this statement.
    static const std::vector<net::LoaderVersion> k_none;
    const auto found = versions->find(*loader_type);
    const auto& list = found == versions->end() ? k_none : found->second;
    const std::string latest =
        list.empty() ? "<not available>" : platform::escape_controls(list.front().version);
    const std::string name(net::display_name(*loader_type));
    print("Latest " + name + " Loader version: " + latest + "\n");
    print("Available " + name + " Loader versions:\n");
    // The line ends with a blank after the last id and then the line feed.
    print(version_line(listed_loader_versions(list, show_betas)) + "\n");
    return CommandOutcome::success(Report::Nothing);
}

CommandOutcome list_game_versions(const ParsedArguments& arguments) {
    const bool show_snapshots = arguments.get_flag(ids::k_show_snapshots);
    const bool show_historical = arguments.get_flag(ids::k_show_historical);
    const auto generation = arguments.get_u32(ids::k_generation);
    print_generation_line(generation);
    // Only versions this generation supports are listed; a fetch failure comes back unchanged.
    auto supported = install::fetch_supported_versions(generation);
    if (!supported) {
        return CommandOutcome::failure(std::move(supported).error());
    }
    print("Available Minecraft versions:\n\n");
    print(version_line(listed_game_versions(supported->minecraft_versions, show_snapshots,
                                            show_historical)) +
          "\n");
    return CommandOutcome::success(Report::Nothing);
}

CommandOutcome run_subcommand(const ParsedArguments& arguments) {
    // Only one subcommand is stored, so at most one branch can match. Listings are tried first,
    // and install_request returns none for them anyway.
    if (const ParsedArguments* own = arguments.subcommand(ids::k_intermediary_generations)) {
        return list_intermediary_generations(*own);
    }
    if (const ParsedArguments* own = arguments.subcommand(ids::k_loader_versions)) {
        return list_loader_versions(*own);
    }
    if (const ParsedArguments* own = arguments.subcommand(ids::k_game_versions)) {
        return list_game_versions(*own);
    }
    if (auto request = install_request(arguments)) {
        return run_install(std::move(*request));
    }
    // No subcommand was chosen: the run succeeds and prints nothing.
    return CommandOutcome::success(Report::Nothing);
}

} // namespace velmora::ui
