/*
 * Tests minecraft_patch, which turns a vanilla launch document into the pretty-printed text of a
 * component patch, and loader_component. The test checks the document's shape, copies or rebuilds
 * its parts, adds traits and optional JVM arguments, and reports a message when a required part is
 * missing. The helpers parse strings and fixture files into ordered_json and list an object's keys
 * in order, so each test checks key order as well as values. patch_of also checks that the text
 * equals the two-space dump of its own parse, which pins the exact formatting. k_fixed_keys holds
 * the keys every expected patch starts with, and "+traits" or "+jvmArgs" are appended only when a
 * case expects them.
 */
#include "actions/prism_pack/minecraft_component.hpp"

#include "support/temp_dir.hpp"
#include "json/parse_value.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora::actions::prism_pack {
namespace {

using nlohmann::ordered_json;

// Records a test failure that shows the text when it is not JSON, then returns a null value so the
// caller goes on instead of throwing from value().
ordered_json parse(const std::string& text) {
    auto value = json::parse_value(text);
    EXPECT_TRUE(value.has_value()) << text;
    return value.value_or(ordered_json());
}

// Fixtures are real launch documents stored under the directory that the build passes in as
// VELMORA_SHARED_FIXTURES.
ordered_json real_launch_json(const std::string& name) {
    return parse(testing::read_file(std::string(VELMORA_SHARED_FIXTURES) + "/real/mojang/" + name));
}

// Keeps the object's insertion order, which ordered_json preserves, so comparing these lists
// checks key order and not just which keys are present.
std::vector<std::string> keys(const ordered_json& object) {
    std::vector<std::string> out;
    for (const auto& [key, value] : object.items()) {
        out.push_back(key);
    }
    return out;
}

// The patch of `vanilla` as a value; the text must be a valid pretty dump of it.
ordered_json patch_of(const ordered_json& vanilla, const std::string& lwjgl = "3.3.3",
                      const ordered_json& loader = ordered_json::object()) {
    // The game version is fixed at "1.20.1", so tests that go through this helper see that version
    // in mainJar names and error text.
    auto text = minecraft_patch(vanilla, "1.20.1", lwjgl, loader);
    EXPECT_TRUE(text.has_value()) << text.error();
    if (!text) {
        return {};
    }
    ordered_json value = parse(*text);
    // Any other indent, extra spacing or trailing line end in the returned text makes it differ
    // from this re-dump.
    EXPECT_EQ(value.dump(2), *text);
    return value;
}

// Alphabetical order. In every case below, "+traits" and then "+jvmArgs" come after "version",
// never among these keys.
const std::vector<std::string> k_fixed_keys{"assetIndex",
                                            "compatibleJavaMajors",
                                            "compatibleJavaName",
                                            "formatVersion",
                                            "libraries",
                                            "mainClass",
                                            "mainJar",
                                            "minecraftArguments",
                                            "name",
                                            "releaseTime",
                                            "requires",
                                            "type",
                                            "uid",
                                            "version"};

// base is taken by value, so appending to it leaves the shared k_fixed_keys unchanged.
std::vector<std::string> with(std::vector<std::string> base, std::vector<std::string> extra) {
    base.insert(base.end(), extra.begin(), extra.end());
    return base;
}

// Holds only a client download object and a library array, the two parts whose absence makes
// minecraft_patch fail, so each case can add just the members it studies.
const char* const k_minimal = R"({"id":"1.20.1-gen2","downloads":{"client":{"sha1":"s","size":1,
    "url":"https://c/client.jar"}},"libraries":[]})";

