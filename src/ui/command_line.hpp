#pragma once

#include "result.hpp"
#include "ui/command_tree.hpp"
#include "ui/parsed_arguments.hpp"

#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace velmora::ui {

// How a parse ends when no command is to run: the exit status and the texts for standard
// output and standard error (help and version: status 0 on standard output; a usage error or a
// command line without a subcommand: status 2 on standard error).
struct ParseExit {
    int status = 0;
    std::string out;
    std::string err;

    bool operator==(const ParseExit&) const = default;
};

// The root parsed arguments, or how the process is to end instead.
using ParseResult = std::variant<ParsedArguments, ParseExit>;

// Exit status of a usage error.
inline constexpr int k_usage_status = 2;

// Checks one value of an option of `kind` and gives what a reader finds under its id: the text
// (paths, texts), a bool (boolean values, flags: "true"/"false"), the lower-case loader word or
// the generation number. The failure text explains why the value is refused.
Result<ArgValue> read_value(ValueKind kind, std::string_view text);

// Parses `args` (the program path first, then the words of the command line) against `tree`;
// never throws. Every value stands under its id in the parsed arguments of the command that
// declares it, defaults included, and subcommands are reported by their names, whatever alias or
// long-flag form was written. An option given twice, by any of its names, is a usage error that
// names it as written the second time. The first help word (or the root's version word) where an
// option can stand gives that output once the words before it are read without error.
ParseResult parse_command_line(const CommandSpec& tree, const std::vector<std::string>& args);

} // namespace velmora::ui
