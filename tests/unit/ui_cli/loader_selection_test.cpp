/*
 * Tests choosing a loader from parsed arguments: parse_loader_type maps the loader-type text to a
 * loader, and resolve_loader_version picks an entry from a fetched list by the loader-version
 * text. with_text builds arguments holding a single text option. loader builds entries that
 * default to stable with build 1, so rows spell out only what differs.
 */
#include "ui/cli/loader_selection.hpp"

#include "support/record_printers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora::ui::cli {
namespace {

ParsedArguments with_text(const std::string& id, const std::string& value) {
    ParsedArguments arguments;
    arguments.set(id, value);
    return arguments;
}

net::LoaderVersion loader(std::string version, bool stable = true, int build = 1) {
    return net::LoaderVersion{std::move(version), stable, "net.fabricmc:fabric-loader:x", ".",
                              build};
}

// Only whole words match, in any ASCII case. Spaces, prefixes, extensions and empty text are all
// rejected with one fixed message.
TEST(ParseLoaderTypeTest, LoaderWordsInAnyAsciiCase) {
    struct Case {
        std::string word;
        std::optional<net::LoaderType> expected;
    };
    const std::vector<Case> cases{
        {"fabric", net::LoaderType::Fabric},
        {"FABRIC", net::LoaderType::Fabric},
        {"Fabric", net::LoaderType::Fabric},
        {"quilt", net::LoaderType::Quilt},
        {"QUILT", net::LoaderType::Quilt},
        {"Quilt", net::LoaderType::Quilt},
        {" fabric", std::nullopt},
        {"quilt ", std::nullopt},
        {"forge", std::nullopt},
        {"", std::nullopt},
        {"fabri", std::nullopt},
        {"quilts", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto result = parse_loader_type(with_text("loader-type", c.word));
        if (c.expected) {
            ASSERT_TRUE(result) << c.word;
            EXPECT_EQ(*result, *c.expected) << c.word;
        } else {
            ASSERT_FALSE(result) << c.word;
            EXPECT_EQ(result.error(), "Unsupported loader type!");
        }
    }
}

// Only the lowercase keyword latest takes the first entry, stable or not, and it wins even over an
// entry named latest. Other text must match a version exactly and untrimmed, taking the first of
// duplicates (build 2). An empty list with latest has its own message.
TEST(ResolveLoaderVersionTest, LatestTakesTheFirstAndOtherTextsMatchExactly) {
    struct Case {
        std::string name;
        std::string requested;
        std::vector<net::LoaderVersion> list;
        Result<net::LoaderVersion> expected;
    };
    const std::vector<Case> cases{
        {"latest",
         "latest",
         {loader("0.16.9"), loader("0.16.8-beta", false), loader("0.16.7")},
         loader("0.16.9")},
        {"latest unstable first",
         "latest",
         {loader("0.17.0-beta", false, 9), loader("0.16.9")},
         loader("0.17.0-beta", false, 9)},
        {"latest over empty", "latest", {}, fail("Failed to find loader version in list")},
        {"keyword case",
         "LATEST",
         {loader("0.16.9")},
         fail("Could not find loader version: LATEST")},
        {"first of duplicates",
         "0.16.8",
         {loader("0.16.9"), loader("0.16.8", true, 2), loader("0.16.8", true, 3)},
         loader("0.16.8", true, 2)},
        {"no prefix match",
         "0.16",
         {loader("0.16.9")},
         fail("Could not find loader version: 0.16")},
        {"no trimming",
         " 0.16.9",
         {loader("0.16.9")},
         fail("Could not find loader version:  0.16.9")},
        {"empty list", "0.16.9", {}, fail("Could not find loader version: 0.16.9")},
        {"named latest", "latest", {loader("0.1"), loader("latest")}, loader("0.1")},
    };
    for (const auto& c : cases) {
        // The copy lets the test check that resolving leaves the list unchanged.
        const auto list_before = c.list;
        EXPECT_EQ(resolve_loader_version(with_text("loader-version", c.requested), c.list),
                  c.expected)
            << c.name;
        EXPECT_EQ(c.list, list_before) << c.name;
    }
}

} // namespace
} // namespace velmora::ui::cli
