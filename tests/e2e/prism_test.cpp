// The `prism` subcommand of the real binary against the fixture world: instances as archives and
// directories, every file checked, archives read back with Python's zipfile.

#include "e2e/installer_run.hpp"
#include "support/crlf_lines.hpp"
#include "support/fixture_server.hpp"
#include "support/json_keys.hpp"
#include "support/run_process.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velmora {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using testing::FixtureResponse;
using testing::FixtureServer;
using testing::k_error_prefix;
using testing::keys_of;
using testing::ProcessResult;
using testing::read_file;
using testing::replace_all;
using testing::TempDir;
using testing::write_file;

// The Zarn version the world serves; the Zarn patch check below spells "0.3.1" out literally, so
// both have to change together.
constexpr const char* k_zarn_version = "0.3.1";

// A generation library as the world serves it, with the parts its patch is made of.
struct WorldLibrary {
    std::string name;
    std::string component_id;
    std::string artifact;
    std::string version;
};

// What the world holds for one game version.
struct GameFacts {
    std::string id;
    // A path relative to the world, fed to world_document and also used to know which launch JSON
    // a case is checked against.
    std::string launch_json_path;            // below the world's folders
    std::string lwjgl;                       // the first LWJGL library's version
    // When false, the instance gets a separate LWJGL patch file; see expected_entries and
    // check_instance_files.
    bool lwjgl_on_game_repository = false;   // its artifact URL names the game repository
    // nullopt means the game has no intermediary patch or component, and the loader is requested
    // under the game id instead; b1.7.3 shows that the version can differ from the id.
    std::optional<std::string> intermediary; // the client intermediary's version
};

// A linear search over the four known ids; any other id throws, which fails the test that asked.
const GameFacts& game_facts(const std::string& id) {
    static const std::vector<GameFacts> facts{
        {"1.12.2", "mc-versions/launch/1.12.2.json", "2.9.4-nightly-20150209", false, "1.12.2"},
        {"1.20.1", "mc-versions/launch/1.20.1.json", "3.3.1", true, "1.20.1"},
        {"23w13a", "mc-versions/launch/23w13a.json", "3.3.1", true, std::nullopt},
        {"b1.7.3", "mc-versions/launch/b1.7.3.json", "2.9.0", false, "b1.7.3-client"},
    };
    for (const auto& fact : facts) {
        if (fact.id == id) {
            return fact;
        }
    }
    throw std::logic_error("no facts for " + id);
}

// One instance to generate.
struct InstanceCase {
    // Used as the parameterised test's name suffix and printed by operator<< in failure messages.
    std::string label;
    std::string game;
    // nullopt leaves out --gen; instance_name then still says Gen1.
    std::optional<std::uint32_t> gen;
    std::string loader; // "fabric" or "quilt"
    bool zip = true;
    bool zarn = true;
};

// gtest prints parameters through this, so a failure names the case by its label alone.
std::ostream& operator<<(std::ostream& out, const InstanceCase& c) {
    return out << c.label;
}

std::string loader_name(const std::string& loader) {
    return loader == "fabric" ? "Fabric" : "Quilt";
}

// The loader version "latest" picks in the world.
std::string latest_loader(const std::string& loader) {
    return loader == "fabric" ? "0.17.0-beta.1" : "0.29.0-beta.3";
}

// For example, gen 2, fabric and 1.20.1 give "Velmora Gen2 Fabric 1.20.1"; with no gen the name
// says Gen1.
std::string instance_name(const InstanceCase& c) {
    return "Velmora Gen" + std::to_string(c.gen.value_or(1)) + " " + loader_name(c.loader) + " " +
           c.game;
}

using testing::crlf_lines;

// A document of the world as the server sends it.
std::string world_document(const std::string& path, const std::string& base_url) {
    // libraries_of passes "-" as the base URL because it reads only the library names.
    return testing::with_base_url(testing::world_file(path), base_url);
}

// One entry of an archive as Python's zipfile sees it.
struct ListedEntry {
    std::string name;
    // Year, month, day, hour, minute and second, in zipfile's date_time order.
    std::array<int, 6> date_time{};
    // zipfile's compress_type; -1 only until the listing fills it in.
    int method = -1;
    std::uint32_t unix_mode = 0;
    std::uint32_t dos_attributes = 0;

