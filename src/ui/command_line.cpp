#include "ui/command_line.hpp"

#include "net/loader_type.hpp"
#include "platform/utf8.hpp"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <exception>
#include <expected>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <utility>

namespace velmora::ui {

namespace {

constexpr const char* k_help_about = "Print this message or the help of the given subcommand(s)";

// One command of the tree as built for the parser, with the pieces needed after the parse.
struct Node {
    const CommandSpec* spec = nullptr;
    CLI::App* app = nullptr;
    std::string path_name; // as shown in usage lines: "velmora-installer server run"
    std::vector<std::pair<const OptionSpec*, CLI::Option*>> options;
    std::vector<std::unique_ptr<Node>> children;
    CLI::App* help_app = nullptr;
    std::vector<std::string> help_names;
};

// The parser's help layout with the tree's rules: hidden aliases stay out of the listing and
// a subcommand shows its long-flag form beside its name.
class TreeFormatter final : public CLI::Formatter {
  public:
    void hide_long_name(const std::string& name) { m_hidden_long_names.insert(name); }
    void set_long_flag(const CLI::App* app, const std::string& flag) { m_long_flags[app] = flag; }

    std::string make_subcommand(const CLI::App* sub) const override {
        std::string name = sub->get_name();
        if (auto found = m_long_flags.find(sub); found != m_long_flags.end()) {
            name += ", --" + found->second;
        }
        std::stringstream out;
        CLI::detail::format_help(out, name, sub->get_description(), column_width_);
        return out.str();
    }

    std::string make_description(const CLI::App* app) const override {
        const std::string description = CLI::Formatter::make_description(app);
        return description.empty() ? description : description + "\n";
    }

    std::string make_option_name(const CLI::Option* option, bool is_positional) const override {
        if (is_positional) {
            return CLI::Formatter::make_option_name(option, is_positional);
        }
        std::string names;
        auto add = [&names](const std::string& name) {
            if (!names.empty()) {
                names += ", ";
            }
            names += name;
        };
        for (const auto& short_name : option->get_snames()) {
            add("-" + short_name);
        }
        for (const auto& long_name : option->get_lnames()) {
            if (!m_hidden_long_names.contains(long_name)) {
                add("--" + long_name);
            }
        }
        return names;
    }

