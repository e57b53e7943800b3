#pragma once

#include "net/records/records.hpp"
#include "ui/command_outcome.hpp"
#include "ui/parsed_arguments.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace velmora::ui {

// True when the version text holds no '-' (betas and pre-releases hold one).
bool is_plain_version_id(std::string_view version);

// False for exactly "release", "snapshot" and "pending"; true for every other type.
bool is_historical_type(std::string_view type);

// Whether the game-versions listing shows an entry of `type` under its two flags: releases
// always, snapshots with the first, historical types with the second, everything with both.
bool game_type_listed(std::string_view type, bool show_snapshots, bool show_historical);

// Every version followed by one blank, the last one too; empty for no versions.
std::string version_line(const std::vector<std::string>& versions);

// The loader versions the listing shows, in the list's order: all of them with `show_betas`,
// else only the plain ones.
std::vector<std::string> listed_loader_versions(const std::vector<net::LoaderVersion>& versions,
                                                bool show_betas);

// The ids of the supported manifest entries that the flags admit, in the manifest's order.
std::vector<std::string> listed_game_versions(const std::vector<net::MinecraftVersion>& entries,
                                              bool show_snapshots, bool show_historical);

// Prints the latest and stable intermediary generations on standard output.
CommandOutcome list_intermediary_generations(const ParsedArguments& arguments);

// Prints the latest and the available loader versions of the chosen loader type.
CommandOutcome list_loader_versions(const ParsedArguments& arguments);

// Prints the supported game versions that the flags admit.
CommandOutcome list_game_versions(const ParsedArguments& arguments);

// Runs the chosen subcommand: one of the three listings, or the install run of an install
// command. A listing's failure comes back as the failure message of the fetch, unchanged.
CommandOutcome run_subcommand(const ParsedArguments& arguments);

} // namespace velmora::ui
