// Large installations through the real binary against the fixture server: a server whose loader
// names 1,000 libraries, and an instance with 200 generation libraries, each with one worker
// thread and with many. Every download must land with its own bytes, the launch jar's class path
// must name every library once, and the instance must hold one patch and one component per
// library, in the server's order.

#include "platform/zip_archive.hpp"
#include "support/fixture_server.hpp"
#include "support/run_process.hpp"
#include "support/temp_dir.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace velmora {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using testing::FixtureResponse;
using testing::FixtureServer;
using testing::ProcessResult;
using testing::read_file;
using testing::TempDir;

// With one file per library plus the Zarn jar, the server test expects 1,001 files under
// libraries/ and 1,001 class path entries.
constexpr int k_server_libraries = 1000;
// The instance test expects one patch per library and 4 + 200 + 1 = 205 components in
// mmc-pack.json.
constexpr int k_generation_libraries = 200;
constexpr const char* k_game = "1.20.1";
constexpr const char* k_loader = "0.17.0-beta.1"; // what "latest" picks in the world
// Relative path that the class path and velmora-args.json must both name; it is also the one extra
// file counted under libraries/.
constexpr const char* k_zarn_jar = "libraries/net/velmoramc/zarn/zarn-0.3.1.jar";

// One made-up library: its coordinate, where the server keeps it and what it holds.
struct ScaleLibrary {
    // A group:artifact:version coordinate, such as "net.velmora.scale:lib0003:1.3".
    std::string name;
    std::string repository_path; // below the repository's /releases/
    std::string bytes;
};

// For group "net.velmora.scale" and i = 12, this gives artifact "lib0012", version "1.5" (12 % 7),
// path "net/velmora/scale/lib0012/1.5/lib0012-1.5.jar" and bytes padded with 12 'x'. Versions
// repeat every seven, but the four-digit index keeps every coordinate and path distinct for counts
// up to 10,000.
std::vector<ScaleLibrary> scale_libraries(const std::string& group, int count) {
    std::vector<ScaleLibrary> libraries;
    std::string group_path = group;
    // Every dot becomes a slash, so the group turns into nested directories, as in a Maven layout.
    std::replace(group_path.begin(), group_path.end(), '.', '/');
    for (int i = 0; i < count; ++i) {
        const std::string artifact = fmt::format("lib{:04}", i);
        const std::string version = fmt::format("1.{}", i % 7);
        libraries.push_back(
            {fmt::format("{}:{}:{}", group, artifact, version),
             fmt::format("{}/{}/{}/{}-{}.jar", group_path, artifact, version, artifact, version),
             // Bytes of its own per library, so a file written under another's name shows.
             fmt::format("PK-stand-in {} {}\n{}", artifact, version, std::string(i % 97, 'x'))});
    }
    return libraries;
}

// The attributes of a jar manifest's main section, continuation lines joined.
std::vector<std::pair<std::string, std::string>> manifest_attributes(const std::string& text) {
    // The first pass unfolds continuation lines. The second pass reads name and value pairs up to
    // the end of the main section.
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string line = text.substr(start, end - start);
        // Dropping trailing carriage returns lets CRLF manifests split the same way LF ones do.
        while (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        // A line starting with a space continues the previous one, and only that single leading
        // space is removed. A leading-space line with nothing before it is kept as a line of its
        // own.
        if (line.starts_with(' ') && !lines.empty()) {
            lines.back() += line.substr(1);
        } else {
            lines.push_back(line);
        }
        // When no line feed remains, end is text.size(), so start moves past the end and the loop
        // stops.
        start = end + 1;
    }
    std::vector<std::pair<std::string, std::string>> attributes;
    for (const auto& line : lines) {
        // The first blank line closes the main section, so the per-entry sections after it are
        // never read.
        if (line.empty()) {
            break;
        }
        // The split is at the first ": ". A line without one becomes a name with an empty value.
        const auto colon = line.find(": ");
        attributes.emplace_back(line.substr(0, colon),
                                colon == std::string::npos ? "" : line.substr(colon + 2));
    }
    return attributes;
}

// Empty words from leading, trailing or repeated spaces are skipped, so " a  b " gives {"a", "b"}.
std::vector<std::string> split_on_spaces(const std::string& text) {
    std::vector<std::string> words;
    std::size_t at = 0;
    while (at < text.size()) {
        // find returns npos after the last space, and the min clamps it to the size so the final
        // word is still taken.
        const auto end = std::min(text.find(' ', at), text.size());
        if (end > at) {
            words.push_back(text.substr(at, end - at));
        }
        at = end + 1;
    }
    return words;
}

// The parameter is the worker thread count, passed as text in VELMORA_WORKER_THREADS. The suite is
// instantiated with "1" and "16".
class ScaleTest : public ::testing::TestWithParam<const char*> {
  protected:
    // Each run gets the fixture server's environment plus the thread count, runs in the temporary
    // directory and has five minutes to finish.
    ProcessResult installer(std::vector<std::string> args) const {
        testing::ProcessSpec spec;
        spec.program = VELMORA_INSTALLER_BIN;
        spec.args = std::move(args);
        spec.env = m_server.env();
        spec.env.emplace_back("VELMORA_WORKER_THREADS", GetParam());
        spec.cwd = m_dir.path();
        spec.timeout = std::chrono::minutes(5);
        return testing::run_process(spec);
    }

