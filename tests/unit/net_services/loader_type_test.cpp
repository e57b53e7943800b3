/*
 * Checks that loader_named maps a loader word to its LoaderType whatever its ASCII letter case,
 * and gives no value for any other word.
 */
#include "net/loader_type.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace velmora::net {
namespace {

TEST(LoaderNamedTest, LoaderWordsInAnyAsciiCase) {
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
    // Spaces around a word, a shortened or lengthened word, an empty string and an unknown name
    // all give nullopt, so only letter case may vary.
    for (const auto& c : cases) {
        EXPECT_EQ(loader_named(c.word), c.expected) << c.word;
    }
}

} // namespace
} // namespace velmora::net
