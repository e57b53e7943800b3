/*
 * Tests the text builders behind the pack files. Some substitute JSON-escaped values into embedded
 * CRLF templates; mmc_pack then parses the result, so a bad value comes back as the JSON reader's
 * message. Others build compact JSON lines or ordered_json objects, and the patch builders that
 * dump JSON return the writer's error on text that is not UTF-8. The tests compare exact text or
 * dumps, so key order, spacing and line ends are pinned. The library helpers work as a pair:
 * split_library_name gives the parts that library_patch and library_component take.
 */
#include "actions/prism_pack/templates.hpp"

#include "support/crlf_lines.hpp"
#include "json/parse_value.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora::actions::prism_pack {
namespace {

using nlohmann::ordered_json;

using testing::crlf_lines;

// Prefixes text with the given number of spaces to build the template's nested lines.
std::string indent(int spaces, const std::string& text) {
    return std::string(static_cast<std::size_t>(spaces), ' ') + text;
}

struct FillCase {
    std::string text;
    std::vector<Placeholder> placeholders;
    std::string expected;
};

// Placeholders are applied one after another over the whole text. A later name therefore also sees
// text that an earlier value inserted, while an earlier name never sees text inserted after it.
// Unknown names and an unclosed "${a" stay as they are.
TEST(FillTemplate, SubstitutesInOrderAndSearchesInsertedText) {
    const std::vector<FillCase> cases{
        {"a=${a}, b=${b}", {{"a", "1"}, {"b", "2"}}, "a=1, b=2"},
        {"${a}${a}", {{"a", "x"}}, "xx"},
        // A value filled earlier is searched again by the later names...
        {"${a}", {{"a", "${b}"}, {"b", "z"}}, "z"},
        // ...but not by the earlier ones.
        {"${b}", {{"a", "z"}, {"b", "${a}"}}, "${a}"},
        {"${unknown} ${a}", {{"a", "1"}}, "${unknown} 1"},
        {"nothing to fill", {{"a", "1"}}, "nothing to fill"},
        {"${a", {{"a", "1"}}, "${a"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fill_template(c.text, c.placeholders), c.expected) << c.text;
    }
}

TEST(JsonStringContent, EscapesOnlyWhatJsonRequires) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"1.8.9", "1.8.9"},
        {"a\"b", "a\\\"b"},
        {"a\\b", "a\\\\b"},
        {"\n\t\r\b\f", "\\n\\t\\r\\b\\f"},
        {std::string("\x01\x1f", 2), "\\u0001\\u001f"},
        {"caf\xc3\xa9 /", "caf\xc3\xa9 /"},
        {"", ""},
    };
    for (const auto& [value, expected] : cases) {
        EXPECT_EQ(json_string_content(value), expected) << value;
    }
}

// Returns the whole UTF-8 sequence of the first character: two bytes for a two-byte lead and three
// for a three-byte one. Empty input gives empty output.
TEST(FirstCharacter, TakesOneUnicodeCharacter) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"3.3.3", "3"},
        {"2.9.4", "2"},
        {"\xc3\xa9x", "\xc3\xa9"},
        {"\xe2\x82\xac"
         "1",
         "\xe2\x82\xac"},
        {"", ""},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(first_character(text), expected) << text;
    }
}

// Only a leading "3" gives org.lwjgl3: "30" counts as 3, while "4.0" falls back to org.lwjgl.
TEST(LwjglComponentId, DependsOnTheFirstCharacterOnly) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"3.3.3", "org.lwjgl3"}, {"30", "org.lwjgl3"},
        {"2.9.4", "org.lwjgl"},  {"2.9.4-nightly-20150209", "org.lwjgl"},
        {"4.0", "org.lwjgl"},
    };
    for (const auto& [version, expected] : cases) {
        EXPECT_EQ(lwjgl_component_id(version), expected) << version;
    }
}

TEST(InstanceName, NamesGenerationLoaderAndGameVersion) {
    EXPECT_EQ(instance_name(2, net::LoaderType::Fabric, "1.8.9"), "Velmora Gen2 Fabric 1.8.9");
    EXPECT_EQ(instance_name(1, net::LoaderType::Quilt, "1.20.1"), "Velmora Gen1 Quilt 1.20.1");
    // The generation is printed in full up to the largest 32-bit unsigned value.
    EXPECT_EQ(instance_name(4294967295U, net::LoaderType::Quilt, "x"),
              "Velmora Gen4294967295 Quilt x");
}

