/*
 * Fixed texts that name the subcommands and options, kept in one place so that the tree which
 * declares them and the code which reads them use the same spelling. Each value is an inline
 * constexpr string_view over a literal, so every file that includes the header shares a single
 * definition.
 */
#pragma once

#include <string_view>

// The names under which the command tree declares its subcommands and options, and under which
// the parsed arguments hold them.
namespace velmora::ui::ids {

// The install task looks up client, server, prism and, under server, run by these same texts
// written there as literals, so a changed value here must change there too.
inline constexpr std::string_view k_client = "client";
inline constexpr std::string_view k_server = "server";
inline constexpr std::string_view k_run = "run";
inline constexpr std::string_view k_prism = "prism";
inline constexpr std::string_view k_game_versions = "game-versions";
inline constexpr std::string_view k_loader_versions = "loader-versions";
inline constexpr std::string_view k_intermediary_generations = "intermediary-generations";

// The command line builds each option's long name as --<id>, so these texts are also what users
// type after the two dashes.
inline constexpr std::string_view k_dir = "dir";
// The option id is the short text "gen", unlike the constant's name.
inline constexpr std::string_view k_generation = "gen";
inline constexpr std::string_view k_minecraft_version = "minecraft-version";
inline constexpr std::string_view k_loader_type = "loader-type";
inline constexpr std::string_view k_loader_version = "loader-version";
inline constexpr std::string_view k_exclude_zarn = "exclude-zarn";
inline constexpr std::string_view k_generate_profile = "generate-profile";
inline constexpr std::string_view k_generate_zip = "generate-zip";
inline constexpr std::string_view k_copy_profile_path = "copy-profile-path";
inline constexpr std::string_view k_download_minecraft = "download-minecraft";
// The value "args" is the text run_server's arguments are read by, not "java-args".
inline constexpr std::string_view k_java_args = "args";
inline constexpr std::string_view k_java = "java";
inline constexpr std::string_view k_show_snapshots = "show-snapshots";
inline constexpr std::string_view k_show_historical = "show-historical";
inline constexpr std::string_view k_show_betas = "show-betas";

} // namespace velmora::ui::ids