  private:
    std::set<std::string> m_hidden_long_names;
    std::map<const CLI::App*, std::string> m_long_flags;
};

// "fabric, quilt": the words the loader type option accepts.
std::string loader_words() {
    std::string words;
    for (const auto& loader : net::k_loaders) {
        words += (words.empty() ? "" : ", ") + std::string(loader.word);
    }
    return words;
}

std::string in_quotes(std::string_view text) {
    return "'" + std::string(text) + "'";
}

std::string option_description(const OptionSpec& option) {
    std::string text = option.help;
    if (option.required) {
        text += " [required]";
    }
    if (option.default_value) {
        text += " [default: " + *option.default_value + "]";
    }
    if (option.kind == ValueKind::Boolean) {
        text += " [possible values: true, false]";
    } else if (option.kind == ValueKind::LoaderType) {
        text += " [possible values: " + loader_words() + "]";
    }
    return text;
}

std::string option_names(const OptionSpec& option) {
    std::string names;
    if (option.short_name) {
        names = std::string("-") + *option.short_name + ",";
    }
    names += "--" + option.id;
    for (const auto& alias : option.visible_aliases) {
        names += ",--" + alias;
    }
    for (const auto& alias : option.hidden_aliases) {
        names += ",--" + alias;
    }
    return names;
}

void add_option(Node& node, const OptionSpec& spec, TreeFormatter& formatter) {
    CLI::Option* option = nullptr;
    if (spec.kind == ValueKind::Flag) {
        option = node.app->add_flag(option_names(spec));
    } else {
        option = node.app->add_option(option_names(spec));
        option->option_text("<" + spec.value_name + ">");
        const ValueKind kind = spec.kind;
        option->transform(CLI::Validator(
            [kind](std::string& value) -> std::string {
                auto read = read_value(kind, value);
                if (!read) {
                    return read.error();
                }
                if (const auto* text = std::get_if<std::string>(&*read)) {
                    value = *text;
                }
                return {};
            },
            "", ""));
    }
    option->description(option_description(spec));
    // Writing an option twice is a usage error, also for flags.
    option->multi_option_policy(CLI::MultiOptionPolicy::Throw);
    for (const auto& alias : spec.hidden_aliases) {
        formatter.hide_long_name(alias);
    }
    node.options.emplace_back(&spec, option);
}

void build_node(Node& node, const std::shared_ptr<TreeFormatter>& formatter) {
    const CommandSpec& spec = *node.spec;
    node.app->formatter(formatter);
    for (const auto& option : spec.options) {
        add_option(node, option, *formatter);
    }
    for (const auto& sub_spec : spec.subcommands) {
        auto child = std::make_unique<Node>();
        child->spec = &sub_spec;
        child->app = node.app->add_subcommand(sub_spec.name, sub_spec.about);
        child->path_name = node.path_name + " " + sub_spec.name;
        // The parser hands its after-help text down; only the root has one.
        child->app->footer(sub_spec.after_help);
        for (const auto& alias : sub_spec.hidden_aliases) {
            child->app->alias(alias);
        }
        if (sub_spec.long_flag) {
            formatter->set_long_flag(child->app, *sub_spec.long_flag);
        }
        build_node(*child, formatter);
        node.children.push_back(std::move(child));
    }
    if (!spec.subcommands.empty()) {
        // At most one subcommand per level; a second name is an unexpected word.
        node.app->require_subcommand(0, 1);
        node.help_app = node.app->add_subcommand("help", k_help_about);
        node.help_app->formatter(formatter);
        node.help_app->footer("");
        node.help_app
            ->add_option("subcommand", node.help_names, "The subcommand whose help to print")
            ->option_text("[SUBCOMMAND]...");
    }
}

const OptionSpec* find_long(const Node& node, std::string_view name) {
    for (const auto& [spec, option] : node.options) {
        if (spec->id == name ||
            std::find(spec->visible_aliases.begin(), spec->visible_aliases.end(), name) !=
                spec->visible_aliases.end() ||
            std::find(spec->hidden_aliases.begin(), spec->hidden_aliases.end(), name) !=
                spec->hidden_aliases.end()) {
            return spec;
        }
    }
    return nullptr;
}

const OptionSpec* find_short(const Node& node, char name) {
    for (const auto& [spec, option] : node.options) {
        if (spec->short_name == name) {
            return spec;
        }
    }
    return nullptr;
}

Node* find_child(const Node& node, std::string_view name) {
    for (const auto& child : node.children) {
        const auto& aliases = child->spec->hidden_aliases;
        if (child->spec->name == name ||
            std::find(aliases.begin(), aliases.end(), name) != aliases.end()) {
            return child.get();
        }
    }
    return nullptr;
}

Node* find_by_long_flag(const Node& node, std::string_view flag) {
    for (const auto& child : node.children) {
        const auto& hidden = child->spec->hidden_long_flags;
        if (child->spec->long_flag == flag ||
            std::find(hidden.begin(), hidden.end(), flag) != hidden.end()) {
            return child.get();
        }
    }
    return nullptr;
}

bool looks_like_option(std::string_view word) {
    return word.size() > 1 && word.front() == '-';
}

struct WordError {
    const Node* node;
    std::string message;
};

// An option as the messages name it: as written, followed by its value name when it takes one.
std::string option_as_written(const std::string& written, const OptionSpec& option) {
    if (option.kind == ValueKind::Flag) {
        return written;
    }
    return written + " <" + option.value_name + ">";
}

std::string no_value_message(const std::string& written, const OptionSpec& option) {
    return "a value is required for " + in_quotes(option_as_written(written, option)) +
           " but none was supplied";
}

std::string missing_value_message(const std::string& written, const OptionSpec& option) {
    return no_value_message(written, option) +
           " (a value that begins with '-' must be attached, as in --" + option.id + "=<" +
           option.value_name + ">)";
}

std::string repeated_message(const std::string& written, const std::string& first,
                             const OptionSpec& option) {
    std::string message = "the argument " + in_quotes(option_as_written(written, option)) +
                          " cannot be used more than once";
    if (first != written) {
        // Two names of one option: the user may not know that they are the same.
        message += " (it was given as " + in_quotes(first) + " before)";
    }
    return message;
}

std::string unwanted_value_message(std::string_view written, std::string_view value) {
    return "unexpected value " + in_quotes(value) + " for " + in_quotes(written) +
           ": it takes no value";
}

// A word that the parser reports as not expected, as it was typed. Left alone, it would name only
// what follows the options that it recognised ("-s=1" as "-=1"). No command-line word holds a
// NUL, so the marker cannot be typed.
constexpr std::string_view k_unexpected_marker{"-\0", 2};

std::string unexpected_word(std::string_view typed) {
    return std::string(k_unexpected_marker) + std::string(typed);
}

std::string as_typed(const std::string& word) {
    return word.starts_with(k_unexpected_marker) ? word.substr(k_unexpected_marker.size()) : word;
}

// Output that a word of the command line asks for instead of a run.
enum class EarlyExit { Help, Version };

// What preparing the words found: a usage error, or where the command line asks for help or the
// version (the words from that one on are then dropped).
struct PreparedWords {
    std::optional<WordError> error;
    std::optional<EarlyExit> early_exit;
};

// Hands an option's value attached with "=" to the parser in a form it reads unchanged: glued to
// a short name (it would keep the "="), or as a word of its own when empty (it skips an empty
// attached value and would take the next word instead). A value that begins with '-' stays
// attached, so it is never read as an option. Returns how many words were added after `i`.
std::size_t split_attached_value(std::vector<std::string>& words, std::size_t i,
                                 std::size_t equals) {
    const std::string word = words[i];
    if (equals + 1 < word.size()) {
        if (!word.starts_with("--")) {
            words[i] = word.substr(0, equals) + word.substr(equals + 1);
        }
        return 0;
    }
    words[i] = word.substr(0, equals);
    words.insert(words.begin() + static_cast<std::ptrdiff_t>(i) + 1, std::string());
    return 1;
}

// How many words after words[i] the option word words[i] takes as its value, or the usage
// error it makes.
using OptionWords = std::expected<std::size_t, WordError>;

// The options given so far, each with the name it was first written by.
using GivenOptions = std::map<const OptionSpec*, std::string>;

// Notes that `option` is given, written as `written`; given before, it is a usage error.
std::optional<WordError> note_given(const Node& node, GivenOptions& given, const OptionSpec& option,
                                    const std::string& written) {
    const auto [first, added] = given.emplace(&option, written);
    if (added) {
        return std::nullopt;
    }
    return WordError{&node, repeated_message(written, first->second, option)};
}

OptionWords prepare_long_option(const Node& node, GivenOptions& given,
                                std::vector<std::string>& words, std::size_t i) {
    const std::string word = words[i];
    const std::string_view body = std::string_view(word).substr(2);
    const std::size_t equals = body.find('=');
    const std::string name(body.substr(0, equals));
    const OptionSpec* option = find_long(node, name);
    if (option == nullptr) {
        return 0; // unknown: the parser's affair
    }
    if (auto repeated = note_given(node, given, *option, "--" + name)) {
        return std::unexpected(*repeated);
    }
    if (option->kind == ValueKind::Flag) {
        if (equals != std::string_view::npos) {
            return std::unexpected(
                WordError{&node, unwanted_value_message("--" + name, body.substr(equals + 1))});
        }
        return 0;
    }
    if (equals != std::string_view::npos) {
        return split_attached_value(words, i, equals + 2);
    }
    if (i + 1 == words.size()) {
        return std::unexpected(WordError{&node, no_value_message("--" + name, *option)});
    }
    if (looks_like_option(words[i + 1])) {
        return std::unexpected(WordError{&node, missing_value_message("--" + name, *option)});
    }
    return 1;
}

// The same for a cluster of short options ("-pv", "-d DIR", "-d=DIR").
OptionWords prepare_short_options(const Node& node, GivenOptions& given,
                                  std::vector<std::string>& words, std::size_t i) {
    const std::string word = words[i];
    for (std::size_t j = 1; j < word.size(); ++j) {
        const OptionSpec* option = find_short(node, word[j]);
        if (option == nullptr) {
            return 0;
        }
        const std::string written = std::string("-") + word[j];
        if (auto repeated = note_given(node, given, *option, written)) {
            return std::unexpected(*repeated);
        }
        if (option->kind == ValueKind::Flag) {
            if (j + 1 < word.size() && word[j + 1] == '=') {
                // The flags are read; the word is still refused, by the parser, as typed.
                words[i] = word.substr(0, j + 1);
                words.insert(words.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                             unexpected_word(word));
                return 1;
            }
            continue;
        }
        if (j + 1 < word.size()) {
            // The value is attached.
            return word[j + 1] == '=' ? split_attached_value(words, i, j + 1) : 0;
        }
        if (i + 1 == words.size()) {
            return std::unexpected(WordError{&node, no_value_message(written, *option)});
        }
        if (looks_like_option(words[i + 1])) {
            return std::unexpected(WordError{&node, missing_value_message(written, *option)});
        }
        return 1;
    }
    return 0;
}

// The top-level subcommand whose long-flag form `word` is ("--client"), if any.
Node* long_flag_subcommand(Node& root, std::string_view word) {
    if (!word.starts_with("--") || word.find('=') != std::string_view::npos) {
        return nullptr;
    }
    return find_by_long_flag(root, word.substr(2));
}

// A value attached with "=" to the help option, or to the root's version option: both take none.
std::optional<WordError> value_for_exit_option(const Node& node, bool root, std::string_view word) {
    std::vector<std::string_view> names{"-h", "--help"};
    if (root) {
        names.insert(names.end(), {"-V", "--version"});
    }
    for (const std::string_view name : names) {
        if (word.starts_with(name) && word.size() > name.size() && word[name.size()] == '=') {
            return WordError{&node, unwanted_value_message(name, word.substr(name.size() + 1))};
        }
    }
    return std::nullopt;
}

// Turns the long-flag forms of the top-level subcommands into their names, and refuses a word
// that begins with '-' where an option's value is expected: the parser would take it as the
// value, while it is meant as (or looks like) an option. An option given a second time, by any
// of its names, is refused in words of our own, naming it as written. The first help word, or
// version word of the root, where an option can stand ends the words to parse.
PreparedWords prepare_words(Node& root, std::vector<std::string>& words) {
    Node* node = &root;
    GivenOptions given;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (word == "--") {
            break;
        }
        if (auto refused = value_for_exit_option(*node, node == &root, word)) {
            return {refused, std::nullopt};
        }
        const bool help = word == "-h" || word == "--help";
        if (help || (node == &root && (word == "-V" || word == "--version"))) {
            words.resize(i);
            return {std::nullopt, help ? EarlyExit::Help : EarlyExit::Version};
        }
        if (node == &root) {
            if (Node* child = long_flag_subcommand(root, word)) {
                words[i] = child->spec->name;
                node = child;
                continue;
            }
        }
        if (looks_like_option(word)) {
            const OptionWords taken = word.starts_with("--")
                                          ? prepare_long_option(*node, given, words, i)
                                          : prepare_short_options(*node, given, words, i);
            if (!taken) {
                return {taken.error(), std::nullopt};
            }
            i += *taken;
            continue;
        }
        if (word == "help" && node->help_app != nullptr) {
            break; // the help subcommand takes subcommand names only
        }
        if (Node* child = find_child(*node, word)) {
            node = child;
        }
    }
    return {};
}

ParseExit usage_exit(const TreeFormatter& formatter, const CLI::App* app, const std::string& name,
                     const std::string& message) {
    return ParseExit{k_usage_status, "",
                     "error: " + message + "\n\n" + formatter.make_usage(app, name) +
                         "\nFor more information, try '--help'.\n"};
}

// The child of `node` that the parser entered, if any (the help subcommand is no child).
const Node* entered_child(const Node& node) {
    const auto selected = node.app->get_subcommands();
    if (selected.empty()) {
        return nullptr;
    }
    for (const auto& child : node.children) {
        if (child->app == selected.front()) {
            return child.get();
        }
    }
    return nullptr;
}

bool entered_help(const Node& node) {
    const auto selected = node.app->get_subcommands();
    return !selected.empty() && selected.front() == node.help_app;
}

// The deepest command that the parser had entered.
std::pair<const CLI::App*, std::string> deepest_entered(const Node& root) {
    const Node* node = &root;
    while (true) {
        if (entered_help(*node)) {
            return {node->help_app, node->path_name + " help"};
        }
        const Node* next = entered_child(*node);
        if (next == nullptr) {
            return {node->app, node->path_name};
        }
        node = next;
    }
}

// The parser's message for unexpected words, with the words in command-line order (it names them
// last to first).
std::string unexpected_words_message(CLI::App& root, const CLI::ExtrasError& error) {
    for (CLI::App* app = &root; app != nullptr;) {
        const std::vector<std::string> unexpected = app->remaining(false);
        if (!unexpected.empty()) {
            return (unexpected.size() > 1 ? "The following arguments were not expected: "
                                          : "The following argument was not expected: ") +
                   CLI::detail::join(unexpected, as_typed, " ");
        }
        const auto selected = app->get_subcommands();
        app = selected.empty() ? nullptr : selected.front();
    }
    return error.what();
}

ParseResult help_for_names(const TreeFormatter& formatter, const Node& owner) {
    const Node* target = &owner;
    for (std::size_t i = 0; i < owner.help_names.size(); ++i) {
        const std::string& name = owner.help_names[i];
        if (name == "help" && target->help_app != nullptr && i + 1 == owner.help_names.size()) {
            return ParseExit{0,
                             formatter.make_help(target->help_app, target->path_name + " help",
                                                 CLI::AppFormatMode::Normal),
                             ""};
        }
        const Node* child = find_child(*target, name);
        if (child == nullptr) {
            return usage_exit(formatter, owner.help_app, owner.path_name + " help",
                              "unrecognized subcommand " + in_quotes(name));
        }
        target = child;
    }
    return ParseExit{
        0, formatter.make_help(target->app, target->path_name, CLI::AppFormatMode::Normal), ""};
}

Result<ParsedArguments> values_of(const Node& node) {
    ParsedArguments arguments;
    for (const auto& [spec, option] : node.options) {
        if (spec->kind == ValueKind::Flag) {
            arguments.set(spec->id, option->count() > 0);
            continue;
        }
        std::optional<std::string> text;
        if (option->count() > 0 && !option->results().empty()) {
            text = option->results().front();
        } else if (spec->default_value) {
            text = spec->default_value;
        }
        if (!text) {
            continue;
        }
        auto value = read_value(spec->kind, *text);
        if (!value) {
            return fail("--" + spec->id + ": " + value.error());
        }
        arguments.set(spec->id, std::move(*value));
    }
    return arguments;
}

std::string version_text(const CommandSpec& tree) {
    return tree.name + " " + tree.version.value_or("") + "\n";
}

// The parser for `tree` with its root node; `formatter` lays out its help.
struct Parser {
    CLI::App app;
    Node root;
    std::shared_ptr<TreeFormatter> formatter = std::make_shared<TreeFormatter>();