TEST(InstanceCfg, IsEightCrLfLinesWithoutFinalLineEnd) {
    // Passing false to crlf_lines leaves the last line without CRLF, matching the template's
    // missing final line end.
    const std::string expected = crlf_lines(
        {
            "InstanceType=OneSix",
            "MCLaunchMethod=LauncherPart",
            "iconKey=velmora",
            "name=Velmora Gen2 Fabric 1.8.9",
            "OverrideModDownloadLoaders=true",
            R"(ModDownloadLoaders=[\"velmora\", \"legacy-fabric\", \"babric\"])",
            "OverrideEnv=true",
            R"(Env={\"__GL_THREADED_OPTIMIZATIONS\":\"0\"})",
        },
        false);
    const std::string cfg = instance_cfg("Velmora Gen2 Fabric 1.8.9");
    EXPECT_EQ(cfg, expected);
    // The template itself is 248 bytes; the name replaces the 15 bytes of its placeholder.
    EXPECT_EQ(cfg.size(), 248U - 15U + 25U);
    EXPECT_FALSE(cfg.ends_with("\n"));
}

// The config is not JSON, so the name goes in raw: its quote and backslash appear unescaped.
TEST(InstanceCfg, TakesTheNameUnescaped) {
    const std::string cfg = instance_cfg("Velmora Gen1 Quilt a\"b\\c");
    EXPECT_NE(cfg.find("\r\nname=Velmora Gen1 Quilt a\"b\\c\r\n"), std::string::npos);
}

// Builds the compact dump mmc_pack should give. The LWJGL component comes first, named with the
// major character. The Minecraft component follows, with a cachedRequires entry suggesting the
// same LWJGL version under its uid.
std::string expected_pack(const std::string& major, const std::string& lwjgl,
                          const std::string& uid, const std::string& mc) {
    return R"({"components":[{"cachedName":"LWJGL )" + major + R"(","cachedVersion":")" + lwjgl +
           R"(","cachedVolatile":true,"dependencyOnly":true,"uid":")" + uid + R"(","version":")" +
           lwjgl + R"("},{"cachedName":"Minecraft","cachedRequires":[{"suggests":")" + lwjgl +
           R"(","uid":")" + uid + R"("}],"cachedVersion":")" + mc +
           R"(","important":true,"uid":"net.minecraft","version":")" + mc +
           R"("}],"formatVersion":1})";
}

TEST(MmcPack, FillsTheLwjglAndMinecraftComponents) {
    struct Case {
        std::string mc;
        std::string lwjgl;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"1.8.9", "2.9.4", expected_pack("2", "2.9.4", "org.lwjgl", "1.8.9")},
        {"1.20.1", "3.3.3", expected_pack("3", "3.3.3", "org.lwjgl3", "1.20.1")},
        // Values are JSON-escaped, so quotes and backslashes stay text.
        {"1.8\"9\\", "3.3", expected_pack("3", "3.3", "org.lwjgl3", R"(1.8\"9\\)")},
    };
    for (const auto& c : cases) {
        auto pack = mmc_pack(c.mc, c.lwjgl);
        ASSERT_TRUE(pack.has_value()) << pack.error();
        EXPECT_EQ(pack->dump(), c.expected);
        // After parsing, the escaped game version reads back as the raw input, showing the value
        // was escaped when it was filled into the template.
        EXPECT_EQ((*pack)["components"][1]["version"].get<std::string>(), c.mc);
    }
}

// The byte 0xff makes the filled template invalid UTF-8. The JSON reader rejects it, and its
// message, which gives the line in the filled template, is returned unchanged.
TEST(MmcPack, TextThatIsNotUtf8FailsWithTheReadersMessage) {
    auto pack = mmc_pack("1.8\xff", "2.9.4");
    ASSERT_FALSE(pack.has_value());
    EXPECT_NE(pack.error().find("line 19"), std::string::npos) << pack.error();
}