    // The defaulted equality compares every field, so comparing vectors checks names, order,
    // times, methods and modes at once.
    friend bool operator==(const ListedEntry&, const ListedEntry&) = default;
};

// Modes and attributes are printed in octal, and the stream is set back to decimal afterwards.
std::ostream& operator<<(std::ostream& out, const ListedEntry& e) {
    return out << "{" << e.name << " " << e.date_time[0] << "-" << e.date_time[1] << "-"
               << e.date_time[2] << " " << e.date_time[3] << ":" << e.date_time[4] << ":"
               << e.date_time[5] << " method " << e.method << " mode " << std::oct << e.unix_mode
               << " dos " << e.dos_attributes << std::dec << "}";
}

struct Extracted {
    std::vector<ListedEntry> entries;
    bool crc_ok = false;
};

// Lists the archive, checks every CRC and extracts it into `into`, all with python3's zipfile.
Extracted extract_archive(const fs::path& archive, const fs::path& into) {
    // testzip returns the name of the first entry with a bad CRC, or None, and the script prints
    // it alongside the listing as one JSON object.
    static constexpr const char* k_script = R"(
import json, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    bad = z.testzip()
    entries = [{"name": i.filename, "date_time": list(i.date_time), "method": i.compress_type,
                "external": i.external_attr} for i in z.infolist()]
    z.extractall(sys.argv[2])
print(json.dumps({"bad": bad, "entries": entries}))
)";
    const auto result =
        testing::run_process({"python3", {"-c", k_script, archive.string(), into.string()}});
    Extracted extracted;
    // On failure a test failure is recorded and an empty result with crc_ok false is returned, so
    // the caller's comparisons fail instead of crashing.
    if (result.exit_code != 0) {
        ADD_FAILURE() << "zipfile could not read " << archive << ": " << testing::describe(result);
        return extracted;
    }
    const auto listing = nlohmann::json::parse(result.out);
    // crc_ok holds only when testzip gave None, which reaches JSON as null.
    extracted.crc_ok = listing["bad"].is_null();
    for (const auto& entry : listing["entries"]) {
        ListedEntry listed;
        listed.name = entry["name"];
        for (std::size_t i = 0; i < 6; ++i) {
            listed.date_time[i] = entry["date_time"][i];
        }
        listed.method = entry["method"];
        const auto external = entry["external"].get<std::uint32_t>();
        // The Unix mode sits in the top 16 bits of external_attr and the DOS attributes in the low
        // byte: a directory entry with mode 040755 and attribute 0x10 arrives as (040755 << 16) |
        // 0x10.
        listed.unix_mode = external >> 16U;
        listed.dos_attributes = external & 0xFFU;
        extracted.entries.push_back(listed);
    }
    return extracted;
}

// Every file entry is expected with the same fixed timestamp, deflate (method 8), regular-file
// mode 0644 and no DOS attributes.
ListedEntry file_entry(const std::string& name) {
    return {name, {1980, 1, 1, 0, 0, 0}, 8, 0100644, 0};
}

// Directory entries are stored (method 0) with mode 0755 and the DOS directory attribute 0x10.
ListedEntry directory_entry(const std::string& name) {
    return {name, {1980, 1, 1, 0, 0, 0}, 0, 040755, 0x10};
}

class PrismTest : public ::testing::Test {
  protected:
    // DISPLAY and WAYLAND_DISPLAY are removed unless the caller supplies them, so by default the
    // clipboard is unavailable; the clipboard-failure test depends on this.
    ProcessResult installer(std::vector<std::string> args,
                            std::vector<std::pair<std::string, std::string>> extra_env = {}) const {
        testing::ProcessSpec spec =
            testing::installer_spec(m_server, std::move(args), {}, extra_env);
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
            const bool kept = std::any_of(extra_env.begin(), extra_env.end(),
                                          [&](const auto& pair) { return pair.first == name; });
            if (!kept) {
                spec.unset_env.emplace_back(name);
            }
        }
        return testing::run_process(spec);
    }

    // -z is always passed as an explicit true or false, and --gen and --exclude-zarn are added
    // only when the case asks for them.
    std::vector<std::string> args_for(const InstanceCase& c) const {
        std::vector<std::string> args{"prism",         "-m",     c.game,
                                      "--loader-type", c.loader, "-d",
                                      m_out.string(),  "-z",     c.zip ? "true" : "false"};
        if (c.gen) {
            args.insert(args.end(), {"--gen", std::to_string(*c.gen)});
        }
        if (!c.zarn) {
            args.emplace_back("--exclude-zarn");
        }
        return args;
    }

    // Counts the requests whose path contains `fragment` anywhere, each request at most once.
    std::size_t count_requests(const std::string& fragment) const {
        std::size_t count = 0;
        for (const auto& request : m_server.requests()) {
            count += request.path.find(fragment) != std::string::npos ? 1 : 0;
        }
        return count;
    }

    std::string base() const { return m_server.base_url(); }

    // Every file of the instance below `dir`, checked against what the case asks for.
    void check_instance_files(const InstanceCase& c, const fs::path& dir) const;
    void check_minecraft_patch(const InstanceCase& c, const std::string& text) const;
    ordered_json expected_pack(const InstanceCase& c) const;
    std::vector<std::string> expected_entries(const InstanceCase& c) const;

    FixtureServer m_server;
    TempDir m_tmp;
    // Instances are written here; one test points it somewhere else before it builds any
    // arguments.
    fs::path m_out = m_tmp / "instances";
};

