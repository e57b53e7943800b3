/*
 * Builds the program's command tree as plain CommandSpec and OptionSpec values for the parser and
 * the help to read. Small helpers each fill one option or one command. add_generation_arg and
 * add_install_args take a command by value, append a shared group of options after the ones it
 * already has, and return it. build_command_tree first reads the three default directories, then
 * builds the root with the client, prism and server install commands (server holding a nested run
 * command) and the commands that list game versions, loader versions and generations, in help
 * order.
 */
#include "ui/command_tree.hpp"

#include "net/loader_type.hpp"
#include "ui/argument_ids.hpp"
#include "ui/default_dirs.hpp"

#include <utility>

namespace velmora::ui {

namespace {

// Fills every field a value option needs. Aliases stay empty and required stays false, so callers
// set those on the returned copy, as add_generation_arg and add_install_args do.
OptionSpec value_option(std::string_view id, std::optional<char> short_name, std::string value_name,
                        std::string help, ValueKind kind,
                        std::optional<std::string> default_value = std::nullopt) {
    OptionSpec option;
    option.id = id;
    option.short_name = short_name;
    option.value_name = std::move(value_name);
    option.help = std::move(help);
    option.kind = kind;
    option.default_value = std::move(default_value);
    return option;
}

// A flag has no value name and no default; only its presence matters.
OptionSpec flag_option(std::string_view id, std::optional<char> short_name, std::string help) {
    OptionSpec option;
    option.id = id;
    option.short_name = short_name;
    option.help = std::move(help);
    option.kind = ValueKind::Flag;
    return option;
}

// A long_flag of std::nullopt, as for run, leaves the command reachable only by its name and
// hidden aliases.
CommandSpec command(std::string_view name, std::optional<std::string> long_flag,
                    std::string about) {
    CommandSpec spec;
    spec.name = name;
    spec.long_flag = std::move(long_flag);
    spec.about = std::move(about);
    return spec;
}

// The first entry of net::k_loaders is the default loader type, so that list must hold at least
// one entry.
std::string default_loader_word() {
    return std::string(net::k_loaders.front().word);
}

// Every install command shares the id, the short name -d and the value name DIR; only the help
// text and the default directory differ.
OptionSpec dir_option(std::string help, std::string default_dir) {
    return value_option(ids::k_dir, 'd', "DIR", std::move(help), ValueKind::Path,
                        std::move(default_dir));
}

} // namespace

// The option is pushed last, so it follows whatever the command already declares; it has no
// default and is not required.
CommandSpec add_generation_arg(CommandSpec command) {
    OptionSpec gen = value_option(ids::k_generation, std::nullopt, "GENERATION",
                                  "The Intermediary Generation (Dorvent)", ValueKind::Generation);
    gen.hidden_aliases = {"generation"};
    command.options.push_back(std::move(gen));
    return command;
}

// The shared group lands after the command's own options. For example, client ends up as dir,
// generate-profile, gen, minecraft-version, loader-type, loader-version, exclude-zarn.
CommandSpec add_install_args(CommandSpec command) {
    command = add_generation_arg(std::move(command));
    OptionSpec minecraft_version = value_option(ids::k_minecraft_version, 'm', "VERSION",
                                                "Minecraft version to use", ValueKind::Text);
    minecraft_version.required = true;
    command.options.push_back(std::move(minecraft_version));
    command.options.push_back(value_option(ids::k_loader_type, std::nullopt, "TYPE",
                                           "Loader type to use", ValueKind::LoaderType,
                                           default_loader_word()));
    // "latest" is stored as a plain Text default, exactly as written; nothing here resolves it to
    // a version.
    command.options.push_back(value_option(ids::k_loader_version, std::nullopt, "VERSION",
                                           "Loader version to use", ValueKind::Text, "latest"));
    command.options.push_back(flag_option(ids::k_exclude_zarn, std::nullopt,
                                          "Do not include Zarn (Cross-Intermediary Remapper)"));
    return command;
}

CommandSpec build_command_tree() {
    // The defaults are computed before anything else, in this order, on every run.
    std::string launcher_dir = default_launcher_dir();
    // Each of these calls reads the environment afresh through read_dir_environment.
    std::string output_dir = default_output_dir();
    std::string server_dir = default_server_dir();

    CommandSpec root;
    root.name = k_program_name;
    // Only the root carries a version, so only the root accepts the version word.
    root.version = std::string(k_program_version);
    root.after_help =
        "Additional arguments are available for subcommands. See their help pages for details.";
    root.help_when_empty = true;

    CommandSpec client =
        command(ids::k_client, "client", "Client installation for the official launcher");
    client.options.push_back(dir_option("Installation directory", std::move(launcher_dir)));
    client.options.push_back(value_option(ids::k_generate_profile, 'p', "VALUE",
                                          "Whether to generate a launch profile",
                                          ValueKind::Boolean, "true"));
    // add_install_args runs after -d and -p are pushed, so those two come before the shared
    // install options in the help.
    root.subcommands.push_back(add_install_args(std::move(client)));

    CommandSpec prism = command(ids::k_prism, "prism", "Generate an instance for PrismLauncher");
    // "mmc" is accepted both as a subcommand word and as --mmc, yet neither form appears in the
    // help; either way the command is reported under ids::k_prism.
    prism.hidden_aliases = {"mmc"};
    prism.hidden_long_flags = {"mmc"};
    prism.options.push_back(dir_option("Output directory", std::move(output_dir)));
    prism.options.push_back(value_option(
        ids::k_generate_zip, 'z', "VALUE",
        "Whether to generate an instance zip instead of installing an instance into the directory",
        ValueKind::Boolean, "true"));
    prism.options.push_back(
        value_option(ids::k_copy_profile_path, 'c', "VALUE",
                     "Whether to copy the path of the generated profile to the clipboard",
                     ValueKind::Boolean, "false"));
    root.subcommands.push_back(add_install_args(std::move(prism)));

    CommandSpec server = command(ids::k_server, "server", "Server installation");
    server.options.push_back(dir_option("Installation directory", std::move(server_dir)));
    OptionSpec download =
        value_option(ids::k_download_minecraft, std::nullopt, "VALUE",
                     "Whether to download the minecraft server jar", ValueKind::Boolean, "true");
    // --download-server and --download set the same id as the option's own name, so giving two of
    // these forms is a usage error.
    download.visible_aliases = {"download-server", "download"};
    server.options.push_back(std::move(download));
    // run has no long flag and sits under server, so it is chosen only after the server word. Its
    // java options are stored in run's parsed arguments, not in server's.
    CommandSpec run = command(ids::k_run, std::nullopt, "Install and run the server");
    run.options.push_back(value_option(
        ids::k_java_args, std::nullopt, "ARGS",
        "Java arguments to pass to the server (before the server jar)", ValueKind::Text));
    run.options.push_back(value_option(ids::k_java, std::nullopt, "PATH",
                                       "The java binary to use to run the server",
                                       ValueKind::Path));
    server.subcommands.push_back(std::move(run));
    // The install options go on server itself, not on run.
    root.subcommands.push_back(add_install_args(std::move(server)));

    CommandSpec game_versions =
        command(ids::k_game_versions, "list-game-versions", "List supported game versions.");
    game_versions.hidden_aliases = {"minecraft-versions"};
    game_versions.hidden_long_flags = {"list-minecraft-versions"};
    // Only the generation option is shared here; the listing takes no Minecraft-version or loader
    // options.
    game_versions = add_generation_arg(std::move(game_versions));
    game_versions.options.push_back(
        flag_option(ids::k_show_snapshots, 's', "Include snapshot versions"));
    game_versions.options.push_back(
        flag_option(ids::k_show_historical, std::nullopt, "Include historical versions"));
    root.subcommands.push_back(std::move(game_versions));

    CommandSpec loader_versions =
        command(ids::k_loader_versions, "list-loader-versions", "List available loader versions.");
    loader_versions.options.push_back(flag_option(ids::k_show_betas, 'b', "Include beta versions"));
    // This loader-type option mirrors the install commands' one, default included. The generation
    // option is appended afterwards, so the order here is -b, loader-type, gen, unlike
    // game_versions, where gen comes first.
    loader_versions.options.push_back(value_option(ids::k_loader_type, std::nullopt, "TYPE",
                                                   "Loader type to use", ValueKind::LoaderType,
                                                   default_loader_word()));
    root.subcommands.push_back(add_generation_arg(std::move(loader_versions)));

    // intermediary-generations declares no options at all.
    root.subcommands.push_back(
        command(ids::k_intermediary_generations, "intermediary-generations",
                "List the latest & stable intermediary (Dorvent) generations"));
    return root;
}

} // namespace velmora::ui