// Pins the whole output. The client download moves under mainJar.downloads.artifact and keeps its
// own key order (url, sha1, size). The server download and the "id" and "extra" members are
// dropped. compatibleJavaMajors and compatibleJavaName are constants. A launchwrapper main class
// adds the "texturepacks" trait as the last key.
TEST(MinecraftPatch, SmallDocumentGivesTheExactPrettyText) {
    const ordered_json vanilla = parse(R"({"id":"1.8.9-gen2","type":"release",
        "downloads":{"server":{"url":"s"},"client":{"url":"https://c/x.jar","sha1":"ab","size":3}},
        "mainClass":"net.minecraft.launchwrapper.Launch","minecraftArguments":"--a b",
        "libraries":[{"name":"a:b:1"}],"releaseTime":"2015-12-03T09:24:39+00:00",
        "assetIndex":{"id":"1.8"},"extra":1})");
    // The LWJGL version "2.9.4" starts with "2", so the requires entry gets the uid org.lwjgl
    // instead of org.lwjgl3.
    auto text = minecraft_patch(vanilla, "1.8.9", "2.9.4", ordered_json::object());
    ASSERT_TRUE(text.has_value()) << text.error();
    EXPECT_EQ(*text, R"({
  "assetIndex": {
    "id": "1.8"
  },
  "compatibleJavaMajors": [
    25,
    21,
    17,
    8
  ],
  "compatibleJavaName": "java-runtime-epsilon",
  "formatVersion": 1,
  "libraries": [
    {
      "name": "a:b:1"
    }
  ],
  "mainClass": "net.minecraft.launchwrapper.Launch",
  "mainJar": {
    "downloads": {
      "artifact": {
        "url": "https://c/x.jar",
        "sha1": "ab",
        "size": 3
      }
    },
    "name": "com.mojang:minecraft:1.8.9:client"
  },
  "minecraftArguments": "--a b",
  "name": "Minecraft",
  "releaseTime": "2015-12-03T09:24:39+00:00",
  "requires": [
    {
      "suggests": "2.9.4",
      "uid": "org.lwjgl"
    }
  ],
  "type": "release",
  "uid": "net.minecraft",
  "version": "1.8.9",
  "+traits": [
    "texturepacks"
  ]
})");
}

TEST(MinecraftPatch, OldStyleRealDocumentKeepsItsArgumentsAndGetsTexturePacks) {
    const ordered_json vanilla = real_launch_json("mojang-version-1.5.2.json");
    auto text = minecraft_patch(vanilla, "1.5.2", "2.9.0", ordered_json::object());
    ASSERT_TRUE(text.has_value()) << text.error();
    const ordered_json patch = parse(*text);
    EXPECT_EQ(keys(patch), with(k_fixed_keys, {"+traits"}));
    EXPECT_EQ(patch["minecraftArguments"], vanilla["minecraftArguments"]);
    EXPECT_EQ(patch["+traits"], ordered_json::array({"texturepacks"}));
    EXPECT_EQ(patch["assetIndex"], vanilla["assetIndex"]);
    EXPECT_EQ(patch["releaseTime"], vanilla["releaseTime"]);
    EXPECT_EQ(patch["type"], vanilla["type"]);
    // The whole client download object is copied as the artifact, so its sha1, size and url all
    // match the source.
    EXPECT_EQ(patch["mainJar"]["downloads"]["artifact"], vanilla["downloads"]["client"]);
    // The main jar name is the fixed coordinate with the game version argument inserted before
    // ":client".
    EXPECT_EQ(patch["mainJar"]["name"], "com.mojang:minecraft:1.5.2:client");
    EXPECT_EQ(patch["requires"], parse(R"([{"suggests":"2.9.0","uid":"org.lwjgl"}])"));
    EXPECT_EQ(patch["version"], "1.5.2");
    EXPECT_FALSE(patch.contains("id"));
    // Only the asm library goes.
    ASSERT_EQ(patch["libraries"].size() + 1, vanilla["libraries"].size());
    // No remaining entry may name org.ow2.asm. Together with the size check above, this shows
    // exactly one entry was removed.
    for (const auto& library : patch["libraries"]) {
        EXPECT_EQ(library["name"].get<std::string>().find("org.ow2.asm"), std::string::npos);
    }
}