// The generation libraries the world serves for the case, split at their first and last ":".
std::vector<WorldLibrary> libraries_of(const InstanceCase& c) {
    // Gen 2 and 1.12.2 read "v3/versions/gen2/libraries/1.12.2"; with no gen the path is
    // "v3/versions/libraries/1.12.2".
    const std::string gen_path = c.gen ? "gen" + std::to_string(*c.gen) + "/" : "";
    const auto document =
        ordered_json::parse(world_document("v3/versions/" + gen_path + "libraries/" + c.game, "-"));
    std::vector<WorldLibrary> libraries;
    for (const auto& library : document) {
        const std::string name = library["name"];
        const std::size_t first = name.find(':');
        const std::size_t last = name.rfind(':');
        // "net.velmoramc:dorvent-compat:2.0.0" gives component id "net.velmoramc.dorvent-compat",
        // artifact "dorvent-compat" and version "2.0.0".
        libraries.push_back({name, replace_all(name.substr(0, last), ":", "."),
                             name.substr(first + 1, last - first - 1), name.substr(last + 1)});
    }
    return libraries;
}

std::string lwjgl_uid(const std::string& lwjgl) {
    // Only the first character is looked at: "3.3.1" gives org.lwjgl3 and "2.9.0" gives org.lwjgl.
    return lwjgl.front() == '3' ? "org.lwjgl3" : "org.lwjgl";
}

std::vector<std::string> PrismTest::expected_entries(const InstanceCase& c) const {
    const GameFacts& facts = game_facts(c.game);
    std::vector<std::string> names{"instance.cfg", "velmora.png", "patches/",
                                   "patches/net.minecraft.json"};
    if (facts.intermediary) {
        names.emplace_back("patches/net.fabricmc.intermediary.json");
    }
    for (const auto& library : libraries_of(c)) {
        names.push_back("patches/" + library.component_id + ".json");
    }
    // Only 1.12.2 and b1.7.3 get a separate LWJGL patch, because their LWJGL artifact is not on
    // the game repository.
    if (!facts.lwjgl_on_game_repository) {
        names.push_back("patches/" + lwjgl_uid(facts.lwjgl) + ".json");
    }
    if (c.zarn) {
        names.emplace_back("patches/net.velmoramc.zarn.json");
    }
    names.emplace_back("mmc-pack.json");
    return names;
}