    // Serves `libraries` as the generation libraries of the game version, their jars included.
    void serve_generation_libraries(const std::vector<ScaleLibrary>& libraries) {
        // Each entry gives only the coordinate and the repository root URL. The jar's location
        // then has to come from the coordinate, which the server test checks against
        // repository_path.
        ordered_json list = ordered_json::array();
        for (const auto& library : libraries) {
            list.push_back({{"name", library.name}, {"url", releases()}});
        }
        // An empty list still answers this route with 200 and "[]". The server test relies on that
        // so only the loader's libraries are installed.
        m_server.route(std::string("/v3/versions/libraries/") + k_game, {200, list.dump()});
    }

    // Each jar is routed at its own repository path. Only the server test serves jars.
    void serve_jars(const std::vector<ScaleLibrary>& libraries) {
        for (const auto& library : libraries) {
            m_server.route("/releases/" + library.repository_path,
                           {200, library.bytes, "application/java-archive"});
        }
    }

    // This exact text goes into every served entry and reappears in the expected patch JSON, so
    // both must match byte for byte.
    std::string releases() const { return m_server.base_url() + "/releases/"; }

    // The fixture server serves each connection on a thread of its own for as long as the
    // connection is kept alive; the installer opens one per parallel download.
    FixtureServer m_server{
        FixtureServer::Options{.with_world = true, .delay = {}, .threads = 1100}};
    TempDir m_dir;
};

TEST_P(ScaleTest, ServerWithAThousandLibraries) {
    const auto libraries = scale_libraries("net.velmora.scale", k_server_libraries);
    // A loader server profile built in memory. Its libraries are appended below in index order,
    // and its JVM argument is expected back in velmora-args.json.
    ordered_json launch{{"id", fmt::format("fabric-loader-{}-{}", k_loader, k_game)},
                        {"inheritsFrom", k_game},
                        {"mainClass", "net.fabricmc.loader.impl.launch.knot.KnotServer"},
                        {"arguments", {{"jvm", {"-Dvelmora.fixture.scale=1"}}}},
                        {"libraries", ordered_json::array()}};
    for (const auto& library : libraries) {
        launch["libraries"].push_back({{"name", library.name}, {"url", releases()}});
    }
    m_server.route(fmt::format("/v3/versions/fabric-loader/{}/{}/server/json", k_game, k_loader),
                   {200, launch.dump()});
    serve_generation_libraries({});
    serve_jars(libraries);

    const fs::path dir = m_dir / "server";
    const ProcessResult result = installer({"server", "-m", k_game, "-d", dir.string()});
    ASSERT_EQ(result.exit_code, 0) << describe(result);

    // Every library has bytes of its own, so comparing contents catches a download saved under
    // another library's path.
    for (const auto& library : libraries) {
        const fs::path file = dir / "libraries" / library.repository_path;
        ASSERT_TRUE(fs::is_regular_file(file)) << file;
        ASSERT_EQ(read_file(file), library.bytes) << file;
    }
    std::size_t files = 0;
    // Counting every regular file at any depth shows that nothing besides the libraries and Zarn
    // was written.
    for (const auto& entry : fs::recursive_directory_iterator(dir / "libraries")) {
        files += entry.is_regular_file() ? 1 : 0;
    }
    EXPECT_EQ(files, k_server_libraries + 1) << "the libraries and the Zarn jar, nothing else";

    auto jar = platform::ZipArchive::open_file(dir / "fabric-server-launch.jar");
    ASSERT_TRUE(jar.has_value()) << jar.error();
    const auto manifest_index = jar->find("META-INF/MANIFEST.MF");
    ASSERT_TRUE(manifest_index.has_value());
    const auto manifest = jar->read_text(*manifest_index);
    ASSERT_TRUE(manifest.has_value()) << manifest.error();

    // If an attribute is missing, its value stays empty and the expectations below fail.
    std::string class_path;
    std::string minecraft_version;
    for (const auto& [name, value] : manifest_attributes(*manifest)) {
        if (name == "Class-Path") {
            class_path = value;
        } else if (name == "Minecraft-Version") {
            minecraft_version = value;
        }
    }
    EXPECT_EQ(minecraft_version, k_game);
    const std::vector<std::string> entries = split_on_spaces(class_path);
    std::set<std::string> expected{k_zarn_jar};
    for (const auto& library : libraries) {
        expected.insert("libraries/" + library.repository_path);
    }
    // The size check catches duplicate entries, which the set comparison would collapse. The set
    // comparison ignores order.
    EXPECT_EQ(entries.size(), k_server_libraries + 1u);
    EXPECT_EQ(std::set<std::string>(entries.begin(), entries.end()), expected)
        << "every library and the Zarn jar once";

    const auto args_index = jar->find("velmora-args.json");
    ASSERT_TRUE(args_index.has_value());
    const auto args = jar->read_text(*args_index);
    ASSERT_TRUE(args.has_value()) << args.error();
    // The comparison is against a compact dump of an ordered object, so key order and spacing must
    // match exactly. The expected main class is not the mainClass given in the launch JSON.
    EXPECT_EQ(*args, ordered_json(
                         {{"zarn_jar", k_zarn_jar},
                          {"main_class", "net.fabricmc.loader.launch.server.FabricServerLauncher"},
                          {"jvm_args", {"-Dvelmora.fixture.scale=1"}}})
                         .dump());
}