// For a document with an arguments.game array, the expected text is rebuilt by joining its string
// entries with single spaces and skipping the conditional objects. The loader's jvm array is
// copied verbatim into "+jvmArgs", padded string included.
TEST(MinecraftPatch, NewStyleRealDocumentJoinsTheGameArguments) {
    const ordered_json vanilla = real_launch_json("mojang-version-1.20.1.json");
    const ordered_json loader = parse(
        R"({"id":"x","arguments":{"game":[],"jvm":["-DFabricMcEmu= net.minecraft.client.main.Main "]}})");
    auto text = minecraft_patch(vanilla, "1.20.1", "3.3.1", loader);
    ASSERT_TRUE(text.has_value()) << text.error();
    const ordered_json patch = parse(*text);
    EXPECT_EQ(keys(patch), with(k_fixed_keys, {"+traits", "+jvmArgs"}));
    std::string expected;
    for (const auto& argument : vanilla["arguments"]["game"]) {
        if (argument.is_string()) {
            expected += (expected.empty() ? "" : " ") + argument.get<std::string>();
        }
    }
    EXPECT_EQ(patch["minecraftArguments"], expected);
    EXPECT_EQ(patch["+traits"], ordered_json::array({"FirstThreadOnMacOS"}));
    EXPECT_EQ(patch["+jvmArgs"], loader["arguments"]["jvm"]);
    EXPECT_EQ(patch["libraries"], vanilla["libraries"]);
    // The version "3.3.1" starts with "3", so the uid is org.lwjgl3.
    EXPECT_EQ(patch["requires"], parse(R"([{"suggests":"3.3.1","uid":"org.lwjgl3"}])"));
}

// One row of the table-driven argument test; name is printed with each failed expectation.
struct ArgumentCase {
    std::string name;
    std::string vanilla_extra; // members added to the minimal document
    std::string expected_arguments;
    std::vector<std::string> expected_traits; // empty: no +traits key
};

TEST(MinecraftPatch, ArgumentTextAndTraits) {
    // The cases show these rules. A non-empty arguments.game array replaces minecraftArguments and
    // adds the FirstThreadOnMacOS trait, even when all its entries are objects. An empty or
    // non-array game value falls back to the legacy text, which is copied without trimming. Only
    // the joined game text is trimmed at its two ends: " c" keeps its space, so "a  b" and " c"
    // give "a  b  c". A string main class with launchwrapper adds texturepacks before
    // FirstThreadOnMacOS.
    const std::vector<ArgumentCase> cases{
        {"legacy arguments only", R"("minecraftArguments":"--u ${auth} ")", "--u ${auth} ", {}},
        {"game arguments skip conditional objects",
         R"("arguments":{"game":["--a","x",{"rules":[],"value":"--c"},"--b","y"]})",
         "--a x --b y",
         {"FirstThreadOnMacOS"}},
        {"game arguments win over legacy ones",
         R"("minecraftArguments":"--old","arguments":{"game":["--new"]})",
         "--new",
         {"FirstThreadOnMacOS"}},
        {"an empty game array changes nothing",
         R"("minecraftArguments":"--old","arguments":{"game":[]})",
         "--old",
         {}},
        {"game arguments that are all objects give the empty text",
         R"("minecraftArguments":"--old","arguments":{"game":[{"value":"x"}]})",
         "",
         {"FirstThreadOnMacOS"}},
        {"unicode white space is trimmed at both ends",
         "\"arguments\":{\"game\":[\"\xe3\x80\x80\\t--a\",\"b\xc2\xa0\"]}",
         "--a b",
         {"FirstThreadOnMacOS"}},
        {"white space inside stays",
         R"("arguments":{"game":["a  b"," c"]})",
         "a  b  c",
         {"FirstThreadOnMacOS"}},
        {"a game value that is not an array changes nothing",
         R"("minecraftArguments":"--old","arguments":{"game":"--x"})",
         "--old",
         {}},
        {"legacy arguments that are not text give the empty text",
         R"("minecraftArguments":5)",
         "",
         {}},
        {"neither", "", "", {}},
        {"launchwrapper and game arguments",
         R"("mainClass":"net.minecraft.launchwrapper.Launch","arguments":{"game":["--a"]})",
         "--a",
         {"texturepacks", "FirstThreadOnMacOS"}},
        {"a main class that is not text adds no trait",
         R"("mainClass":{"launchwrapper":1})",
         "",
         {}},
    };
    for (const auto& c : cases) {
        ordered_json vanilla = parse(k_minimal);
        if (!c.vanilla_extra.empty()) {
            // The member text is wrapped in braces so it parses as one object, and each of its
            // members then overwrites or adds to the minimal document.
            const ordered_json extra = parse("{" + c.vanilla_extra + "}");
            for (const auto& [key, value] : extra.items()) {
                vanilla[key] = value;
            }
        }
        const ordered_json patch = patch_of(vanilla);
        EXPECT_EQ(patch["minecraftArguments"], c.expected_arguments) << c.name;
        // An empty trait list means the "+traits" key must be absent, so the keys must equal the
        // fixed list exactly.
        if (c.expected_traits.empty()) {
            EXPECT_EQ(keys(patch), k_fixed_keys) << c.name;
        } else {
            EXPECT_EQ(patch["+traits"], ordered_json(c.expected_traits)) << c.name;
            EXPECT_EQ(keys(patch), with(k_fixed_keys, {"+traits"})) << c.name;
        }
    }
}