// Builds the expected mmc-pack.json with its components in order: LWJGL, Minecraft, intermediary,
// loader, libraries, Zarn. ordered_json keeps insertion order, so the pretty dump must match the
// file's text exactly.
ordered_json PrismTest::expected_pack(const InstanceCase& c) const {
    const GameFacts& facts = game_facts(c.game);
    const std::string uid = lwjgl_uid(facts.lwjgl);
    ordered_json components = ordered_json::array();
    // cachedName takes the first character of the version, so "3.3.1" becomes "LWJGL 3".
    components.push_back(ordered_json{{"cachedName", "LWJGL " + facts.lwjgl.substr(0, 1)},
                                      {"cachedVersion", facts.lwjgl},
                                      {"cachedVolatile", true},
                                      {"dependencyOnly", true},
                                      {"uid", uid},
                                      {"version", facts.lwjgl}});
    components.push_back(
        ordered_json{{"cachedName", "Minecraft"},
                     {"cachedRequires",
                      ordered_json::array({ordered_json{{"suggests", facts.lwjgl}, {"uid", uid}}})},
                     {"cachedVersion", c.game},
                     {"important", true},
                     {"uid", "net.minecraft"},
                     {"version", c.game}});
    // The intermediary component's version is the game id, while cachedVersion is the intermediary
    // version, e.g. "b1.7.3-client" for b1.7.3.
    if (facts.intermediary) {
        components.push_back(ordered_json{
            {"cachedName", "Intermediary Mappings"},
            {"cachedRequires",
             ordered_json::array({ordered_json{{"equals", c.game}, {"uid", "net.minecraft"}}})},
            {"cachedVersion", *facts.intermediary},
            {"dependencyOnly", true},
            {"uid", "net.fabricmc.intermediary"},
            {"version", c.game}});
    }
    ordered_json loader{
        {"cachedName", loader_name(c.loader) + " Loader"},
        {"cachedVersion", latest_loader(c.loader)},
        {"uid", c.loader == "fabric" ? "net.fabricmc.fabric-loader" : "org.quiltmc.quilt-loader"},
        {"version", latest_loader(c.loader)}};
    // Added after the other keys, so cachedRequires comes last in the loader object, and only when
    // an intermediary exists.
    if (facts.intermediary) {
        loader["cachedRequires"] =
            ordered_json::array({ordered_json{{"uid", "net.fabricmc.intermediary"}}});
    }
    components.push_back(loader);
    for (const auto& library : libraries_of(c)) {
        components.push_back(ordered_json{{"cachedName", library.artifact},
                                          {"cachedVersion", library.version},
                                          {"uid", library.component_id}});
    }
    if (c.zarn) {
        components.push_back(ordered_json{{"cachedName", "Zarn"},
                                          {"cachedVersion", k_zarn_version},
                                          {"uid", "net.velmoramc.zarn"}});
    }
    return ordered_json{{"components", components}, {"formatVersion", 1}};
}

// Builds the expected net.minecraft patch from the world's launch JSON and compares keys first,
// then the compact dump of the whole patch.
void PrismTest::check_minecraft_patch(const InstanceCase& c, const std::string& text) const {
    const GameFacts& facts = game_facts(c.game);
    const ordered_json vanilla =
        ordered_json::parse(world_document(facts.launch_json_path, base()));
    const ordered_json patch = ordered_json::parse(text);
    // The file must already be in two-space pretty form with no trailing newline, since its text
    // has to equal its own re-dump.
    EXPECT_EQ(patch.dump(2), text) << "not in the pretty form";

    std::vector<std::string> traits;
    std::string arguments = vanilla.value("minecraftArguments", "");
    // A launchwrapper main class marks an old game that gets the texturepacks trait.
    if (vanilla.value("mainClass", "").find("launchwrapper") != std::string::npos) {
        traits.emplace_back("texturepacks");
    }
    // A launch JSON with non-empty arguments.game replaces minecraftArguments: its string entries
    // are joined with single spaces and rule objects are skipped, so ["a", {...}, "b"] gives "a
    // b"; such games also get FirstThreadOnMacOS.
    if (vanilla.contains("arguments") && !vanilla["arguments"]["game"].empty()) {
        arguments.clear();
        for (const auto& argument : vanilla["arguments"]["game"]) {
            if (argument.is_string()) {
                arguments += (arguments.empty() ? "" : " ") + argument.get<std::string>();
            }
        }
        traits.emplace_back("FirstThreadOnMacOS");
    }
    ordered_json libraries = ordered_json::array();
    for (const auto& library : vanilla["libraries"]) {
        if (library["name"].get<std::string>().find("org.ow2.asm") == std::string::npos) {
            libraries.push_back(library);
        }
    }
    ordered_json expected{
        {"assetIndex", vanilla["assetIndex"]},
        {"compatibleJavaMajors", {25, 21, 17, 8}},
        {"compatibleJavaName", "java-runtime-epsilon"},
        {"formatVersion", 1},
        {"libraries", libraries},
        {"mainClass", vanilla["mainClass"]},
        {"mainJar",
         {{"downloads", {{"artifact", vanilla["downloads"]["client"]}}},
          {"name", "com.mojang:minecraft:" + c.game + ":client"}}},
        {"minecraftArguments", arguments},
        {"name", "Minecraft"},
        {"releaseTime", vanilla["releaseTime"]},
        {"requires", ordered_json::array({ordered_json{{"suggests", facts.lwjgl},
                                                       {"uid", lwjgl_uid(facts.lwjgl)}}})},
        {"type", vanilla["type"]},
        {"uid", "net.minecraft"},
        {"version", c.game}};
    // The "+" keys are assigned after construction, so in the dump they follow every other key,
    // +traits before +jvmArgs.
    if (!traits.empty()) {
        expected["+traits"] = traits;
    }
    if (c.loader == "fabric") {
        expected["+jvmArgs"] = {"-DFabricMcEmu= net.minecraft.client.main.Main "};
    }
    // Comparing keys first makes a missing or extra key show plainly before the long dump
    // comparison.
    EXPECT_EQ(keys_of(patch), keys_of(expected));
    EXPECT_EQ(patch.dump(), expected.dump());
    EXPECT_EQ(patch.dump().find("org.ow2.asm"), std::string::npos);
}

