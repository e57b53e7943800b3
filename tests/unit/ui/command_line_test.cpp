/*
 * Tests parse_command_line against the program's real command tree and against a small hand-built
 * one. Each parse gives either ParsedArguments, the accepted values nested by subcommand, or a
 * ParseExit holding an exit status and the texts for standard output and standard error. tree()
 * fixes the default directories, parse() adds a program path as the first word, and
 * rendered_values turns every declared option into "id=value" so a whole command is compared in
 * one assertion. The table-driven suites cover accepted lines, lines that exit, lines that must
 * end like a reference, short clusters and read_value; two generated tests try every option by
 * every name.
 */
#include "ui/command_line.hpp"
#include "ui/command_tree.hpp"
#include "velmora/version.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <variant>
#include <vector>

namespace velmora::ui {
namespace {

// These stand in for the machine-dependent default directories, so defaults and help text are the
// same on every machine.
constexpr const char* k_client_dir = "/launcher/.minecraft";
constexpr const char* k_output_dir = "/work/out";
constexpr const char* k_server_dir = "/work/out/server";

// The real tree with known default directories, so expectations do not depend on the machine.
CommandSpec tree() {
    CommandSpec root = build_command_tree();
    for (auto& command : root.subcommands) {
        for (auto& option : command.options) {
            // Only options with the id "dir" are changed: "client" gets the launcher directory,
            // "prism" the output directory, and every other command the server directory.
            if (option.id == "dir") {
                option.default_value = command.name == "client"  ? k_client_dir
                                       : command.name == "prism" ? k_output_dir
                                                                 : k_server_dir;
            }
        }
    }
    return root;
}

ParseResult parse(std::vector<std::string> words) {
    // parse_command_line expects the program path as its first word, as in argv, so the cases list
    // only the words after it.
    words.insert(words.begin(), "/usr/local/bin/velmora-installer");
    return parse_command_line(tree(), words);
}

// Text values come back in quotes, flags and booleans as true or false, and numbers as digits; an
// option missing from the arguments reads "<absent>". get_text is tried first and get_bool next,
// so only a value that is neither one reaches get_u32.
std::string render(const ParsedArguments& arguments, std::string_view id) {
    if (!arguments.contains(id)) {
        return "<absent>";
    }
    if (auto text = arguments.get_text(id)) {
        return "\"" + *text + "\"";
    }
    if (auto flag = arguments.get_bool(id)) {
        return *flag ? "true" : "false";
    }
    return std::to_string(arguments.get_u32(id).value());
}

// This searches only the direct subcommands of parent, by their own names, and returns nullptr
// when none matches.
const CommandSpec* find_command(const CommandSpec& parent, const std::string& name) {
    for (const auto& command : parent.subcommands) {
        if (command.name == name) {
            return &command;
        }
    }
    return nullptr;
}

// "id=value" for every option the command declares, in declaration order.
std::vector<std::string> rendered_values(const CommandSpec& command,
                                         const ParsedArguments& arguments) {
    std::vector<std::string> values;
    for (const auto& option : command.options) {
        // An option missing from the arguments still gets an entry, so a default that was not
        // applied shows up as a mismatch.
        values.push_back(option.id + "=" + render(arguments, option.id));
    }
    return values;
}

using Values = std::map<std::string, std::string>;

// Options the map does not name are expected absent; the map's own order does not matter because
// the command's declared order is followed.
std::vector<std::string> expected_values(const CommandSpec& command, const Values& given) {
    std::vector<std::string> values;
    for (const auto& option : command.options) {
        auto found = given.find(option.id);
        values.push_back(option.id + "=" + (found == given.end() ? "<absent>" : found->second));
    }
    return values;
}

// These are the defaults that the three install commands share; text values carry their quotes
// here because render adds them.
const Values k_install_defaults{
    {"loader-type", "\"fabric\""}, {"loader-version", "\"latest\""}, {"exclude-zarn", "false"}};

// A value in changes replaces the value in base with the same id.
Values with(Values base, const Values& changes) {
    for (const auto& [id, value] : changes) {
        base[id] = value;
    }
    return base;
}

// The version option "minecraft-version" has no default, so each accepted case has to add it.
Values client_defaults() {
    return with(k_install_defaults,
                {{"dir", std::string("\"") + k_client_dir + "\""}, {"generate-profile", "true"}});
}
Values prism_defaults() {
    return with(k_install_defaults, {{"dir", std::string("\"") + k_output_dir + "\""},
                                     {"generate-zip", "true"},
                                     {"copy-profile-path", "false"}});
}
Values server_defaults() {
    return with(k_install_defaults,
                {{"dir", std::string("\"") + k_server_dir + "\""}, {"download-minecraft", "true"}});
}

struct AcceptedCase {
    std::vector<std::string> words;
    std::string subcommand;
    Values values;
    std::string nested; // "run" or empty
    Values nested_values;
};

class AcceptedCommandLineTest : public ::testing::TestWithParam<AcceptedCase> {};

// The case lists the words that were typed, and the comparison runs against the declared options
// of the subcommand that the parser chose.
TEST_P(AcceptedCommandLineTest, YieldsTheValuesUnderTheirIds) {
    const AcceptedCase& c = GetParam();
    const CommandSpec root = tree();
    ParseResult result = parse(c.words);
    // When the line is refused, the parser's error text is printed to show why.
    ASSERT_TRUE(std::holds_alternative<ParsedArguments>(result)) << std::get<ParseExit>(result).err;
    const auto& parsed = std::get<ParsedArguments>(result);
    // The name is the command's own name even when an alias chose it; "mmc" and "--mmc" both parse
    // as "prism".
    ASSERT_EQ(parsed.subcommand_name(), c.subcommand);
    const CommandSpec* command = find_command(root, c.subcommand);
    ASSERT_NE(command, nullptr);
    const ParsedArguments* own = parsed.subcommand(c.subcommand);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(rendered_values(*command, *own), expected_values(*command, c.values));
    // The name is empty when no nested subcommand was given.
    EXPECT_EQ(own->subcommand_name(), c.nested);
    if (!c.nested.empty()) {
        const CommandSpec* nested = find_command(*command, c.nested);
        ASSERT_NE(nested, nullptr);
        ASSERT_NE(own->subcommand(c.nested), nullptr);
        EXPECT_EQ(rendered_values(*nested, *own->subcommand(c.nested)),
                  expected_values(*nested, c.nested_values));
    }
}

// The accepted forms include subcommands written by alias or as "--" words, values attached to a
// short name ("-m1.19.2"), "+7" read as 7, loader types changed to lower case, 4294967295 as the
// largest generation, and "-" as a directory. An attached value is everything after the first "=",
// so "-m==1.20.1" gives "=1.20.1". "--args=" gives an empty text and does not take the next word,
// which is read as an option of its own.
INSTANTIATE_TEST_SUITE_P(
    Table, AcceptedCommandLineTest,
    ::testing::Values(
        AcceptedCase{{"client", "-m", "1.20.1"},
                     "client",
                     with(client_defaults(), {{"minecraft-version", "\"1.20.1\""}})},
        AcceptedCase{{"--client", "-m", "1.20.1", "--gen", "+7"},
                     "client",
                     with(client_defaults(), {{"minecraft-version", "\"1.20.1\""}, {"gen", "7"}})},
        AcceptedCase{{"client", "-m1.19.2", "--dir=rel/dir", "-p", "false", "--loader-type",
                      "Fabric", "--loader-version", "0.16.14"},
                     "client",
                     with(client_defaults(), {{"minecraft-version", "\"1.19.2\""},
                                              {"dir", "\"rel/dir\""},
                                              {"generate-profile", "false"},
                                              {"loader-version", "\"0.16.14\""}})},
        AcceptedCase{{"client", "-m", "1.20.1", "--gen", "0", "-d", "-"},
                     "client",
                     with(client_defaults(),
                          {{"minecraft-version", "\"1.20.1\""}, {"gen", "0"}, {"dir", "\"-\""}})},
        AcceptedCase{
            {"client", "-m", "1.20.1", "--generation", "4294967295"},
            "client",
            with(client_defaults(), {{"minecraft-version", "\"1.20.1\""}, {"gen", "4294967295"}})},
        AcceptedCase{{"prism", "--exclude-zarn", "-m", "1.20.1"},
                     "prism",
                     with(prism_defaults(),
                          {{"minecraft-version", "\"1.20.1\""}, {"exclude-zarn", "true"}})},
        AcceptedCase{{"mmc", "-m", "1.20.1", "-z", "false", "-c", "true", "--loader-type", "QUILT"},
                     "prism",
                     with(prism_defaults(), {{"minecraft-version", "\"1.20.1\""},
                                             {"generate-zip", "false"},
                                             {"copy-profile-path", "true"},
                                             {"loader-type", "\"quilt\""}})},
        AcceptedCase{{"--mmc", "-m", "b1.7.3"},
                     "prism",
                     with(prism_defaults(), {{"minecraft-version", "\"b1.7.3\""}})},
        AcceptedCase{{"--prism", "-m", "1.20.1", "--loader-type=quilt"},
                     "prism",
                     with(prism_defaults(),
                          {{"minecraft-version", "\"1.20.1\""}, {"loader-type", "\"quilt\""}})},
        AcceptedCase{{"server", "-m", "1.20.1", "--download", "false", "run", "--java",
                      "/opt/java/bin/java", "--args=-Xmx2G -Xms1G"},
                     "server",
                     with(server_defaults(),
                          {{"minecraft-version", "\"1.20.1\""}, {"download-minecraft", "false"}}),
                     "run",
                     {{"java", "\"/opt/java/bin/java\""}, {"args", "\"-Xmx2G -Xms1G\""}}},
        AcceptedCase{{"--server", "-m", "1.20.1", "--download-server", "false"},
                     "server",
                     with(server_defaults(),
                          {{"minecraft-version", "\"1.20.1\""}, {"download-minecraft", "false"}})},
        AcceptedCase{{"server", "-m", "1.20.1", "run"},
                     "server",
                     with(server_defaults(), {{"minecraft-version", "\"1.20.1\""}}),
                     "run",
                     {}},
        AcceptedCase{{"game-versions"},
                     "game-versions",
                     {{"show-snapshots", "false"}, {"show-historical", "false"}}},
        AcceptedCase{{"minecraft-versions", "-s", "--show-historical"},
                     "game-versions",
                     {{"show-snapshots", "true"}, {"show-historical", "true"}}},
        AcceptedCase{{"--list-minecraft-versions", "--generation", "1"},
                     "game-versions",
                     {{"gen", "1"}, {"show-snapshots", "false"}, {"show-historical", "false"}}},
        AcceptedCase{{"--list-game-versions", "--gen=2", "-s"},
                     "game-versions",
                     {{"gen", "2"}, {"show-snapshots", "true"}, {"show-historical", "false"}}},
        AcceptedCase{{"loader-versions"},
                     "loader-versions",
                     {{"show-betas", "false"}, {"loader-type", "\"fabric\""}}},
        AcceptedCase{{"--list-loader-versions", "-b", "--loader-type", "QUILT", "--gen", "2"},
                     "loader-versions",
                     {{"show-betas", "true"}, {"loader-type", "\"quilt\""}, {"gen", "2"}}},
        AcceptedCase{{"intermediary-generations"}, "intermediary-generations", {}},
        AcceptedCase{{"--intermediary-generations"}, "intermediary-generations", {}},
        // A value attached to a short name with "=" is the text after the "=".
        AcceptedCase{{"client", "-m=1.20.1", "-d=out", "-p=false"},
                     "client",
                     with(client_defaults(), {{"minecraft-version", "\"1.20.1\""},
                                              {"dir", "\"out\""},
                                              {"generate-profile", "false"}})},
        AcceptedCase{{"prism", "-m", "1.20.1", "-d=-x", "-z=false", "-c=true"},
                     "prism",
                     with(prism_defaults(), {{"minecraft-version", "\"1.20.1\""},
                                             {"dir", "\"-x\""},
                                             {"generate-zip", "false"},
                                             {"copy-profile-path", "true"}})},
        // An empty value attached with "=" is an empty text, and the next word is no value.
        AcceptedCase{{"server", "-m", "1.20.1", "run", "--args="},
                     "server",
                     with(server_defaults(), {{"minecraft-version", "\"1.20.1\""}}),
                     "run",
                     {{"args", "\"\""}}},
        AcceptedCase{{"server", "-m", "1.20.1", "run", "--args=", "--java", "/opt/java"},
                     "server",
                     with(server_defaults(), {{"minecraft-version", "\"1.20.1\""}}),
                     "run",
                     {{"args", "\"\""}, {"java", "\"/opt/java\""}}},
        AcceptedCase{{"server", "-m", "1.20.1", "run", "--args=-Xmx1G", "--java=/opt/java"},
                     "server",
                     with(server_defaults(), {{"minecraft-version", "\"1.20.1\""}}),
                     "run",
                     {{"args", "\"-Xmx1G\""}, {"java", "\"/opt/java\""}}},
        AcceptedCase{{"client", "-m", "1.20.1", "--loader-version=", "--exclude-zarn"},
                     "client",
                     with(client_defaults(), {{"minecraft-version", "\"1.20.1\""},
                                              {"loader-version", "\"\""},
                                              {"exclude-zarn", "true"}})},
        AcceptedCase{
            {"client", "-m==1.20.1", "--dir==d"},
            "client",
            with(client_defaults(), {{"minecraft-version", "\"=1.20.1\""}, {"dir", "\"=d\""}})},
        AcceptedCase{{"client", "-m=", "-p", "false"},
                     "client",
                     with(client_defaults(),
                          {{"minecraft-version", "\"\""}, {"generate-profile", "false"}})}));

struct ExitCase {
    std::vector<std::string> words;
    int status;
    // When the list is empty, the stream must be empty; otherwise it must hold each listed text.
    std::vector<std::string> out_contains; // empty: nothing on standard output
    std::vector<std::string> err_contains; // empty: nothing on standard error
};

class ExitingCommandLineTest : public ::testing::TestWithParam<ExitCase> {};

TEST_P(ExitingCommandLineTest, EndsWithItsStatusAndStreams) {
    const ExitCase& c = GetParam();
    ParseResult result = parse(c.words);
    ASSERT_TRUE(std::holds_alternative<ParseExit>(result)) << "the command line was accepted";
    const auto& exit = std::get<ParseExit>(result);
    EXPECT_EQ(exit.status, c.status) << exit.err;
    // Emptiness is checked both ways, so a case with no expected output fails if anything is
    // printed on that stream.
    EXPECT_EQ(exit.out.empty(), c.out_contains.empty()) << exit.out;
    EXPECT_EQ(exit.err.empty(), c.err_contains.empty()) << exit.err;
    for (const auto& text : c.out_contains) {
        EXPECT_NE(exit.out.find(text), std::string::npos) << "missing " << text << " in\n"
                                                          << exit.out;
    }
    for (const auto& text : c.err_contains) {
        EXPECT_NE(exit.err.find(text), std::string::npos) << "missing " << text << " in\n"
                                                          << exit.err;
    }
}

// The version output is this exact line, built from k_version, so the cases do not need to repeat
// the version.
const std::string k_version_line = "Velmora Installer " + std::string(k_version) + "\n";
// This closing text appears at the end of the root help only; the help tests check that it is
// missing from subcommand help.
const std::string k_after_help =
    "Additional arguments are available for subcommands. See their help pages for details.";

// No words at all exits with 2 and prints usage on standard error, while help and version exit
// with 0 on standard output. Status 2 also covers version after a subcommand, a missing "-m",
// options used at the wrong level, a word starting with "-" after a value option, numbers outside
// 0 to 4294967295, booleans other than lower-case true and false, an empty directory, repeats in
// any spelling, stray words, and values attached to flags, help or version. Help takes effect only
// when the words before it parse without error.
INSTANTIATE_TEST_SUITE_P(
    Table, ExitingCommandLineTest,
    ::testing::Values(
        ExitCase{{}, 2, {}, {"Usage: velmora-installer", k_after_help}},
        ExitCase{{"--version"}, 0, {k_version_line}, {}}, ExitCase{{"-V"}, 0, {k_version_line}, {}},
        ExitCase{{"-h"}, 0, {"Usage: velmora-installer", k_after_help}, {}},
        ExitCase{{"--help"}, 0, {"Usage: velmora-installer", k_after_help}, {}},
        ExitCase{
            {"help"}, 0, {"Usage: velmora-installer [OPTIONS] [SUBCOMMAND]", k_after_help}, {}},
        ExitCase{
            {"help", "client"}, 0, {"Usage: velmora-installer client", "--generate-profile"}, {}},
        ExitCase{{"help", "mmc"}, 0, {"Usage: velmora-installer prism", "--copy-profile-path"}, {}},
        ExitCase{
            {"help", "server", "run"}, 0, {"Usage: velmora-installer server run", "--java"}, {}},
        ExitCase{
            {"server", "help", "run"}, 0, {"Usage: velmora-installer server run", "--args"}, {}},
        ExitCase{
            {"client", "-h"}, 0, {"Usage: velmora-installer client", "--minecraft-version"}, {}},
        ExitCase{{"server", "run", "--help"}, 0, {"Usage: velmora-installer server run"}, {}},
        ExitCase{{"help", "forge"}, 2, {}, {"unrecognized subcommand 'forge'"}},
        ExitCase{{"client", "-m", "1.20.1", "-V"}, 2, {}, {"-V"}},
        ExitCase{{"client", "--version", "-m", "1.20.1"}, 2, {}, {"--version"}},
        ExitCase{{"client"},
                 2,
                 {},
                 {"--minecraft-version <VERSION>", "Usage: velmora-installer client"}},
        ExitCase{{"prism", "--exclude-zarn"}, 2, {}, {"--minecraft-version"}},
        ExitCase{{"server", "run"}, 2, {}, {"--minecraft-version"}},
        ExitCase{{"server", "run", "-m", "1.20.1"}, 2, {}, {"-m"}},
        ExitCase{{"server", "-m", "1.20.1", "run", "--dir", "x"}, 2, {}, {"--dir"}},
        ExitCase{{"server", "-m", "1.20.1", "run", "--args", "-Xmx2G"},
                 2,
                 {},
                 {"a value is required for '--args <ARGS>'", "--args=<ARGS>"}},
        ExitCase{{"client", "-m", "1.20.1", "-d", "-x"}, 2, {}, {"'-d <DIR>'"}},
        ExitCase{{"client", "-m", "--gen", "1"}, 2, {}, {"'-m <VERSION>'"}},
        ExitCase{{"client", "-m", "1.20.1", "--gen", "-1"}, 2, {}, {"--gen"}},
        ExitCase{{"client", "-m", "1.20.1", "--gen=-1"}, 2, {}, {"from 0 to 4294967295"}},
        ExitCase{
            {"client", "-m", "1.20.1", "--gen", "4294967296"}, 2, {}, {"from 0 to 4294967295"}},
        ExitCase{{"client", "-m", "1.20.1", "--gen", "7a"}, 2, {}, {"'7a'"}},
        ExitCase{{"client", "-m", "1.20.1", "--generate-profile", "False"},
                 2,
                 {},
                 {"'False'", "true, false"}},
        ExitCase{{"client", "-m", "1.20.1", "--generate-profile", "no"}, 2, {}, {"true, false"}},
        ExitCase{{"client", "-m", "1.20.1", "--generate-profile"}, 2, {}, {"--generate-profile"}},
        ExitCase{{"client", "-m", "1.20.1", "--dir", ""}, 2, {}, {"--dir"}},
        ExitCase{{"client", "-m", "1.20.1", "--dir="}, 2, {}, {"--dir"}},
        ExitCase{{"client", "-m", "1.20.1", "-m", "1.19"},
                 2,
                 {},
                 {"error: the argument '-m <VERSION>' cannot be used more than once\n"}},
        ExitCase{{"client", "-m", "1.20.1", "--exclude-zarn", "--exclude-zarn"},
                 2,
                 {},
                 {"error: the argument '--exclude-zarn' cannot be used more than once\n"}},
        ExitCase{{"client", "-m", "1.20.1", "--exclude-zarn=true"}, 2, {}, {"takes no value"}},
        ExitCase{{"client", "-m", "1.20.1", "--gen", "1", "--generation", "2"},
                 2,
                 {},
                 {"error: the argument '--generation <GENERATION>' cannot be used more than once "
                  "(it was given as '--gen' before)\n"}},
        ExitCase{{"server", "-m", "1.20.1", "--download", "true", "--download-server", "false"},
                 2,
                 {},
                 {"error: the argument '--download-server <VALUE>' cannot be used more than once "
                  "(it was given as '--download' before)\n",
                  "Usage: velmora-installer server [OPTIONS]"}},
        // An option given twice, in any form.
        ExitCase{{"game-versions", "-ss"},
                 2,
                 {},
                 {"error: the argument '-s' cannot be used more than once\n"}},
        ExitCase{{"game-versions", "-s", "--show-historical", "--show-snapshots"},
                 2,
                 {},
                 {"error: the argument '--show-snapshots' cannot be used more than once (it was "
                  "given as '-s' before)\n"}},
        ExitCase{{"client", "-m", "1.20.1", "--gen=1", "--gen=1"},
                 2,
                 {},
                 {"error: the argument '--gen <GENERATION>' cannot be used more than once\n"}},
        ExitCase{{"client", "-m", "1.20.1", "-d=a", "-db"},
                 2,
                 {},
                 {"error: the argument '-d <DIR>' cannot be used more than once\n"}},
        ExitCase{{"client", "-pfalse", "-m", "1.20.1", "--generate-profile=true"},
                 2,
                 {},
                 {"error: the argument '--generate-profile <VALUE>' cannot be used more than once "
                  "(it was given as '-p' before)\n"}},
        ExitCase{{"server", "-m", "1.20.1", "run", "--java", "a", "--java=b"},
                 2,
                 {},
                 {"error: the argument '--java <PATH>' cannot be used more than once\n",
                  "Usage: velmora-installer server run [OPTIONS]"}},
        ExitCase{{"client", "-m", "1.20.1", "-m", "1.19", "--help"},
                 2,
                 {},
                 {"error: the argument '-m <VERSION>' cannot be used more than once\n"}},
        ExitCase{{"client", "-m", "1.20.1", "--help", "-m", "1.19"},
                 0,
                 {"Usage: velmora-installer client [OPTIONS]"},
                 {}},
        ExitCase{
            {"loader-versions", "--loader-type", "forge"}, 2, {}, {"'forge'", "fabric, quilt"}},
        ExitCase{{"game-versions", "-m", "1.20.1"}, 2, {}, {"-m"}},
        ExitCase{{"intermediary-generations", "--gen", "1"}, 2, {}, {"--gen"}},
        ExitCase{{"frobnicate"}, 2, {}, {"frobnicate"}},
        ExitCase{{"--frobnicate"}, 2, {}, {"--frobnicate"}},
        ExitCase{{"client", "-m", "1.20.1", "server"}, 2, {}, {"server"}},
        ExitCase{{"client", "-m", "1.20.1", "--server"}, 2, {}, {"--server"}},
        ExitCase{{"-m", "1.20.1"}, 2, {}, {"-m"}},
        ExitCase{
            {"client", "-m", "1.20.1", "-p="},
            2,
            {},
            {"error: --generate-profile: invalid value '': possible values are true, false\n"}},
        ExitCase{{"client", "-m", "1.20.1", "a", "b", "c"},
                 2,
                 {},
                 {"error: The following arguments were not expected: a b c\n"}},
        ExitCase{{"server", "x", "-m", "1.20.1", "run", "y"},
                 2,
                 {},
                 {"error: The following argument was not expected: x\n"}},
        // Help decides only when the words before it are without error.
        ExitCase{{"client", "frobnicate", "--help"},
                 2,
                 {},
                 {"error: The following argument was not expected: frobnicate\n"}},
        ExitCase{{"client", "--gen", "abc", "-h"}, 2, {}, {"error: --gen: invalid value 'abc'"}},
        ExitCase{{"client", "-m", "--help"}, 2, {}, {"'-m <VERSION>'"}},
        ExitCase{{"client", "-V", "--help"}, 2, {}, {"not expected: -V\n"}},
        ExitCase{{"frobnicate", "--version"}, 2, {}, {"not expected: frobnicate\n"}},
        // A value option that ends the command line.
        ExitCase{{"loader-versions", "--gen"},
                 2,
                 {},
                 {"error: a value is required for '--gen <GENERATION>' but none was supplied\n",
                  "Usage: velmora-installer loader-versions"}},
        ExitCase{{"client", "-m"},
                 2,
                 {},
                 {"error: a value is required for '-m <VERSION>' but none was supplied\n"}},
        ExitCase{{"server", "-m", "1.20.1", "run", "--java"},
                 2,
                 {},
                 {"error: a value is required for '--java <PATH>' but none was supplied\n",
                  "Usage: velmora-installer server run"}},
        // A short flag with a value attached is named as typed.
        ExitCase{{"game-versions", "-s=1"},
                 2,
                 {},
                 {"error: The following argument was not expected: -s=1\n"}},
        ExitCase{{"loader-versions", "-b=true"},
                 2,
                 {},
                 {"error: The following argument was not expected: -b=true\n"}},
        ExitCase{{"game-versions", "x", "-s=", "-=1"},
                 2,
                 {},
                 {"error: The following arguments were not expected: x -s= -=1\n"}},
        // Help and version take no value either.
        ExitCase{
            {"--help=x"}, 2, {}, {"error: unexpected value 'x' for '--help': it takes no value\n"}},
        ExitCase{{"--version=1"},
                 2,
                 {},
                 {"error: unexpected value '1' for '--version': it takes no value\n"}},
        ExitCase{{"-h=x"}, 2, {}, {"error: unexpected value 'x' for '-h': it takes no value\n"}},
        ExitCase{{"-V="}, 2, {}, {"error: unexpected value '' for '-V': it takes no value\n"}},
        ExitCase{{"server", "-m", "1.20.1", "run", "--help=true"},
                 2,
                 {},
                 {"error: unexpected value 'true' for '--help': it takes no value\n",
                  "Usage: velmora-installer server run"}}));

// Every command of the tree below the root, with the words that select it.
std::vector<std::pair<std::vector<std::string>, const CommandSpec*>>
commands_below(const CommandSpec& root) {
    // This goes two levels deep: each top-level command and each of its direct subcommands,
    // selected by their own names.
    std::vector<std::pair<std::vector<std::string>, const CommandSpec*>> commands;
    for (const auto& command : root.subcommands) {
        commands.push_back({{command.name}, &command});
        for (const auto& nested : command.subcommands) {
            commands.push_back({{command.name, nested.name}, &nested});
        }
    }
    return commands;
}

// Every name an option can be written by.
std::vector<std::string> names_of(const OptionSpec& option) {
    // The "--id" form comes first, then the short name, then visible and hidden aliases, which are
    // all written with "--".
    std::vector<std::string> names{"--" + option.id};
    if (option.short_name) {
        names.push_back(std::string("-") + *option.short_name);
    }
    for (const auto& alias : option.visible_aliases) {
        names.push_back("--" + alias);
    }
    for (const auto& alias : option.hidden_aliases) {
        names.push_back("--" + alias);
    }
    return names;
}

// Each option that takes a value, written last without one, by each of its names.
TEST(MissingValueTest, EveryValueOptionAtTheEndNamesItself) {
    // The real tree is built again here so the command pointers stay valid for the whole loop.
    const CommandSpec root = tree();
    std::size_t checked = 0;
    for (const auto& [path, command] : commands_below(root)) {
        for (const auto& option : command->options) {
            // Flags take no value, so they cannot be missing one.
            if (option.kind == ValueKind::Flag) {
                continue;
            }
            for (const auto& name : names_of(option)) {
                // The words end right after the option's name, and required options such as "-m"
                // are not given. The expected error therefore also shows that a missing value is
                // reported before a missing required option.
                std::vector<std::string> words = path;
                words.push_back(name);
                ParseResult result = parse(words);
                ASSERT_TRUE(std::holds_alternative<ParseExit>(result)) << name;
                const auto& exit = std::get<ParseExit>(result);
                EXPECT_EQ(exit.status, 2) << name;
                // Only the first line of the error is compared; the usage text that follows it is
                // not checked here.
                EXPECT_EQ(exit.err.substr(0, exit.err.find('\n')),
                          "error: a value is required for '" + name + " <" + option.value_name +
                              ">' but none was supplied");
                ++checked;
            }
        }
    }
    // This lower limit makes the test fail if a change to the tree or to names_of leaves little or
    // nothing to check.
    EXPECT_GE(checked, 20U);
}

// The words that give `option` once by `name`, with a value it accepts when it takes one.
std::vector<std::string> given_once(const OptionSpec& option, const std::string& name) {
    // Each kind gets a value it accepts, so the second use is refused only because it repeats, not
    // because its value is wrong.
    switch (option.kind) {
    case ValueKind::Flag:
        return {name};
    case ValueKind::Boolean:
        return {name, "true"};
    case ValueKind::LoaderType:
        return {name, "quilt"};
    case ValueKind::Generation:
        return {name, "1"};
    case ValueKind::Path:
    case ValueKind::Text:
        break;
    }
    // Path and Text leave the switch and get "x", which both kinds accept.
    return {name, "x"};
}

// Each option given twice, by each pair of its names, is refused in the program's words, naming
// the second as written (with its value name when it takes a value) and the first when it differs.
TEST(RepeatedOptionTest, EveryOptionGivenTwiceNamesItselfAsWritten) {
    const CommandSpec root = tree();
    std::size_t checked = 0;
    for (const auto& [path, command] : commands_below(root)) {
        for (const auto& option : command->options) {
            // Errors name a value option together with its value name, as in '--gen <GENERATION>',
            // and name a flag alone.
            const std::string value_name =
                option.kind == ValueKind::Flag ? "" : " <" + option.value_name + ">";
            // Every ordered pair of names is tried, including one name used twice.
            for (const auto& first : names_of(option)) {
                for (const auto& second : names_of(option)) {
                    std::vector<std::string> words = path;
                    for (const auto& name : {first, second}) {
                        const auto once = given_once(option, name);
                        words.insert(words.end(), once.begin(), once.end());
                    }
                    ParseResult result = parse(words);
                    ASSERT_TRUE(std::holds_alternative<ParseExit>(result))
                        << ::testing::PrintToString(words);
                    const auto& exit = std::get<ParseExit>(result);
                    EXPECT_EQ(exit.status, 2) << ::testing::PrintToString(words);
                    EXPECT_EQ(exit.out, "");
                    // The note about the earlier spelling is added only when the two spellings
                    // differ, for example '--gen' and then '--generation'.
                    const std::string before =
                        first == second ? "" : " (it was given as '" + first + "' before)";
                    EXPECT_EQ(exit.err.substr(0, exit.err.find('\n')),
                              "error: the argument '" + second + value_name +
                                  "' cannot be used more than once" + before);
                    // Usage follows a blank line and names the command path in its own words, for
                    // example "Usage: velmora-installer server run [OPTIONS]".
                    std::string usage = "\n\nUsage: velmora-installer";
                    for (const auto& word : path) {
                        usage += " " + word;
                    }
                    EXPECT_NE(exit.err.find(usage + " [OPTIONS]"), std::string::npos) << exit.err;
                    ++checked;
                }
            }
        }
    }
    // This is a lower limit on the pairs tried, for the same reason as in the missing-value test.
    EXPECT_GE(checked, 40U);
}

// The whole output of a command line, which must equal that of a reference command line.
struct SameOutputCase {
    std::vector<std::string> words;
    std::vector<std::string> reference;
};

// Google Test prints a parameter with this overload in failure messages, in place of a raw byte
// dump.
void PrintTo(const SameOutputCase& c, std::ostream* out) {
    *out << ::testing::PrintToString(c.words) << " like " << ::testing::PrintToString(c.reference);
}

class SameOutputTest : public ::testing::TestWithParam<SameOutputCase> {};

TEST_P(SameOutputTest, EndsLikeTheReference) {
    const SameOutputCase& c = GetParam();
    ParseResult result = parse(c.words);
    ParseResult reference = parse(c.reference);
    ASSERT_TRUE(std::holds_alternative<ParseExit>(result)) << "the command line was accepted";
    ASSERT_TRUE(std::holds_alternative<ParseExit>(reference));
    // The whole ParseExit is compared, status and both streams, through its equality operator.
    EXPECT_EQ(std::get<ParseExit>(result), std::get<ParseExit>(reference))
        << std::get<ParseExit>(result).out << std::get<ParseExit>(result).err;
}

// Help or version wins when it is the first one met, and the words after it are not read, even
// invalid ones. An attached empty value or "=" value gives the same result as the same value
// written as a word of its own. In "--args=--help", "--help" is the value of "--args", so the
// later "-h" is the help that counts.
INSTANTIATE_TEST_SUITE_P(
    Table, SameOutputTest,
    ::testing::Values(
        // The first help or version word decides, and the words after it are not read.
        SameOutputCase{{"client", "--help", "--gen", "abc"}, {"client", "--help"}},
        SameOutputCase{{"client", "-m", "1.20.1", "-h", "frobnicate", "-V"}, {"client", "-h"}},
        SameOutputCase{{"--help", "client"}, {"--help"}},
        SameOutputCase{{"--help", "--version"}, {"--help"}},
        SameOutputCase{{"-h", "-V"}, {"--help"}}, SameOutputCase{{"-V", "--help"}, {"--version"}},
        SameOutputCase{{"--version", "client", "-m"}, {"--version"}},
        SameOutputCase{{"server", "-m", "1.20.1", "--help", "run"}, {"server", "--help"}},
        SameOutputCase{{"--server", "-d", "srv", "run", "-h", "--args"}, {"server", "run", "-h"}},
        SameOutputCase{{"server", "-m", "1.20.1", "run", "--args=--help", "-h"},
                       {"server", "run", "--help"}},
        // An attached empty or "=" value reads like the same value written as a word of its own.
        SameOutputCase{{"client", "-m", "1.20.1", "--dir="},
                       {"client", "-m", "1.20.1", "--dir", ""}},
        SameOutputCase{{"client", "-m", "1.20.1", "-d="}, {"client", "-m", "1.20.1", "--dir", ""}},
        SameOutputCase{{"server", "-m", "1.20.1", "run", "--java="},
                       {"server", "-m", "1.20.1", "run", "--java", ""}},
        SameOutputCase{{"client", "-m", "1.20.1", "-p=yes"},
                       {"client", "-m", "1.20.1", "-p", "yes"}},
        SameOutputCase{{"client", "-m", "1.20.1", "--gen="},
                       {"client", "-m", "1.20.1", "--gen", ""}}));

// A command with short flags and short value options, so that a value can follow flags in one
// word.
CommandSpec cluster_tree() {
    // There are two flags and two value options, all with short names. None is required and none
    // has a default, so an option that is not given renders as absent.
    CommandSpec pack;
    pack.name = "pack";
    pack.options = {
        OptionSpec{.id = "small", .short_name = 's', .kind = ValueKind::Flag},
        OptionSpec{.id = "quiet", .short_name = 'q', .kind = ValueKind::Flag},
        OptionSpec{.id = "dir", .short_name = 'd', .value_name = "DIR", .kind = ValueKind::Path},
        OptionSpec{
            .id = "title", .short_name = 't', .value_name = "TITLE", .kind = ValueKind::Text},
    };
    CommandSpec root;
    root.name = "Packer";
    root.subcommands.push_back(pack);
    return root;
}

struct ClusterCase {
    std::vector<std::string> words;
    std::vector<std::string> values; // "id=value" in declaration order, or the usage error
};

void PrintTo(const ClusterCase& c, std::ostream* out) {
    *out << ::testing::PrintToString(c.words);
}

class ShortClusterTest : public ::testing::TestWithParam<ClusterCase> {};

TEST_P(ShortClusterTest, TakesTheValueAfterTheEqualsSign) {
    const ClusterCase& c = GetParam();
    // The first word is the program path and the second selects the only command, "pack".
    std::vector<std::string> args{"packer", "pack"};
    args.insert(args.end(), c.words.begin(), c.words.end());
    const CommandSpec root = cluster_tree();
    ParseResult result = parse_command_line(root, args);
    // When the parse exits, the first line of its error, wrapped as a one-element list, is
    // compared with the case's values.
    if (auto* exit = std::get_if<ParseExit>(&result)) {
        EXPECT_EQ(std::vector<std::string>{exit->err.substr(0, exit->err.find('\n'))}, c.values);
        return;
    }
    const ParsedArguments* own = std::get<ParsedArguments>(result).subcommand("pack");
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(rendered_values(root.subcommands.front(), *own), c.values);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ShortClusterTest,
    ::testing::Values(
        ClusterCase{{"-sd=out"}, {"small=true", "quiet=false", "dir=\"out\"", "title=<absent>"}},
        ClusterCase{{"-sqt=a=b", "-d=-x"},
                    {"small=true", "quiet=true", "dir=\"-x\"", "title=\"a=b\""}},
        ClusterCase{{"-st=", "-q"}, {"small=true", "quiet=true", "dir=<absent>", "title=\"\""}},
        ClusterCase{{"-qd=", "-t", "x"},
                    {"error: --dir: a value is required but an empty text was supplied"}},
        ClusterCase{{"-sq=1"}, {"error: The following argument was not expected: -sq=1"}},
        ClusterCase{{"-sqd"},
                    {"error: a value is required for '-d <DIR>' but none was supplied"}}));

std::string root_help() {
    // std::get throws bad_variant_access if the line were accepted, so the test fails instead of
    // reading text that is not there.
    ParseResult result = parse({"--help"});
    return std::get<ParseExit>(result).out;
}

std::string help_of(const std::string& command) {
    ParseResult result = parse({"help", command});
    return std::get<ParseExit>(result).out;
}

TEST(CommandTreeHelpTest, RootHelpListsTheSubcommandsInOrderWithoutHiddenAliases) {
    const std::string help = root_help();
    std::size_t position = 0;
    // Each text is searched from just after the previous match, which checks that the texts appear
    // in this order as well as that they are there.
    for (const std::string name :
         {"client, --client", "Client installation for the official launcher", "prism, --prism",
          "Generate an instance for PrismLauncher", "server, --server", "Server installation",
          "game-versions, --list-game-versions", "List supported game versions.",
          "loader-versions, --list-loader-versions", "List available loader versions.",
          "intermediary-generations, --intermediary-generations",
          "List the latest & stable intermediary (Dorvent) generations", "help"}) {
        const std::size_t found = help.find(name, position);
        ASSERT_NE(found, std::string::npos) << name << " missing or out of order in\n" << help;
        position = found + name.size();
    }
    // Hidden aliases such as "mmc" and "minecraft-versions" must not appear anywhere in the root
    // help.
    EXPECT_EQ(help.find("mmc"), std::string::npos) << help;
    EXPECT_EQ(help.find("minecraft-versions"), std::string::npos) << help;
    EXPECT_TRUE(help.ends_with(k_after_help + "\n")) << help;
}

TEST(CommandTreeHelpTest, SubcommandHelpShowsDefaultsValueNamesAndVisibleAliasesOnly) {
    const std::string client = help_of("client");
    // The default shown is the directory that tree() set, and the hidden alias "--generation" is
    // not listed.
    EXPECT_NE(client.find("-d, --dir <DIR>"), std::string::npos) << client;
    EXPECT_NE(client.find("Installation directory [default: /launcher/.minecraft]"),
              std::string::npos)
        << client;
    EXPECT_NE(client.find("--gen <GENERATION>"), std::string::npos) << client;
    EXPECT_EQ(client.find("--generation"), std::string::npos) << client;
    EXPECT_NE(client.find("Do not include Zarn (Cross-Intermediary Remapper)"), std::string::npos)
        << client;
    EXPECT_EQ(client.find(k_after_help), std::string::npos) << client;

    const std::string server = help_of("server");
    // Visible aliases are listed after the id, with the value name only once at the end.
    EXPECT_NE(server.find("--download-minecraft, --download-server, --download <VALUE>"),
              std::string::npos)
        << server;
    EXPECT_EQ(server.find("Output directory"), std::string::npos) << server;
    EXPECT_NE(server.find("[default: /work/out/server]"), std::string::npos) << server;
    EXPECT_NE(server.find("Install and run the server"), std::string::npos) << server;

    const std::string loaders = help_of("loader-versions");
    // A loader-type option shows both its default and the values it accepts.
    EXPECT_NE(loaders.find("[default: fabric] [possible values: fabric, quilt]"), std::string::npos)
        << loaders;
}

struct ValueCase {
    ValueKind kind;
    std::string text;
    // This holds either the value that is expected or the exact failure text.
    std::variant<ArgValue, std::string> expected; // the value, or the failure text
};

class ReadValueTest : public ::testing::TestWithParam<ValueCase> {};

TEST_P(ReadValueTest, ChecksAndConvertsTheValue) {
    const ValueCase& c = GetParam();
    auto value = read_value(c.kind, c.text);
    if (const auto* expected = std::get_if<ArgValue>(&c.expected)) {
        // A failed read prints its error text before the test stops.
        ASSERT_TRUE(value.has_value()) << value.error();
        EXPECT_EQ(*value, *expected);
    } else {
        ASSERT_FALSE(value.has_value());
        EXPECT_EQ(value.error(), std::get<std::string>(c.expected));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReadValueTest,
    ::testing::Values(
        ValueCase{ValueKind::Generation, "0", ArgValue(std::uint32_t{0})},
        ValueCase{ValueKind::Generation, "+7", ArgValue(std::uint32_t{7})},
        ValueCase{ValueKind::Generation, "007", ArgValue(std::uint32_t{7})},
        ValueCase{ValueKind::Generation, "-0", ArgValue(std::uint32_t{0})},
        ValueCase{ValueKind::Generation, "4294967295", ArgValue(std::uint32_t{4294967295U})},
        ValueCase{ValueKind::Generation, "4294967296",
                  std::string(
                      "invalid value '4294967296': expected a whole number from 0 to 4294967295")},
        ValueCase{ValueKind::Generation, "-1",
                  std::string("invalid value '-1': expected a whole number from 0 to 4294967295")},
        ValueCase{ValueKind::Generation, "99999999999999999999999",
                  std::string("invalid value '99999999999999999999999': expected a whole number "
                              "from 0 to 4294967295")},
        ValueCase{ValueKind::Generation, "",
                  std::string("invalid value '': expected a whole number from 0 to 4294967295")},
        ValueCase{ValueKind::Generation, "+",
                  std::string("invalid value '+': expected a whole number from 0 to 4294967295")},
        ValueCase{ValueKind::Generation, " 1",
                  std::string("invalid value ' 1': expected a whole number from 0 to 4294967295")},
        ValueCase{ValueKind::Boolean, "true", ArgValue(true)},
        ValueCase{ValueKind::Boolean, "false", ArgValue(false)},
        ValueCase{ValueKind::Boolean, "TRUE",
                  std::string("invalid value 'TRUE': possible values are true, false")},
        ValueCase{ValueKind::Boolean, "1",
                  std::string("invalid value '1': possible values are true, false")},
        ValueCase{ValueKind::LoaderType, "FaBrIc", ArgValue(std::string("fabric"))},
        ValueCase{ValueKind::LoaderType, "QUILT", ArgValue(std::string("quilt"))},
        ValueCase{ValueKind::LoaderType, "forge",
                  std::string("invalid value 'forge': possible values are fabric, quilt")},
        ValueCase{ValueKind::LoaderType, "fabric ",
                  std::string("invalid value 'fabric ': possible values are fabric, quilt")},
        ValueCase{ValueKind::Path, "C:\\Games", ArgValue(std::string("C:\\Games"))},
        ValueCase{ValueKind::Path, "",
                  std::string("a value is required but an empty text was supplied")},
        ValueCase{ValueKind::Text, "1.20.1 \xc3\xa9", ArgValue(std::string("1.20.1 \xc3\xa9"))},
        ValueCase{ValueKind::Text, "", ArgValue(std::string())},
        ValueCase{ValueKind::Text, "1.20\xff",
                  std::string("invalid value: the text is not valid UTF-8")}));

// A path given in bytes that are not UTF-8: a file name as it is on POSIX; on Windows, where the
// bytes stand for a lone surrogate of the command line, no file the program could reach.
TEST(ReadValueTest, APathThatIsNotUtf8NamesAFileOnPosixOnly) {
    // The same bytes are read on every platform, and the preprocessor picks the expectation for
    // the platform being built.
    const std::string text = "dir\xed\xa0\x80";
    auto value = read_value(ValueKind::Path, text);
#ifdef _WIN32
    // On Windows the bytes are refused with the same message that Text gives for bytes that are
    // not UTF-8.
    ASSERT_FALSE(value.has_value());
    EXPECT_EQ(value.error(), "invalid value: the text is not valid UTF-8");
#else
    // On POSIX the bytes are kept unchanged as the path value.
    ASSERT_TRUE(value.has_value()) << value.error();
    EXPECT_EQ(*value, ArgValue(text));
#endif
}

} // namespace
} // namespace velmora::ui
