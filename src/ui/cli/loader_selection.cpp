/*
 * Turns the loader-type and loader-version options into a loader type and one entry of the version
 * list that the caller fetched.
 */
#include "ui/cli/loader_selection.hpp"

#include <algorithm>
#include <string>
#include <string_view>

namespace velmora::ui::cli {

namespace {

// Lengths must match first. Then only A to Z are folded, so lower_word must be lowercase: "FaBric"
// matches "fabric", while other bytes are compared unchanged.
bool equals_ascii_ignore_case(std::string_view text, std::string_view lower_word) {
    return text.size() == lower_word.size() &&
           std::equal(text.begin(), text.end(), lower_word.begin(), [](char a, char b) {
               const char folded = (a >= 'A' && a <= 'Z') ? static_cast<char>(a - 'A' + 'a') : a;
               return folded == b;
           });
}

} // namespace

Result<net::LoaderType> parse_loader_type(const ParsedArguments& arguments) {
    // A missing option reads as empty text, which matches neither word and fails.
    const std::string text = arguments.get_text("loader-type").value_or(std::string());
    if (equals_ascii_ignore_case(text, "fabric")) {
        return net::LoaderType::Fabric;
    }
    if (equals_ascii_ignore_case(text, "quilt")) {
        return net::LoaderType::Quilt;
    }
    return fail("Unsupported loader type!");
}

Result<net::LoaderVersion> resolve_loader_version(const ParsedArguments& arguments,
                                                  const std::vector<net::LoaderVersion>& versions) {
    // A missing option becomes empty text and is looked up like any other name.
    const std::string requested = arguments.get_text("loader-version").value_or(std::string());
    // The keyword wins over a listed version literally named "latest".
    if (requested == "latest") {
        if (versions.empty()) {
            return fail("Failed to find loader version in list");
        }
        // The list order decides which version counts as latest.
        return versions.front();
    }
    const auto found =
        std::find_if(versions.begin(), versions.end(),
                     [&](const net::LoaderVersion& v) { return v.version == requested; });
    if (found == versions.end()) {
        return fail("Could not find loader version: " + requested);
    }
    return *found;
}

} // namespace velmora::ui::cli
