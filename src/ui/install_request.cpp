/*
 * Turns the root parsed arguments into the typed install request. install_request checks the
 * client, server and prism subcommands in that order and builds the matching argument struct. Each
 * struct gets the fields all install commands share from common_args. A boolean option that was
 * not given takes the default written here: profile generation, Minecraft download and zip
 * generation are on, and copying the profile path is off.
 */
#include "ui/install_request.hpp"

#include "platform/utf8.hpp"
#include "ui/argument_ids.hpp"

#include <filesystem>
#include <string>

namespace velmora::ui {

namespace {

// Converts the text value of `id` with platform::utf8_path; absent when the argument was not given
// or holds something other than text.
std::optional<std::filesystem::path> path_of(const ParsedArguments& arguments,
                                             std::string_view id) {
    if (auto text = arguments.get_text(id)) {
        return platform::utf8_path(*text);
    }
    return std::nullopt;
}

install::CommonArgs common_args(const ParsedArguments& sub) {
    // An absent loader type reaches loader_named as the empty string, and its result decides what
    // that means.
    const std::string loader_word = sub.get_text(ids::k_loader_type).value_or(std::string());
    return install::CommonArgs{
        .generation = sub.get_u32(ids::k_generation),
        .minecraft_version = sub.get_text(ids::k_minecraft_version),
        .loader_type = net::loader_named(loader_word),
        .loader_version = sub.get_text(ids::k_loader_version).value_or(std::string()),
        .dir = path_of(sub, ids::k_dir),
        .exclude_zarn = sub.get_flag(ids::k_exclude_zarn),
    };
}

install::ServerArgs server_args(const ParsedArguments& sub) {
    install::ServerArgs args{
        .common = common_args(sub),
        .download_minecraft = sub.get_bool(ids::k_download_minecraft).value_or(true),
    };
    // The run settings are filled only when the run subcommand was chosen under server; otherwise
    // args.run keeps the value it was initialised with.
    if (const ParsedArguments* run = sub.subcommand(ids::k_run)) {
        args.run = install::ServerRunArgs{.java = path_of(*run, ids::k_java),
                                          .args = run->get_text(ids::k_java_args)};
    }
    return args;
}

} // namespace

std::optional<install::InstallRequest> install_request(const ParsedArguments& root) {
    if (const ParsedArguments* sub = root.subcommand(ids::k_client)) {
        return install::ClientArgs{
            .common = common_args(*sub),
            .generate_profile = sub->get_bool(ids::k_generate_profile).value_or(true),
        };
    }
    if (const ParsedArguments* sub = root.subcommand(ids::k_server)) {
        return server_args(*sub);
    }
    if (const ParsedArguments* sub = root.subcommand(ids::k_prism)) {
        return install::PrismArgs{
            .common = common_args(*sub),
            .copy_profile_path = sub->get_bool(ids::k_copy_profile_path).value_or(false),
            .generate_zip = sub->get_bool(ids::k_generate_zip).value_or(true),
        };
    }
    // None of the three install commands was chosen, as with a listing subcommand or no subcommand
    // at all.
    return std::nullopt;
}

} // namespace velmora::ui