// Missing optional members are still written, as nulls, in their usual place, and missing
// arguments give an empty string rather than null.
TEST(MinecraftPatch, MissingOptionalPartsBecomeNull) {
    const ordered_json patch = patch_of(parse(k_minimal));
    EXPECT_EQ(keys(patch).front(), "assetIndex");
    for (const char* key : {"assetIndex", "mainClass", "releaseTime", "type"}) {
        EXPECT_TRUE(patch[key].is_null()) << key;
    }
    EXPECT_EQ(patch["minecraftArguments"], "");
}

// Optional members are copied whatever their JSON type. A non-string main class is still copied,
// and test 176 shows it adds no trait.
TEST(MinecraftPatch, CopiesOptionalPartsWhateverTheirType) {
    ordered_json vanilla = parse(k_minimal);
    vanilla["assetIndex"] = "legacy";
    vanilla["type"] = 7;
    vanilla["releaseTime"] = ordered_json::array({1});
    vanilla["mainClass"] = false;
    const ordered_json patch = patch_of(vanilla);
    EXPECT_EQ(patch["assetIndex"], "legacy");
    EXPECT_EQ(patch["type"], 7);
    EXPECT_EQ(patch["releaseTime"], ordered_json::array({1}));
    EXPECT_EQ(patch["mainClass"], false);
}

// An entry is removed only when its name is a string containing "org.ow2.asm" with exactly that
// case, even inside the artifact part. "org.ow2:asm", upper case, non-string names, nameless
// entries and non-object entries all stay, in their order.
TEST(MinecraftPatch, RemovesEveryAsmLibraryByName) {
    ordered_json vanilla = parse(k_minimal);
    vanilla["libraries"] = parse(R"([{"name":"org.ow2.asm:asm:9.6"},{"name":"x:org.ow2.asm-tree:1"},
        {"name":"org.ow2:asm:1"},{"name":"ORG.OW2.ASM:asm:1"},{"url":"no name"},{"name":5},"text",
        {"name":"a:b:c","downloads":{}}])");
    const ordered_json patch = patch_of(vanilla);
    EXPECT_EQ(patch["libraries"], parse(R"([{"name":"org.ow2:asm:1"},{"name":"ORG.OW2.ASM:asm:1"},
        {"url":"no name"},{"name":5},"text",{"name":"a:b:c","downloads":{}}])"));
}

// "+jvmArgs" is written only when the loader is an object whose arguments member is an object
// holding an array jvm. That array is copied as it is, even when empty and with non-string
// entries, and it becomes the last key.
TEST(MinecraftPatch, JvmArgumentsComeOnlyFromAnArray) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
        {R"({"arguments":{"game":[]}})", std::nullopt},
        {R"({"arguments":{"jvm":[]}})", "[]"},
        {R"({"arguments":{"jvm":["-Da=b",{"x":1}]}})", R"(["-Da=b",{"x":1}])"},
        {R"({"arguments":{"jvm":"-Da=b"}})", std::nullopt},
        {R"({"arguments":[]})", std::nullopt},
        {"[]", std::nullopt},
    };
    for (const auto& [loader, expected] : cases) {
        const ordered_json patch = patch_of(parse(k_minimal), "3.3.3", parse(loader));
        if (expected) {
            EXPECT_EQ(keys(patch).back(), "+jvmArgs") << loader;
            EXPECT_EQ(patch["+jvmArgs"].dump(), *expected) << loader;
        } else {
            EXPECT_FALSE(patch.contains("+jvmArgs")) << loader;
        }
    }
}