void PrismTest::check_instance_files(const InstanceCase& c, const fs::path& dir) const {
    const GameFacts& facts = game_facts(c.game);
    std::vector<std::string> expected_tree = expected_entries(c);
    std::sort(expected_tree.begin(), expected_tree.end());
    // ASSERT stops this check at a tree mismatch, so missing files are not also reported as
    // unreadable.
    ASSERT_EQ(testing::tree_listing(dir), expected_tree);

    // instance.cfg is the exact set of CRLF-terminated lines, in this order.
    EXPECT_EQ(read_file(dir / "instance.cfg"),
              crlf_lines({"InstanceType=OneSix", "MCLaunchMethod=LauncherPart", "iconKey=velmora",
                          "name=" + instance_name(c), "OverrideModDownloadLoaders=true",
                          R"(ModDownloadLoaders=[\"velmora\", \"legacy-fabric\", \"babric\"])",
                          "OverrideEnv=true", R"(Env={\"__GL_THREADED_OPTIMIZATIONS\":\"0\"})"},
                         false));
    // The icon must be byte-identical to the resource in the source tree.
    EXPECT_EQ(read_file(dir / "velmora.png"),
              read_file(fs::path(VELMORA_SOURCE_DIR) / "resources/icon/velmora.png"));
    check_minecraft_patch(c, read_file(dir / "patches/net.minecraft.json"));

    if (facts.intermediary) {
        // Only gen 2 uses the -gen2 group; gen 1 and no gen (the optional compares unequal to 2)
        // use the plain group.
        const std::string group = c.gen == 2U ? "net.velmoramc:dorvent-intermediary-gen2"
                                              : "net.velmoramc:dorvent-intermediary";
        const std::string indent8(8, ' ');
        const std::string indent12(12, ' ');
        // This patch is pretty-printed with four-space indents and CRLF lines, unlike the compact
        // library and LWJGL patches below.
        EXPECT_EQ(
            read_file(dir / "patches/net.fabricmc.intermediary.json"),
            crlf_lines({"{", R"(    "formatVersion": 1,)", R"(    "libraries": [)", indent8 + "{",
                        indent12 + R"("name": ")" + group + ":" + *facts.intermediary + R"(",)",
                        indent12 + R"("url": ")" + base() + R"(/releases")", indent8 + "}",
                        "    ],", R"(    "name": "Intermediary Mappings",)", R"(    "requires": [)",
                        indent8 + "{", indent12 + R"("equals": ")" + c.game + R"(",)",
                        indent12 + R"("uid": "net.minecraft")", indent8 + "}", "    ],",
                        R"(    "type": "release",)", R"(    "uid": "net.fabricmc.intermediary",)",
                        R"(    "version": ")" + *facts.intermediary + R"(")", "}"},
                       true));
    }
    for (const auto& library : libraries_of(c)) {
        // Each library patch is one line with the exact spacing given here, and the URL is the
        // server's /releases/.
        EXPECT_EQ(read_file(dir / ("patches/" + library.component_id + ".json")),
                  R"({"formatVersion": 1, "libraries": [{"name": ")" + library.name +
                      R"(","url": ")" + base() + R"(/releases/"}], "name": ")" + library.artifact +
                      R"(", "type": "release", "uid": ")" + library.component_id +
                      R"(", "version": ")" + library.version + R"("})");
    }
    if (!facts.lwjgl_on_game_repository) {
        const std::string uid = lwjgl_uid(facts.lwjgl);
        EXPECT_EQ(read_file(dir / ("patches/" + uid + ".json")),
                  R"({"formatVersion":1,"name":"LWJGL )" + facts.lwjgl.substr(0, 1) +
                      R"(","type":"release","uid":")" + uid + R"(","version":")" + facts.lwjgl +
                      R"("})");
    }
    if (c.zarn) {
        EXPECT_EQ(read_file(dir / "patches/net.velmoramc.zarn.json"),
                  std::string(R"({"formatVersion":1,"name":"Zarn","type":"release",)") +
                      R"("uid":"net.velmoramc.zarn","version":"0.3.1","+agents":[)" +
                      R"({"name":"net.velmoramc:zarn:0.3.1","url":")" + base() +
                      R"(/releases/"}]})");
    }
    const std::string pack = read_file(dir / "mmc-pack.json");
    // Checked on its own so that a pack whose first key is not components fails with a clear
    // message.
    EXPECT_TRUE(pack.starts_with("{\n  \"components\": [\n"));
    EXPECT_EQ(pack, expected_pack(c).dump(2));
}