// The prefix is the maven text with ":" + version cut from its end. If the text does not end that
// way, it fails: a wrong version, a missing colon, or a maven equal to the bare version. ":1.0"
// gives an empty prefix.
TEST(IntermediaryMavenPrefix, CutsTheVersionOffTheCoordinate) {
    struct Case {
        std::string maven;
        std::string version;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases{
        {"net.velmoramc:dorvent-intermediary:1.8.9", "1.8.9", "net.velmoramc:dorvent-intermediary"},
        {"a:b:1.8.9-client", "1.8.9-client", "a:b"},
        {":1.0", "1.0", ""},
        {"net.velmoramc:dorvent-intermediary:1.8.9", "1.8.8", std::nullopt},
        {"net.velmoramc:dorvent-intermediary1.8.9", "1.8.9", std::nullopt},
        {"1.8.9", "1.8.9", std::nullopt},
    };
    for (const auto& c : cases) {
        net::IntermediaryVersion intermediary{c.version, true, c.maven, net::Environment::Any};
        auto prefix = intermediary_maven_prefix(intermediary);
        if (c.expected) {
            ASSERT_TRUE(prefix.has_value()) << c.maven;
            EXPECT_EQ(*prefix, *c.expected);
        } else {
            ASSERT_FALSE(prefix.has_value()) << c.maven;
            EXPECT_EQ(prefix.error(), "Failed to retrieve intermediary maven coordinates");
        }
    }
}

TEST(IntermediaryPatch, IsTheTemplateByteForByte) {
    // Passing true to crlf_lines keeps the final CRLF. The repository gets "/releases" appended.
    // The second argument fills "equals". The third argument fills both the version and the suffix
    // after the prefix in the library name.
    const std::string expected = crlf_lines(
        {
            "{",
            indent(4, R"("formatVersion": 1,)"),
            indent(4, R"("libraries": [)"),
            indent(8, "{"),
            indent(12, R"("name": "net.velmoramc:dorvent-intermediary:1.8.9",)"),
            indent(12, R"("url": "https://maven.example.net/releases")"),
            indent(8, "}"),
            indent(4, "],"),
            indent(4, R"("name": "Intermediary Mappings",)"),
            indent(4, R"("requires": [)"),
            indent(8, "{"),
            indent(12, R"("equals": "1.8.9",)"),
            indent(12, R"("uid": "net.minecraft")"),
            indent(8, "}"),
            indent(4, "],"),
            indent(4, R"("type": "release",)"),
            indent(4, R"("uid": "net.fabricmc.intermediary",)"),
            indent(4, R"("version": "1.8.9")"),
            "}",
        },
        true);
    EXPECT_EQ(intermediary_patch("https://maven.example.net", "1.8.9", "1.8.9",
                                 "net.velmoramc:dorvent-intermediary"),
              expected);
}

TEST(IntermediaryPatch, EscapesValuesAndStaysValidJson) {
    // Quotes and backslashes in every filled value are escaped, so the text still parses and each
    // value reads back unchanged.
    const std::string text = intermediary_patch("https://m", "1.8\"9", "1.8\"9-client", "g\\a:b");
    EXPECT_NE(text.find(R"("name": "g\\a:b:1.8\"9-client",)"), std::string::npos) << text;
    auto value = json::parse_value(text);
    ASSERT_TRUE(value.has_value()) << json::describe_read_error(value.error());
    EXPECT_EQ((*value)["requires"][0]["equals"], "1.8\"9");
    EXPECT_EQ((*value)["version"], "1.8\"9-client");
}

// The first part is everything before the last colon with each colon turned into a dot. The second
// part lies between the first and last colon and may itself hold colons. The third part follows
// the last colon and may be empty.
TEST(SplitLibraryName, SplitsAtTheFirstAndLastColon) {
    const std::vector<std::pair<std::string, LibraryParts>> cases{
        {"net.velmoramc:a:b:1.0", {"net.velmoramc.a.b", "a:b", "1.0"}},
        {"org.ow2.asm:asm:9.6", {"org.ow2.asm.asm", "asm", "9.6"}},
        {"a:b:", {"a.b", "b", ""}},
        {"::", {".", "", ""}},
    };
    for (const auto& [name, expected] : cases) {
        auto parts = split_library_name(name);
        ASSERT_TRUE(parts.has_value()) << name;
        EXPECT_EQ(*parts, expected) << name;
    }
}

// At least two colons are required; with fewer, the error quotes the name as given.
TEST(SplitLibraryName, RefusesNamesWithFewerThanTwoColons) {
    for (const std::string name : {"a:b", "ab", ""}) {
        auto parts = split_library_name(name);
        ASSERT_FALSE(parts.has_value()) << name;
        EXPECT_EQ(parts.error(), "Generation library name \"" + name +
                                     "\" is not a maven coordinate (group:artifact:version)");
    }
}

// The five slots are the coordinate, the repository URL, and the three parts from
// split_library_name. The whole patch stays on one line.
TEST(LibraryPatch, FillsTheFiveSlotsOnOneLine) {
    const net::MavenLibrary library{"org.ow2.asm:asm:9.6", "https://maven.example/"};
    const auto parts = split_library_name(library.name).value();
    EXPECT_EQ(library_patch(library, parts),
              R"({"formatVersion": 1, "libraries": [{"name": "org.ow2.asm:asm:9.6",)"
              R"("url": "https://maven.example/"}], "name": "asm", "type": "release", )"
              R"("uid": "org.ow2.asm.asm", "version": "9.6"})");
}

// Every slot is JSON-escaped, so parsing recovers the coordinate, URL and split parts exactly.
TEST(LibraryPatch, EscapesValuesSoTheLineStaysJson) {
    const net::MavenLibrary library{"g:a\"x:1\\0", "https://m/\"q\""};
    const auto parts = split_library_name(library.name).value();
    const std::string text = library_patch(library, parts);
    auto value = json::parse_value(text);
    ASSERT_TRUE(value.has_value()) << text;
    EXPECT_EQ((*value)["libraries"][0]["name"], library.name);
    EXPECT_EQ((*value)["libraries"][0]["url"], library.url);
    EXPECT_EQ((*value)["name"], "a\"x");
    EXPECT_EQ((*value)["uid"], "g.a\"x");
    EXPECT_EQ((*value)["version"], "1\\0");
}

// Each case pairs the version with the expected uid and compact text. The name is "LWJGL "
// followed by the version's first character, even a multi-byte one, and that character also
// chooses the uid.
TEST(LwjglPatch, IsCompactWithItsComponentId) {
    const std::vector<std::pair<std::string, LwjglPatch>> cases{
        {"2.9.4",
         {"org.lwjgl",
          R"({"formatVersion":1,"name":"LWJGL 2","type":"release","uid":"org.lwjgl","version":"2.9.4"})"}},
        {"3.3.3",
         {"org.lwjgl3",
          R"({"formatVersion":1,"name":"LWJGL 3","type":"release","uid":"org.lwjgl3","version":"3.3.3"})"}},
        {"\xc3\xa9.1",
         {"org.lwjgl", "{\"formatVersion\":1,\"name\":\"LWJGL \xc3\xa9\",\"type\":\"release\","
                       "\"uid\":\"org.lwjgl\",\"version\":\"\xc3\xa9.1\"}"}},
    };
    for (const auto& [version, expected] : cases) {
        auto patch = lwjgl_patch(version);
        ASSERT_TRUE(patch.has_value()) << patch.error();
        EXPECT_EQ(*patch, expected);
    }
}

// The agent coordinate is built from the version, and "/releases/" with a trailing slash is
// appended to the repository. "+agents" comes after "version".
TEST(ZarnPatch, NamesTheAgentInTheReleasesRepository) {
    auto patch = zarn_patch("1.2.3", "https://maven.example.net");
    ASSERT_TRUE(patch.has_value()) << patch.error();
    EXPECT_EQ(*patch,
              R"({"formatVersion":1,"name":"Zarn","type":"release","uid":"net.velmoramc.zarn",)"
              R"("version":"1.2.3","+agents":[{"name":"net.velmoramc:zarn:1.2.3",)"
              R"("url":"https://maven.example.net/releases/"}]})");
}

// Unlike mmc_pack, this failure comes from writing JSON, not reading it, so the message is the
// writer's.
TEST(ZarnPatch, TextThatIsNotUtf8FailsWithTheWritersMessage) {
    auto patch = zarn_patch("1.\xff", "https://m");
    ASSERT_FALSE(patch.has_value());
    EXPECT_NE(patch.error().find("invalid UTF-8 byte"), std::string::npos) << patch.error();
}

// Each component's keys must dump in exactly this order, with cachedRequires and dependencyOnly
// only on the intermediary.
TEST(Components, HaveTheirKeysInOrder) {
    const std::vector<std::pair<ordered_json, std::string>> cases{
        {intermediary_component("1.8.9", "1.8.9-client"),
         R"({"cachedName":"Intermediary Mappings","cachedRequires":[{"equals":"1.8.9",)"
         R"("uid":"net.minecraft"}],"cachedVersion":"1.8.9-client","dependencyOnly":true,)"
         R"("uid":"net.fabricmc.intermediary","version":"1.8.9"})"},
        {library_component({"org.ow2.asm.asm", "asm", "9.6"}),
         R"({"cachedName":"asm","cachedVersion":"9.6","uid":"org.ow2.asm.asm"})"},
        {zarn_component("1.2.3"),
         R"({"cachedName":"Zarn","cachedVersion":"1.2.3","uid":"net.velmoramc.zarn"})"},
    };
    for (const auto& [component, expected] : cases) {
        EXPECT_EQ(component.dump(), expected);
    }
}

// The pretty form keeps insertion order (b before a), writes empty containers inline, and ends
// without a line end.
TEST(DumpJson, PrettyFormHasTwoSpacesAndNoFinalLineEnd) {
    ordered_json value = ordered_json::object();
    value["b"] = ordered_json::array();
    value["a"] = ordered_json::object();
    value["c"] = ordered_json::array({1, "x"});
    auto text = dump_json(value, 2);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, "{\n  \"b\": [],\n  \"a\": {},\n  \"c\": [\n    1,\n    \"x\"\n  ]\n}");
}

} // namespace
} // namespace velmora::actions::prism_pack