    Parser(const CommandSpec& tree, const std::string& program) : app("", program) {
        if (tree.version) {
            app.set_version_flag("-V,--version", *tree.version);
        }
        if (!tree.after_help.empty()) {
            app.footer(tree.after_help);
        }
        root.spec = &tree;
        root.app = &app;
        root.path_name = program;
        build_node(root, formatter);
    }
};

std::string program_name(const std::vector<std::string>& args) {
    if (!args.empty() && !args.front().empty()) {
        return platform::path_text(platform::utf8_path(args.front()).filename());
    }
    return "velmora-installer";
}

// Runs the parser over the prepared words; what it ends with instead of a parse, if anything.
std::optional<ParseExit> run_parser(Parser& parser, const CommandSpec& tree,
                                    std::vector<std::string> words) {
    // The parser takes the words last to first.
    std::reverse(words.begin(), words.end());
    try {
        parser.app.parse(std::move(words));
    } catch (const CLI::CallForHelp&) {
        return ParseExit{0, parser.app.help(), ""};
    } catch (const CLI::CallForAllHelp&) {
        return ParseExit{0, parser.app.help("", CLI::AppFormatMode::All), ""};
    } catch (const CLI::CallForVersion&) {
        return ParseExit{0, version_text(tree), ""};
    } catch (const CLI::ExtrasError& error) {
        const auto [entered, name] = deepest_entered(parser.root);
        return usage_exit(*parser.formatter, entered, name,
                          unexpected_words_message(parser.app, error));
    } catch (const CLI::ParseError& error) {
        const auto [entered, name] = deepest_entered(parser.root);
        return usage_exit(*parser.formatter, entered, name, error.what());
    }
    return std::nullopt;
}

// The first required option of the chosen commands that was not given, as a usage error.
std::optional<ParseExit> missing_required(const TreeFormatter& formatter,
                                          const std::vector<const Node*>& chain) {
    for (const Node* node : chain) {
        for (const auto& [spec, option] : node->options) {
            if (spec->required && option->count() == 0) {
                return usage_exit(formatter, node->app, node->path_name,
                                  "the following required option was not provided: --" + spec->id +
                                      " <" + spec->value_name + ">");
            }
        }
    }
    return std::nullopt;
}

// The parsed arguments of the chosen commands, each holding the next one as its subcommand.
ParseResult arguments_of(const TreeFormatter& formatter, const std::vector<const Node*>& chain) {
    ParsedArguments result;
    for (std::size_t i = chain.size(); i-- > 0;) {
        auto arguments = values_of(*chain[i]);
        if (!arguments) {
            return usage_exit(formatter, chain[i]->app, chain[i]->path_name, arguments.error());
        }
        if (i + 1 < chain.size()) {
            arguments->set_subcommand(chain[i + 1]->spec->name, std::move(result));
        }
        result = std::move(*arguments);
    }
    return result;
}

ParseResult parse_words(const CommandSpec& tree, const std::vector<std::string>& args) {
    const std::string program = program_name(args);
    Parser parser(tree, program);

    std::vector<std::string> words;
    if (args.size() > 1) {
        words.assign(args.begin() + 1, args.end());
    }
    const PreparedWords prepared = prepare_words(parser.root, words);
    if (prepared.error) {
        const WordError& error = *prepared.error;
        return usage_exit(*parser.formatter, error.node->app, error.node->path_name, error.message);
    }
    if (auto exit = run_parser(parser, tree, std::move(words))) {
        return *exit;
    }
    if (prepared.early_exit) {
        // The words before the help or version word were read without error.
        if (*prepared.early_exit == EarlyExit::Version) {
            return ParseExit{0, version_text(tree), ""};
        }
        return ParseExit{0, parser.app.help(), ""};
    }

    std::vector<const Node*> chain{&parser.root};
    while (true) {
        if (entered_help(*chain.back())) {
            return help_for_names(*parser.formatter, *chain.back());
        }
        const Node* next = entered_child(*chain.back());
        if (next == nullptr) {
            break;
        }
        chain.push_back(next);
    }
    if (chain.size() == 1 && tree.help_when_empty) {
        return ParseExit{
            k_usage_status, "",
            parser.formatter->make_help(&parser.app, program, CLI::AppFormatMode::Normal)};
    }
    if (auto missing = missing_required(*parser.formatter, chain)) {
        return *missing;
    }
    return arguments_of(*parser.formatter, chain);
}

Result<std::uint32_t> read_generation(std::string_view text) {
    const std::string refused =
        "invalid value " + in_quotes(text) + ": expected a whole number from 0 to 4294967295";
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty() ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return fail(refused);
    }
    std::uint64_t magnitude = 0;
    const auto [end, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    if (error != std::errc() || end != digits.data() + digits.size()) {
        return fail(refused);
    }
    if (negative) {
        return magnitude == 0 ? Result<std::uint32_t>(0U) : fail(refused);
    }
    if (magnitude > std::numeric_limits<std::uint32_t>::max()) {
        return fail(refused);
    }
    return static_cast<std::uint32_t>(magnitude);
}

} // namespace