class PrismInstanceTest : public PrismTest, public ::testing::WithParamInterface<InstanceCase> {};

TEST_P(PrismInstanceTest, WritesEveryFileOfTheInstance) {
    const InstanceCase& c = GetParam();
    // These versions have library upgrades in every generation of the world.
    if (c.game == "1.12.2" || c.game == "1.20.1") {
        ASSERT_FALSE(libraries_of(c).empty());
    }
    const ProcessResult result = installer(args_for(c));
    ASSERT_EQ(result.exit_code, 0) << testing::describe(result);
    // A zero exit is not enough on its own: no error text may appear on standard output.
    EXPECT_EQ(result.out.find(k_error_prefix), std::string::npos) << result.out;

    if (c.zip) {
        const fs::path archive = m_out / (instance_name(c) + ".zip");
        // The output directory holds nothing but the archive.
        EXPECT_EQ(testing::tree_listing(m_out),
                  std::vector<std::string>{archive.filename().string()});
        const Extracted extracted = extract_archive(archive, m_tmp / "extracted");
        EXPECT_TRUE(extracted.crc_ok);
        std::vector<ListedEntry> expected;
        for (const auto& name : expected_entries(c)) {
            // Names ending in "/" are directory entries and all others file entries, in
            // expected_entries order.
            expected.push_back(name.ends_with("/") ? directory_entry(name) : file_entry(name));
        }
        EXPECT_EQ(extracted.entries, expected);
        check_instance_files(c, m_tmp / "extracted");
    } else {
        EXPECT_EQ(testing::tree_listing(m_out).front(), instance_name(c) + "/");
        check_instance_files(c, m_out / instance_name(c));
    }

    // The loader JSON is asked for under the intermediary's name, on the generation's path.
    const GameFacts& facts = game_facts(c.game);
    // For example, the b1.7.3 gen 1 quilt case must request
    // "/v3/versions/gen1/quilt-loader/b1.7.3-client/0.29.0-beta.3/profile/json" exactly once;
    // 23w13a, with no gen and no intermediary, uses "/v3/versions/fabric-loader/23w13a/...".
    const std::string gen_path = c.gen ? "/gen" + std::to_string(*c.gen) : "";
    EXPECT_EQ(count_requests("/v3/versions" + gen_path + "/" + c.loader + "-loader/" +
                             facts.intermediary.value_or(c.game) + "/" + latest_loader(c.loader) +
                             "/profile/json"),
              1U);
    // The latest Zarn version is looked up exactly once, or never with --exclude-zarn.
    EXPECT_EQ(count_requests("/api/maven/latest/version/releases/net/velmoramc/zarn"),
              c.zarn ? 1U : 0U);
}