// Only the first character counts: "30" gives org.lwjgl3 although its number is not 3. The version
// given is copied as "suggests".
TEST(MinecraftPatch, LwjglUidFollowsTheFirstCharacter) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"3.3.3", "org.lwjgl3"}, {"2.9.4", "org.lwjgl"}, {"30", "org.lwjgl3"}};
    for (const auto& [version, uid] : cases) {
        const ordered_json patch = patch_of(parse(k_minimal), version);
        EXPECT_EQ(
            patch["requires"],
            ordered_json::array({ordered_json::object({{"suggests", version}, {"uid", uid}})}))
            << version;
    }
}

// A non-object document, a missing downloads member or a client download that is not an object all
// give the client-download message. That check runs first, so "[]" reports it rather than the
// library list. An empty client object passes, and then a missing or non-array libraries member
// fails.
TEST(MinecraftPatch, BrokenDocumentsFailWithAMessage) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {R"({"libraries":[]})", "The launch JSON of Minecraft 1.20.1 has no client download"},
        {R"({"downloads":{"client":"x"},"libraries":[]})",
         "The launch JSON of Minecraft 1.20.1 has no client download"},
        {R"({"downloads":[],"libraries":[]})",
         "The launch JSON of Minecraft 1.20.1 has no client download"},
        {R"({"downloads":{"client":{}}})",
         "The launch JSON of Minecraft 1.20.1 has no library list"},
        {R"({"downloads":{"client":{}},"libraries":{}})",
         "The launch JSON of Minecraft 1.20.1 has no library list"},
        {"[]", "The launch JSON of Minecraft 1.20.1 has no client download"},
    };
    for (const auto& [vanilla, message] : cases) {
        auto text = minecraft_patch(parse(vanilla), "1.20.1", "3.3.3", ordered_json::object());
        ASSERT_FALSE(text.has_value()) << vanilla;
        EXPECT_EQ(text.error(), message) << vanilla;
    }
    // A document that is otherwise valid still fails when the LWJGL version is empty.
    auto text = minecraft_patch(parse(k_minimal), "1.20.1", "", ordered_json::object());
    ASSERT_FALSE(text.has_value());
    EXPECT_EQ(text.error(), "The LWJGL library of Minecraft 1.20.1 names no version");
}

// Both loaders write keys in the order cachedName, cachedVersion, uid, version. The intermediary
// requirement is appended as cachedRequires only when the flag is set.
TEST(LoaderComponent, KeysInOrderForBothLoaders) {
    const std::vector<std::tuple<net::LoaderType, bool, std::string>> cases{
        {net::LoaderType::Fabric, false,
         R"({"cachedName":"Fabric Loader","cachedVersion":"0.16.5","uid":"net.fabricmc.fabric-loader","version":"0.16.5"})"},
        {net::LoaderType::Fabric, true,
         R"({"cachedName":"Fabric Loader","cachedVersion":"0.16.5","uid":"net.fabricmc.fabric-loader","version":"0.16.5","cachedRequires":[{"uid":"net.fabricmc.intermediary"}]})"},
        {net::LoaderType::Quilt, false,
         R"({"cachedName":"Quilt Loader","cachedVersion":"0.16.5","uid":"org.quiltmc.quilt-loader","version":"0.16.5"})"},
        {net::LoaderType::Quilt, true,
         R"({"cachedName":"Quilt Loader","cachedVersion":"0.16.5","uid":"org.quiltmc.quilt-loader","version":"0.16.5","cachedRequires":[{"uid":"net.fabricmc.intermediary"}]})"},
    };
    for (const auto& [type, requires_intermediary, expected] : cases) {
        EXPECT_EQ(loader_component(type, "0.16.5", requires_intermediary).dump(), expected);
    }
}

} // namespace
} // namespace velmora::actions::prism_pack