TEST_P(ScaleTest, InstanceWithTwoHundredGenerationLibraries) {
    const auto libraries = scale_libraries("net.velmora.upgrade", k_generation_libraries);
    serve_generation_libraries(libraries);

    const fs::path out = m_dir / "out";
    // The prism target writes one zip archive, named after the game version, into the output
    // directory.
    const ProcessResult result = installer({"prism", "-m", k_game, "-d", out.string()});
    ASSERT_EQ(result.exit_code, 0) << describe(result);

    const fs::path archive_path = out / fmt::format("Velmora Gen1 Fabric {}.zip", k_game);
    auto archive = platform::ZipArchive::open_file(archive_path);
    ASSERT_TRUE(archive.has_value()) << archive.error();

    std::vector<std::string> names;
    // Names are collected in archive order, because the ASSERT_EQ below checks the order as well
    // as the set of names.
    for (std::uint64_t i = 0; i < archive->size(); ++i) {
        const auto entry = archive->entry(i);
        ASSERT_TRUE(entry.has_value()) << entry.error();
        names.push_back(entry->name);
    }
    std::vector<std::string> expected_names{"instance.cfg", "velmora.png", "patches/",
                                            "patches/net.minecraft.json",
                                            "patches/net.fabricmc.intermediary.json"};
    for (const auto& library : libraries) {
        // The patch name is the coordinate without its version, with the first colon turned into a
        // dot. For example, "net.velmora.upgrade:lib0007:1.0" gives
        // "patches/net.velmora.upgrade.lib0007.json".
        const std::string component = library.name.substr(0, library.name.rfind(':'));
        expected_names.push_back(
            "patches/" + std::string(component).replace(component.find(':'), 1, ".") + ".json");
    }
    expected_names.insert(expected_names.end(),
                          {"patches/net.velmoramc.zarn.json", "mmc-pack.json"});
    ASSERT_EQ(names, expected_names);

    for (const auto& library : libraries) {
        const auto first = library.name.find(':');
        const auto last = library.name.rfind(':');
        // The artifact lies between the two colons and becomes the patch's name, and the text
        // after the last colon becomes its version.
        const std::string artifact = library.name.substr(first + 1, last - first - 1);
        const std::string version = library.name.substr(last + 1);
        std::string component = library.name.substr(0, last);
        component.replace(first, 1, ".");
        const auto index = archive->find("patches/" + component + ".json");
        ASSERT_TRUE(index.has_value()) << component;
        const auto patch = archive->read_text(*index);
        ASSERT_TRUE(patch.has_value()) << patch.error();
        // The patch must equal this text exactly, spacing and key order included; the doubled
        // braces are fmt escapes.
        EXPECT_EQ(
            *patch,
            fmt::format(
                R"({{"formatVersion": 1, "libraries": [{{"name": "{}","url": "{}"}}], "name": "{}", "type": "release", "uid": "{}", "version": "{}"}})",
                library.name, releases(), artifact, component, version));
    }

    const auto pack_index = archive->find("mmc-pack.json");
    ASSERT_TRUE(pack_index.has_value());
    const auto pack_text = archive->read_text(*pack_index);
    ASSERT_TRUE(pack_text.has_value()) << pack_text.error();
    const ordered_json pack = ordered_json::parse(*pack_text);
    const auto& components = pack.at("components");
    // LWJGL, the game, intermediary and loader first, then one per library, then Zarn.
    ASSERT_EQ(components.size(), 4u + k_generation_libraries + 1u);
    // Components from index 4 onward must follow the library order the server gave, each with the
    // artifact as cachedName and the version as cachedVersion.
    for (int i = 0; i < k_generation_libraries; ++i) {
        const auto& library = libraries[static_cast<std::size_t>(i)];
        const auto first = library.name.find(':');
        const auto last = library.name.rfind(':');
        std::string component = library.name.substr(0, last);
        component.replace(first, 1, ".");
        EXPECT_EQ(components.at(static_cast<std::size_t>(4 + i)),
                  ordered_json({{"cachedName", library.name.substr(first + 1, last - first - 1)},
                                {"cachedVersion", library.name.substr(last + 1)},
                                {"uid", component}}));
    }
    // Zarn must come last, after every generation library.
    EXPECT_EQ(components.back().at("uid"), "net.velmoramc.zarn");
}

// Test names get the suffix threads_1 or threads_16 from the parameter.
INSTANTIATE_TEST_SUITE_P(Workers, ScaleTest, ::testing::Values("1", "16"),
                         [](const auto& info) { return std::string("threads_") + info.param; });

} // namespace
} // namespace velmora