Result<ArgValue> read_value(ValueKind kind, std::string_view text) {
    switch (kind) {
    case ValueKind::Path:
        if (text.empty()) {
            return fail("a value is required but an empty text was supplied");
        }
        if (!platform::is_path_text(text)) {
            return fail("invalid value: the text is not valid UTF-8");
        }
        return ArgValue(std::string(text));
    case ValueKind::Text:
        if (!platform::is_valid_utf8(text)) {
            return fail("invalid value: the text is not valid UTF-8");
        }
        return ArgValue(std::string(text));
    case ValueKind::Boolean:
    case ValueKind::Flag:
        if (text == "true") {
            return ArgValue(true);
        }
        if (text == "false") {
            return ArgValue(false);
        }
        return fail("invalid value " + in_quotes(text) + ": possible values are true, false");
    case ValueKind::LoaderType:
        if (const auto type = net::loader_named(text)) {
            return ArgValue(std::string(net::loader_word(*type)));
        }
        return fail("invalid value " + in_quotes(text) + ": possible values are " + loader_words());
    case ValueKind::Generation: {
        auto number = read_generation(text);
        if (!number) {
            return fail(number.error());
        }
        return ArgValue(*number);
    }
    }
    return fail("unknown value kind");
}

ParseResult parse_command_line(const CommandSpec& tree, const std::vector<std::string>& args) {
    try {
        return parse_words(tree, args);
    } catch (const std::exception& error) {
        return ParseExit{k_usage_status, "", std::string("error: ") + error.what() + "\n"};
    }
}

} // namespace velmora::ui
