/*
 * Tests how the supported version set is built from a version manifest, an intermediary list and a
 * game list, and how a requested game version and side are resolved against that set. The helpers
 * make release entries, intermediaries and game entries with plain defaults, and `supported` turns
 * two id lists into a set of generation 2. The filter test checks which manifest entries survive
 * and in what order. The selection tests check the side-suffix rules, the exact-match lookup with
 * its failure texts, and which entry wins when two share an id.
 */
#include "install/game_version.hpp"

#include "support/record_printers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora::install {
namespace {

// A release manifest entry; `url` only serves to tell apart entries that share an id, and the
// filter test leaves it out of the printed id when empty.
net::MinecraftVersion entry(std::string id, std::string url = "") {
    net::MinecraftVersion version;
    version.id = std::move(id);
    version.type = "release";
    version.url = std::move(url);
    return version;
}

// The flag is true and the maven coordinate is built from the version, so "1.0-client" gives
// "net.fabricmc:intermediary:1.0-client"; the selection test compares whole records against this,
// so the selected intermediary must be this exact entry.
net::IntermediaryVersion intermediary(std::string version) {
    return net::IntermediaryVersion{version, true, "net.fabricmc:intermediary:" + version,
                                    net::Environment::Any};
}

net::GameVersion game(std::string version) {
    return net::GameVersion{std::move(version), true, net::Environment::Any};
}

// Each id goes into both the manifest and the game list, so every id given is supported; the
// generation 2 passed here is what the selection test expects back on every success.
SupportedVersions supported(std::vector<std::string> ids, std::vector<std::string> intermediaries) {
    net::VersionManifest manifest;
    std::vector<net::GameVersion> games;
    for (const auto& id : ids) {
        manifest.versions.push_back(entry(id));
        games.push_back(game(id));
    }
    std::vector<net::IntermediaryVersion> list;
    for (const auto& version : intermediaries) {
        list.push_back(intermediary(version));
    }
    return build_supported_versions(std::move(manifest), std::move(list), std::move(games), 2);
}

TEST(BuildSupportedVersionsTest, KeepsManifestEntriesTheGameListHoldsInManifestOrder) {
    net::VersionManifest manifest;
    manifest.versions = {entry("1.21"),
                         entry("b1.7.3"),
                         entry("23w31a"),
                         entry("1.20.1", "first"),
                         entry("1.20.1", "second"),
                         entry("1.12.2")};
    // The game list order plays no part; the intermediary list plays no part in the filter.
    std::vector<net::GameVersion> games{game("1.12.2"), game("1.20.1"), game("b1.7.3"),
                                        game("1.5.2")};
    // Two entries for "1.12.2" differ in flag and maven; only the one with maven "new" is expected
    // to remain in the map.
    std::vector<net::IntermediaryVersion> intermediaries{
        intermediary("1.21"), net::IntermediaryVersion{"1.12.2", false, "old", {}},
        net::IntermediaryVersion{"1.12.2", true, "new", {}}};
    const auto result = build_supported_versions(manifest, intermediaries, games, std::nullopt);

    std::vector<std::string> ids;
    for (const auto& version : result.minecraft_versions) {
        ids.push_back(version.id + (version.url.empty() ? "" : ":" + version.url));
    }
    // "1.21" and "23w31a" drop out because the game list lacks them, "1.5.2" never shows because
    // only manifest entries are emitted, and both "1.20.1" entries stay in manifest order.
    EXPECT_EQ(ids, (std::vector<std::string>{"b1.7.3", "1.20.1:first", "1.20.1:second", "1.12.2"}));
    EXPECT_EQ(result.generation, std::nullopt);
    // The game list is kept whole (4 entries, "1.5.2" included), and the intermediary map is not
    // filtered by it: "1.21" stays, giving 2 keys with "1.12.2" collapsed to one.
    EXPECT_EQ(result.game_versions.size(), 4U);
    EXPECT_EQ(result.intermediary_versions.size(), 2U);
    EXPECT_EQ(result.intermediary_versions.at("1.12.2").maven, "new");
}

TEST(SelectGameVersionTest, SideRules) {
    struct Case {
        std::string name;
        std::vector<std::string> intermediaries;
        std::string requested;
        net::GameSide side;
        // The intermediary version chosen ("" for none), or the failure text.
        Result<std::string> expected;
    };
    using net::GameSide;
    // Worked examples: with "1.0-client", "1.0" and "1.0-server" the plain "1.0" wins on either
    // side; a side suffix is used only when there is no plain entry; a lone suffix of the other
    // side fails; and a version with no matching intermediary still succeeds with none.
    const std::vector<Case> cases{
        {"plain wins on client",
         {"1.0-client", "1.0", "1.0-server"},
         "1.0",
         GameSide::Client,
         "1.0"},
        {"plain wins on server", {"1.0-server", "1.0"}, "1.0", GameSide::Server, "1.0"},
        {"own suffix client", {"1.0-client", "1.0-server"}, "1.0", GameSide::Client, "1.0-client"},
        {"own suffix server", {"1.0-client", "1.0-server"}, "1.0", GameSide::Server, "1.0-server"},
        {"server-only on client",
         {"1.0-server"},
         "1.0",
         GameSide::Client,
         fail("Cannot install 1.0 for the client! This version is server-only!")},
        {"server-only on server", {"1.0-server"}, "1.0", GameSide::Server, "1.0-server"},
        {"client-only on server",
         {"1.0-client"},
         "1.0",
         GameSide::Server,
         fail("Cannot install 1.0 for the server! This version is client-only!")},
        {"no intermediary", {"1.1"}, "1.0", GameSide::Client, ""},
        {"no intermediaries at all", {}, "1.0", GameSide::Server, ""},
        {"prefix is not a match",
         {"1.0"},
         "1.",
         GameSide::Client,
         fail("Could not find Minecraft version 1. among supported versions!")},
        {"case matters",
         {},
         "B1.0",
         GameSide::Client,
         fail("Could not find Minecraft version B1.0 among supported versions!")},
        {"not trimmed",
         {},
         "1.0 ",
         GameSide::Client,
         fail("Could not find Minecraft version 1.0  among supported versions!")},
    };
    for (const auto& c : cases) {
        // The supported set is always "1.1", "1.0" and "b1.0", so the "no intermediary" cases find
        // "1.0" itself, while "1.", "B1.0" and "1.0 " fail the exact lookup with the request
        // quoted verbatim (hence the double space).
        auto result = select_game_version(supported({"1.1", "1.0", "b1.0"}, c.intermediaries),
                                          c.requested, c.side);
        if (!c.expected) {
            ASSERT_FALSE(result) << c.name;
            EXPECT_EQ(result.error(), c.expected.error()) << c.name;
            continue;
        }
        ASSERT_TRUE(result) << c.name << ": " << result.error();
        EXPECT_EQ(result->minecraft_version.id, c.requested) << c.name;
        EXPECT_EQ(result->supported_versions.generation, 2U) << c.name;
        // An expected "" marks a success with no intermediary chosen.
        if (c.expected->empty()) {
            EXPECT_EQ(result->intermediary_version, std::nullopt) << c.name;
        } else {
            ASSERT_TRUE(result->intermediary_version) << c.name;
            EXPECT_EQ(*result->intermediary_version, intermediary(*c.expected)) << c.name;
        }
    }
}

// Two manifest entries share id "1.0"; the one listed first is the one returned.
TEST(SelectGameVersionTest, FirstOfTwoEntriesWithOneIdWins) {
    net::VersionManifest manifest;
    manifest.versions = {entry("1.0", "first"), entry("1.0", "second")};
    auto versions = build_supported_versions(manifest, {}, {game("1.0")}, std::nullopt);
    auto result = select_game_version(versions, "1.0", net::GameSide::Client);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->minecraft_version.url, "first");
}

// An empty game list filters out every manifest entry, even though the manifest and the
// intermediaries both hold "1.0".
TEST(SelectGameVersionTest, EmptyGameListSupportsNothing) {
    net::VersionManifest manifest;
    manifest.versions = {entry("1.0")};
    auto versions = build_supported_versions(manifest, {intermediary("1.0")}, {}, std::nullopt);
    EXPECT_TRUE(versions.minecraft_versions.empty());
    auto result = select_game_version(versions, "1.0", net::GameSide::Client);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Could not find Minecraft version 1.0 among supported versions!");
}

} // namespace
} // namespace velmora::install