// The cases cover argument-string, launchwrapper and argument-list launch JSONs and a game with no
// intermediary, across both loaders, archives and directories, with and without --gen and Zarn.
INSTANTIATE_TEST_SUITE_P(
    Instances, PrismInstanceTest,
    ::testing::Values(
        InstanceCase{"OldStyleFabricArchiveGen2", "1.12.2", 2U, "fabric", true, true},
        InstanceCase{"OldStyleQuiltDirectoryWithoutGenerationOrZarn", "1.12.2", std::nullopt,
                     "quilt", false, false},
        InstanceCase{"LaunchwrapperQuiltArchiveGen1", "b1.7.3", 1U, "quilt", true, true},
        InstanceCase{"LaunchwrapperFabricDirectory", "b1.7.3", std::nullopt, "fabric", false, true},
        InstanceCase{"NewStyleQuiltArchiveGen2WithoutZarn", "1.20.1", 2U, "quilt", true, false},
        InstanceCase{"NewStyleFabricDirectoryWithoutGeneration", "1.20.1", std::nullopt, "fabric",
                     false, true},
        InstanceCase{"NoIntermediaryFabricArchive", "23w13a", std::nullopt, "fabric", true, true}),
    [](const auto& info) { return info.param.label; });

TEST_F(PrismTest, ExistingInstanceDirectoryFailsAndStaysUntouched) {
    const InstanceCase c{"", "1.12.2", 2U, "fabric", false, true};
    // A user file inside an existing instance directory must survive the refused run.
    write_file(m_out / instance_name(c) / "mine.txt", "keep");
    const ProcessResult result = installer(args_for(c));
    EXPECT_EQ(result.exit_code, 1) << testing::describe(result);
    EXPECT_TRUE(result.out.ends_with(std::string(k_error_prefix) + "Instance already exists\n"))
        << result.out;
    EXPECT_EQ(testing::tree_listing(m_out),
              (std::vector<std::string>{instance_name(c) + "/", instance_name(c) + "/mine.txt"}));
    EXPECT_EQ(read_file(m_out / instance_name(c) / "mine.txt"), "keep");
    // No maven API request at all, so the refusal comes before any version lookup.
    EXPECT_EQ(count_requests("/api/maven"), 0U);
}

TEST_F(PrismTest, AnOlderArchiveIsReplaced) {
    const InstanceCase c{"", "1.20.1", 2U, "quilt", true, false};
    // A non-archive file at the target path is replaced, and the result must read back with good
    // CRCs.
    write_file(m_out / (instance_name(c) + ".zip"), "an older, much longer archive text");
    const ProcessResult result = installer(args_for(c));
    ASSERT_EQ(result.exit_code, 0) << testing::describe(result);
    const Extracted extracted = extract_archive(m_out / (instance_name(c) + ".zip"), m_tmp / "x");
    EXPECT_TRUE(extracted.crc_ok);
    check_instance_files(c, m_tmp / "x");
}

TEST_F(PrismTest, IntermediaryMavenWithoutItsVersionFails) {
    FixtureResponse list;
    // The gen 2 intermediary list is replaced with one entry for 1.12.2 whose maven coordinate
    // ends in 1.12; the run must fail with that message and write nothing.
    list.body = R"([{"version":"1.12.2","stable":true,)"
                R"("maven":"net.velmoramc:dorvent-intermediary-gen2:1.12","environment":"*"}])";
    m_server.route("/v3/versions/gen2/intermediary", list);
    const InstanceCase c{"", "1.12.2", 2U, "fabric", true, true};
    const ProcessResult result = installer(args_for(c));
    EXPECT_EQ(result.exit_code, 1) << testing::describe(result);
    EXPECT_TRUE(result.out.ends_with(std::string(k_error_prefix) +
                                     "Failed to retrieve intermediary maven coordinates\n"))
        << result.out;
    EXPECT_EQ(testing::tree_listing(m_out), std::vector<std::string>{});
}

TEST_F(PrismTest, DuplicateComponentIdsAreRefusedInBothFormsAndPublishNothing) {
    FixtureResponse libraries;
    // Two libraries that differ only in version map to the same component id,
    // net.velmoramc.dorvent-compat.
    libraries.body = R"([{"name":"net.velmoramc:dorvent-compat:2.0.0","url":"https://a/"},)"
                     R"({"name":"net.velmoramc:dorvent-compat:2.0.1","url":"https://b/"}])";
    m_server.route("/v3/versions/gen2/libraries/1.12.2", libraries);
    const std::string expected_out =
        "Using Intermediary Generation: 2\n" + std::string(k_error_prefix) +
        "Refusing the library component id \"net.velmoramc.dorvent-compat\": the instance "
        "already has a component with that id\n";

    // Nothing appears under the instance's name, and an older archive stays as it was.
    for (const bool zip : {true, false}) {
        // All four mixes of archive or directory and an older archive present, each starting from
        // an empty output directory.
        for (const bool older : {false, true}) {
            const InstanceCase c{"", "1.12.2", 2U, "fabric", zip, true};
            const fs::path archive = m_out / (instance_name(c) + ".zip");
            if (older) {
                write_file(archive, "an older archive");
            }
            const ProcessResult result = installer(args_for(c));
            EXPECT_EQ(result.exit_code, 1) << testing::describe(result);
            EXPECT_EQ(result.out, expected_out) << testing::describe(result);
            EXPECT_EQ(testing::tree_listing(m_out),
                      older ? std::vector<std::string>{archive.filename().string()}
                            : std::vector<std::string>{});
            if (older) {
                EXPECT_EQ(read_file(archive), "an older archive");
                // Removing the older archive keeps the next iteration's listing check independent
                // of this one.
                fs::remove(archive);
            }
        }
    }
}

