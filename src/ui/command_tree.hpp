#pragma once

#include "velmora/version.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::ui {

// The program's name in the version output, and its version.
inline constexpr const char* k_program_name = "Velmora Installer";
inline constexpr std::string_view k_program_version = k_version;

// How an option's value is read and what a reader finds under its id.
enum class ValueKind {
    Path,       // any non-empty text; read as text
    Boolean,    // exactly "true" or "false"; read as bool
    Text,       // any valid UTF-8 text; read as text
    LoaderType, // "fabric" or "quilt" in any ASCII case; read as the lower-case word
    Generation, // a decimal integer from 0 to 4294967295 (optional sign); read as uint32
    Flag,       // no value; read as bool, true when given
};

// One option of a command. Its long name is its id; `visible_aliases` are further long names
// shown in the help, `hidden_aliases` long names accepted but not shown.
struct OptionSpec {
    std::string id;
    std::optional<char> short_name;
    std::vector<std::string> visible_aliases;
    std::vector<std::string> hidden_aliases;
    std::string value_name;
    std::string help;
    ValueKind kind = ValueKind::Text;
    std::optional<std::string> default_value;
    bool required = false;

    bool operator==(const OptionSpec&) const = default;
};

// One command of the tree: its name, the long-flag form that selects it like its name (without
// the leading "--"), hidden aliases and hidden long-flag forms, its texts, options and nested
// subcommands, each in the order in which the help lists them.
struct CommandSpec {
    std::string name;
    std::optional<std::string> long_flag;
    std::vector<std::string> hidden_aliases;
    std::vector<std::string> hidden_long_flags;
    std::string about;
    std::string after_help;
    std::optional<std::string> version;
    // Show the help (on standard error, status 2) when no subcommand is chosen.
    bool help_when_empty = false;
    std::vector<OptionSpec> options;
    std::vector<CommandSpec> subcommands;

    bool operator==(const CommandSpec&) const = default;
};

// Appends the generation option `gen` (hidden alias `--generation`) after the options that
// `command` already has.
CommandSpec add_generation_arg(CommandSpec command);

// Appends the shared install options: `gen`, `minecraft-version` (required), `loader-type`,
// `loader-version` and `exclude-zarn`, in this order.
CommandSpec add_install_args(CommandSpec command);

// The whole command tree of the program. Computes the three default directories now, in the
// order launcher, output, server.
CommandSpec build_command_tree();

} // namespace velmora::ui
