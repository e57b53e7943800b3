/*
 * Checks resolve_loader_version against a table of requested texts and loader lists. Asking for
 * "latest" yields the list's first entry, stable or not. Any other text must equal a version
 * exactly, with no case folding, prefix matching or trimming. Failures carry one of two fixed
 * messages. Each case also confirms that the list passed in is left unchanged.
 */
#include "install/loader_selection.hpp"

#include "support/record_printers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora::install {
namespace {

// Only version, stability and build vary between entries; the other two fields are fixed. The
// build number is what tells apart entries that share a version, as in the duplicates case.
net::LoaderVersion loader(std::string version, bool stable = true, int build = 1) {
    return net::LoaderVersion{std::move(version), stable, "net.fabricmc:fabric-loader:x", ".",
                              build};
}

TEST(ResolveLoaderVersionTest, LatestTakesTheFirstAndOtherTextsMatchExactly) {
    struct Case {
        std::string name;
        std::string requested;
        std::vector<net::LoaderVersion> list;
        Result<net::LoaderVersion> expected;
    };
    // The "named latest" case shows the keyword is handled before any exact match. A loader
    // literally versioned "latest" is passed over, and the first entry, "0.1", wins.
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
        // A copy taken before the call, so the second check can prove the function neither
        // reorders nor edits the list it reads.
        const auto list_before = c.list;
        EXPECT_EQ(resolve_loader_version(c.requested, c.list), c.expected) << c.name;
        EXPECT_EQ(c.list, list_before) << c.name;
    }
}

} // namespace
} // namespace velmora::install