TEST_F(PrismTest, GameJsonWithoutLwjglFails) {
    ordered_json vanilla =
        ordered_json::parse(world_document("mc-versions/launch/1.12.2.json", base()));
    ordered_json libraries = ordered_json::array();
    for (const auto& library : vanilla["libraries"]) {
        // Every library whose name contains ":lwjgl:" is dropped from the launch JSON, and the
        // server serves this edited copy.
        if (library["name"].get<std::string>().find(":lwjgl:") == std::string::npos) {
            libraries.push_back(library);
        }
    }
    vanilla["libraries"] = libraries;
    FixtureResponse launch_json;
    launch_json.body = vanilla.dump();
    m_server.route("/mc-versions/launch/1.12.2.json", launch_json);
    const InstanceCase c{"", "1.12.2", std::nullopt, "fabric", true, true};
    const ProcessResult result = installer(args_for(c));
    EXPECT_EQ(result.exit_code, 1) << testing::describe(result);
    EXPECT_TRUE(result.out.ends_with(std::string(k_error_prefix) +
                                     "Unable to find lwjgl version for Minecraft 1.12.2\n"))
        << result.out;
    EXPECT_EQ(testing::tree_listing(m_out), std::vector<std::string>{});
}

// DISPLAY is not passed, so copying fails, but only after the archive is written complete and
// readable.
TEST_F(PrismTest, UnavailableClipboardFailsAfterAFinishedArchive) {
    const InstanceCase c{"", "1.20.1", std::nullopt, "fabric", true, true};
    auto args = args_for(c);
    args.insert(args.end(), {"-c", "true"});
    const ProcessResult result = installer(args);
    EXPECT_EQ(result.exit_code, 1) << testing::describe(result);
    EXPECT_TRUE(result.out.ends_with(std::string(k_error_prefix) + "Failed to copy profile path\n"))
        << result.out;
    const Extracted extracted = extract_archive(m_out / (instance_name(c) + ".zip"), m_tmp / "x");
    EXPECT_TRUE(extracted.crc_ok);
    check_instance_files(c, m_tmp / "x");
}

TEST_F(PrismTest, CopiedPathIsTheCanonicalArchivePath) {
    // A stand-in for the clipboard program that keeps what it was given.
    const fs::path bin = m_tmp / "bin";
    const fs::path copied = m_tmp / "copied.txt";
    write_file(bin / "xclip", "#!/bin/sh\ncat > '" + copied.string() + "'\n");
    fs::permissions(bin / "xclip", fs::perms::owner_all);
    fs::create_directories(m_tmp / "real");
    fs::create_directory_symlink(m_tmp / "real", m_tmp / "link");
    // Reached through a symlink and a "..", so the copied text has to be the resolved path under
    // real/out.
    m_out = m_tmp / "link" / "sub" / ".." / "out";

    const InstanceCase c{"", "1.20.1", 2U, "fabric", true, true};
    auto args = args_for(c);
    args.insert(args.end(), {"-c", "true"});
    const ProcessResult result =
        installer(args, {{"DISPLAY", ":0"}, {"PATH", bin.string() + ":/usr/bin:/bin"}});
    ASSERT_EQ(result.exit_code, 0) << testing::describe(result);
    EXPECT_EQ(read_file(copied), (m_tmp / "real/out" / (instance_name(c) + ".zip")).string());
    EXPECT_TRUE(fs::is_regular_file(m_tmp / "real/out" / (instance_name(c) + ".zip")));
}

} // namespace
} // namespace velmora
