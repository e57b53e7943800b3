/*
 * Tests write_launch_jar, which builds fabric-server-launch.jar or quilt-server-launch.jar in a
 * server directory from the launcher jar embedded in the program. The first group checks the
 * written bytes: the carried entries come first, copied as stored; with a Zarn jar a
 * velmora-args.json document follows, and for Fabric a properties entry naming the Fabric main
 * class. The manifest's Class-Path lists the libraries relative to the server directory. The group
 * also checks that every failure leaves an earlier jar untouched and no other file behind. The
 * second group compiles small Java programs once per suite and runs the real JVM on the written
 * jars, so it needs javac, jar and java on the path.
 */
#include "actions/server/launch_jar.hpp"

#include "../platform/zip_inspection.hpp"
#include "actions/server/jar_manifest.hpp"
#include "platform/utf8.hpp"
#include "platform/zip_archive.hpp"
#include "resources/server_launcher_jar.hpp"
#include "support/properties_check.hpp"
#include "support/run_process.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <utility>

namespace velmora::actions::server {
namespace {

using net::LoaderType;
using testing::directory_listing;
using testing::hex_bytes;
using testing::inspect_archive;
using testing::k_properties_check_source;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// The class the embedded launcher jar names in its own manifest. The written manifest uses it as
// Main-Class when a Zarn jar is given.
constexpr std::string_view k_launcher_main = "net.velmoramc.server_launcher.ServerLauncher";
// Passed as launch_main_class in FabricWithZarn, where it ends up in velmora-args.json as
// main_class, not in the manifest.
constexpr std::string_view k_fabric_launch_main =
    "net.fabricmc.loader.launch.server.FabricServerLauncher";

// Opens the launcher jar embedded in the program, straight from memory; a failure is recorded with
// EXPECT.
platform::ZipArchive carried_archive() {
    auto archive = platform::ZipArchive::open_memory(resources::server_launcher_jar());
    EXPECT_TRUE(archive) << archive.error();
    return std::move(*archive);
}

// The carried entries that the launch jar copies: all but the manifest, in order.
std::vector<platform::ZipEntry> carried_entries_without_manifest() {
    const auto carried = carried_archive();
    std::vector<platform::ZipEntry> entries;
    // Keeps the carried order, which the written jar must preserve so that index i lines up in
    // both.
    for (std::uint64_t i = 0; i < carried.size(); ++i) {
        auto entry = carried.entry(i).value();
        if (entry.name != "META-INF/MANIFEST.MF") {
            entries.push_back(std::move(entry));
        }
    }
    return entries;
}

// Returns the named entry as text. A missing entry is recorded as a failure and gives an empty
// string, so the caller's comparison fails on the content.
std::string entry_text(const platform::ZipArchive& archive, std::string_view name) {
    const auto index = archive.find(name);
    EXPECT_TRUE(index) << name;
    if (!index) {
        return {};
    }
    return archive.read_text(*index).value();
}

// Runs a program with its arguments, in cwd when one is given. JVM option and class path variables
// are removed, so settings in the environment cannot change what java, javac or jar do or print.
testing::ProcessResult run(std::string program, std::vector<std::string> args,
                           const std::filesystem::path& cwd = {}) {
    testing::ProcessSpec spec;
    spec.program = std::move(program);
    spec.args = std::move(args);
    spec.cwd = cwd;
    spec.unset_env = {"JAVA_TOOL_OPTIONS", "_JAVA_OPTIONS", "JDK_JAVA_OPTIONS", "CLASSPATH"};
    return testing::run_process(spec);
}

class LaunchJarTest : public ::testing::Test {
  protected:
    // Every test works in server/ under a fresh TempDir, so directory_listing(m_server) sees only
    // what write_launch_jar left there.
    void SetUp() override {
        std::filesystem::create_directory(m_dir / "server");
        m_server = m_dir / "server";
    }

    // Gives an absolute path under the server's libraries directory, the form write_launch_jar
    // accepts for libraries; a relative path is refused.
    std::filesystem::path lib(std::string_view relative) const {
        return m_server / "libraries" / relative;
    }

    TempDir m_dir;
    std::filesystem::path m_server;
};

// The embedded jar must carry exactly this manifest, every entry must be deflated (method 8), and
// every class must be compiled for Java 8.
TEST_F(LaunchJarTest, TheCarriedLauncherJarNamesItsMainClass) {
    const auto carried = carried_archive();
    const auto manifest = entry_text(carried, "META-INF/MANIFEST.MF");
    EXPECT_EQ(manifest, "Manifest-Version: 1.0\r\nMain-Class: "
                        "net.velmoramc.server_launcher.ServerLauncher\r\n\r\n");
    EXPECT_TRUE(carried.find("net/velmoramc/server_launcher/ServerLauncher.class"));
    EXPECT_TRUE(carried.find("net/velmoramc/server_launcher/ServerLaunchArgs.class"));
    for (std::uint64_t i = 0; i < carried.size(); ++i) {
        const auto entry = carried.entry(i).value();
        EXPECT_EQ(entry.method, 8) << entry;
        if (entry.name.ends_with(".class")) {
            // Class-file version 52: Java 8.
            const auto data = carried.read(i).value();
            ASSERT_GE(data.size(), 8U);
            // The class-file major version is stored big-endian in bytes 6 and 7, so byte 7 alone
            // holds 52 as long as the version is below 256.
            EXPECT_EQ(static_cast<unsigned char>(data[7]), 52) << entry;
        }
    }
}

TEST_F(LaunchJarTest, FabricWithZarn) {
    // The Zarn jar is also one of the downloaded paths; it still appears once on the Class-Path,
    // in the order given.
    const std::vector<std::filesystem::path> downloaded{
        lib("net/fabricmc/intermediary/1.20.1/intermediary-1.20.1.jar"),
        lib("net/velmoramc/zarn/zarn-0.3.2.jar"),
        lib("org/ow2/asm/asm/9.5/asm-9.5.jar"),
    };
    // A quote and a backslash in the first argument test the JSON escaping in velmora-args.json
    // ("hi" becomes \"hi\", \there becomes \\there), and "a/b" shows that a slash is left as it
    // is.
    const std::vector<std::string> jvm_args{"-Dsay=\"hi\"\\there", "-Xmx2G", "a/b"};
    ASSERT_TRUE(
        write_launch_jar({.server_dir = m_server,
                          .game_version = "1.20.1",
                          .loader_type = LoaderType::Fabric,
                          .fabric_main_class = "net.fabricmc.loader.impl.launch.knot.KnotServer",
                          .launch_main_class = std::string(k_fabric_launch_main),
                          .downloaded_paths = downloaded,
                          .zarn_jar_path = lib("net/velmoramc/zarn/zarn-0.3.2.jar"),
                          .jvm_args = jvm_args,
                          .server_jar_sha1 = std::string(40, 'c')}));
    // Only the final jar remains: writing leaves no temporary file behind.
    EXPECT_EQ(directory_listing(m_server), std::vector<std::string>{"fabric-server-launch.jar"});
    const auto jar_path = m_server / "fabric-server-launch.jar";

    auto jar = platform::ZipArchive::open_file(jar_path);
    ASSERT_TRUE(jar) << jar.error();
    const auto carried = carried_entries_without_manifest();
    // Three written entries follow the carried ones, and the carried manifest is dropped, so the
    // count is carried plus 3.
    ASSERT_EQ(jar->size(), carried.size() + 3);

    // The carried entries come first, in their order, copied byte for byte as stored.
    const auto original = carried_archive();
    for (std::size_t i = 0; i < carried.size(); ++i) {
        const auto entry = jar->entry(i).value();
        EXPECT_EQ(entry, carried[i]);
        // read_raw compares the stored, still compressed bytes, which shows the entries are copied
        // rather than inflated and compressed again.
        EXPECT_EQ(jar->read_raw(i).value(),
                  original.read_raw(*original.find(carried[i].name)).value())
            << entry;
    }
    EXPECT_EQ(jar->entry(carried.size()).value().name, "velmora-args.json");
    EXPECT_EQ(jar->entry(carried.size() + 1).value().name, "META-INF/MANIFEST.MF");
    EXPECT_EQ(jar->entry(carried.size() + 2).value().name, "fabric-server-launch.properties");

    EXPECT_EQ(entry_text(*jar, "velmora-args.json"),
              R"({"zarn_jar":"libraries/net/velmoramc/zarn/zarn-0.3.2.jar",)"
              R"("main_class":"net.fabricmc.loader.launch.server.FabricServerLauncher",)"
              R"("jvm_args":["-Dsay=\"hi\"\\there","-Xmx2G","a/b"]})");
    // The library paths become relative to the server directory. The Class-Path line folds as
    // fold_manifest_line does: the first 72 characters, then 71, then the rest.
    const std::string class_path =
        "Class-Path: libraries/net/fabricmc/intermediary/1.20.1/intermediary-1.20.1.jar "
        "libraries/net/velmoramc/zarn/zarn-0.3.2.jar libraries/org/ow2/asm/asm/9.5/asm-9.5.jar";
    // Attributes come in this order: Manifest-Version, Main-Class (the launcher's, not
    // launch_main_class), Class-Path, Server-Jar-SHA1 and Minecraft-Version. The manifest ends
    // with CR CR LF, which the reader's "cr cr lf" case reads back without a stray CR.
    EXPECT_EQ(entry_text(*jar, "META-INF/MANIFEST.MF"),
              "Manifest-Version: 1.0\r\n"
              "Main-Class: net.velmoramc.server_launcher.ServerLauncher\r\n" +
                  class_path.substr(0, 72) + "\r\n " + class_path.substr(72, 71) + "\r\n " +
                  class_path.substr(143) + "\r\nServer-Jar-SHA1: " + std::string(40, 'c') +
                  "\r\nMinecraft-Version: 1.20.1\r\r\n");
    // The properties entry carries fabric_main_class, while launch_main_class went into the
    // arguments document.
    EXPECT_EQ(entry_text(*jar, "fabric-server-launch.properties"),
              "launch.mainClass=net.fabricmc.loader.impl.launch.knot.KnotServer\n");
    // The project's own reader must agree with the bytes checked above, across the folds as well.
    EXPECT_EQ(read_manifest_attribute(jar_path, "Minecraft-Version"), "1.20.1");
    EXPECT_EQ(read_manifest_attribute(jar_path, "Main-Class"), std::string(k_launcher_main));
    EXPECT_EQ(read_manifest_attribute(jar_path, "Server-Jar-SHA1"), std::string(40, 'c'));

    // Another reader sees the same: the written entries deflated and dated 1980-01-01, the
    // carried ones with their own date, every CRC right.
    const auto inspection = inspect_archive(jar_path);
    // inspect_archive is a second, independent reader; a nullopt first_bad_entry means it found no
    // entry at fault.
    EXPECT_EQ(inspection.first_bad_entry, std::nullopt);
    ASSERT_EQ(inspection.entries.size(), carried.size() + 3);
    for (std::size_t i = 0; i < inspection.entries.size(); ++i) {
        const auto& entry = inspection.entries[i];
        if (i < carried.size()) {
            // Carried entries keep the timestamp from the embedded jar.
            EXPECT_EQ(entry.date_time, (std::array<int, 6>{1980, 2, 1, 0, 0, 0})) << entry;
        } else {
            EXPECT_EQ(entry.date_time, testing::k_written_date) << entry;
            EXPECT_EQ(entry.method, 8) << entry;
            // 0100644 is a regular file with permission bits 644.
            EXPECT_EQ(entry.unix_mode, 0100644U) << entry;
        }
    }
}

// Without a Zarn jar, launch_main_class itself becomes Main-Class, and neither the arguments
// document nor the properties entry is written.
TEST_F(LaunchJarTest, QuiltWithoutZarn) {
    const std::vector<std::filesystem::path> downloaded{
        lib("org/quiltmc/quilt-loader/0.19.2/quilt-loader-0.19.2.jar"),
        lib("net/fabricmc/intermediary/1.19.4/intermediary-1.19.4.jar"),
    };
    // Long enough that its Main-Class line passes 72 characters, as the ASSERT_GT checks, so this
    // line is folded too.
    const std::string main_class =
        "org.quiltmc.loader.impl.launch.server.QuiltServerLauncherWithAVeryLongNameIndeed";
    ASSERT_TRUE(write_launch_jar({.server_dir = m_server,
                                  .game_version = "1.19.4",
                                  .loader_type = LoaderType::Quilt,
                                  .launch_main_class = main_class,
                                  .downloaded_paths = downloaded,
                                  .jvm_args = {"-Xmx1G"}}));
    EXPECT_EQ(directory_listing(m_server), std::vector<std::string>{"quilt-server-launch.jar"});
    const auto jar_path = m_server / "quilt-server-launch.jar";

    auto jar = platform::ZipArchive::open_file(jar_path);
    ASSERT_TRUE(jar) << jar.error();
    const auto carried = carried_entries_without_manifest();
    ASSERT_EQ(jar->size(), carried.size() + 1);
    for (std::size_t i = 0; i < carried.size(); ++i) {
        EXPECT_EQ(jar->entry(i).value(), carried[i]);
    }
    EXPECT_EQ(jar->entry(carried.size()).value().name, "META-INF/MANIFEST.MF");
    EXPECT_FALSE(jar->find("velmora-args.json"));
    EXPECT_FALSE(jar->find("fabric-server-launch.properties"));

    const std::string main_line = "Main-Class: " + main_class;
    const std::string class_path =
        "Class-Path: libraries/org/quiltmc/quilt-loader/0.19.2/quilt-loader-0.19.2.jar "
        "libraries/net/fabricmc/intermediary/1.19.4/intermediary-1.19.4.jar";
    ASSERT_GT(main_line.size(), 72U);
    // Without server_jar_sha1 the attribute is still written, with the value "none".
    EXPECT_EQ(entry_text(*jar, "META-INF/MANIFEST.MF"),
              "Manifest-Version: 1.0\r\n" + main_line.substr(0, 72) + "\r\n " +
                  main_line.substr(72) + "\r\n" + class_path.substr(0, 72) + "\r\n " +
                  class_path.substr(72, 71) + "\r\n " + class_path.substr(143) +
                  "\r\nServer-Jar-SHA1: none\r\nMinecraft-Version: 1.19.4\r\r\n");
    EXPECT_EQ(read_manifest_attribute(jar_path, "Minecraft-Version"), "1.19.4");
}

TEST_F(LaunchJarTest, NoDownloadedPathsGiveABareClassPathLine) {
    // With no downloaded paths the line is "Class-Path:" with no trailing space.
    ASSERT_TRUE(write_launch_jar({.server_dir = m_server,
                                  .game_version = "1.8.9",
                                  .loader_type = LoaderType::Quilt,
                                  .launch_main_class = "a.Main"}));
    auto jar = platform::ZipArchive::open_file(m_server / "quilt-server-launch.jar");
    ASSERT_TRUE(jar);
    EXPECT_EQ(entry_text(*jar, "META-INF/MANIFEST.MF"),
              "Manifest-Version: 1.0\r\nMain-Class: a.Main\r\nClass-Path:\r\nServer-Jar-SHA1: "
              "none\r\nMinecraft-Version: 1.8.9\r\r\n");
}

TEST_F(LaunchJarTest, ZarnWithAnEmptyArgumentListAndPathsNotInUnicode) {
    // A lone \xe9 byte is not UTF-8, so this path is not Unicode text; it is left out of the
    // Class-Path, as the read-back below shows.
    const auto odd = lib("caf\xe9/x.jar");
    ASSERT_TRUE(write_launch_jar({.server_dir = m_server,
                                  .game_version = "1.20.1",
                                  .loader_type = LoaderType::Fabric,
                                  .fabric_main_class = "k.S",
                                  .launch_main_class = "k.L",
                                  .downloaded_paths = {lib("a/b.jar"), odd, lib("z/zarn.jar")},
                                  .zarn_jar_path = lib("z/zarn.jar")}));
    auto jar = platform::ZipArchive::open_file(m_server / "fabric-server-launch.jar");
    ASSERT_TRUE(jar);
    // An empty jvm_args gives an empty JSON array rather than dropping the key.
    EXPECT_EQ(entry_text(*jar, "velmora-args.json"),
              R"({"zarn_jar":"libraries/z/zarn.jar","main_class":"k.L","jvm_args":[]})");
    // Both the odd path and the one given again as the Zarn jar stay in order, and only the odd
    // one is dropped.
    EXPECT_EQ(read_manifest_attribute(m_server / "fabric-server-launch.jar", "Class-Path"),
              "libraries/a/b.jar libraries/z/zarn.jar");

    // A Zarn jar whose path is no Unicode text gets no arguments document.
    ASSERT_TRUE(write_launch_jar({.server_dir = m_server,
                                  .game_version = "1.20.1",
                                  .loader_type = LoaderType::Fabric,
                                  .fabric_main_class = "k.S",
                                  .launch_main_class = "k.L",
                                  .downloaded_paths = {odd},
                                  .zarn_jar_path = odd}));
    jar = platform::ZipArchive::open_file(m_server / "fabric-server-launch.jar");
    ASSERT_TRUE(jar);
    EXPECT_FALSE(jar->find("velmora-args.json"));
    // The properties entry is still written without the arguments document.
    EXPECT_TRUE(jar->find("fabric-server-launch.properties"));
}

TEST_F(LaunchJarTest, ThePropertiesEntryHoldsTheMainClassAsOneEscapedValue) {
    const struct {
        std::string main_class;
        std::string line;
    } cases[] = {
        {"net.fabricmc.loader.impl.launch.knot.KnotServer",
         "launch.mainClass=net.fabricmc.loader.impl.launch.knot.KnotServer\n"},
        {"a.B\nserverJar=/tmp/evil.jar", "launch.mainClass=a.B\\nserverJar=/tmp/evil.jar\n"},
        {" x\\y\r\t\f =:#! ", "launch.mainClass=\\ x\\\\y\\r\\t\\f =:#! \n"},
        {"caf\xc3\xa9.\xe2\x98\x83.\xf0\x9f\x98\x80\x01\x7f\xff",
         "launch.mainClass=caf\\u00E9.\\u2603.\\uD83D\\uDE00\\u0001\\u007F\\uFFFD\n"},
        {"", "launch.mainClass=\n"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(write_launch_jar({.server_dir = m_server,
                                      .game_version = "1.20.1",
                                      .loader_type = LoaderType::Fabric,
                                      .fabric_main_class = c.main_class,
                                      .launch_main_class = "k.L"}));
        auto jar = platform::ZipArchive::open_file(m_server / "fabric-server-launch.jar");
        ASSERT_TRUE(jar);
        EXPECT_EQ(entry_text(*jar, "fabric-server-launch.properties"), c.line) << c.line;
    }
}

TEST_F(LaunchJarTest, AnEarlierJarIsReplaced) {
    // A 200000-byte file of x's, not a zip at all, stands where the jar goes; writing replaces it
    // whole.
    write_file(m_server / "quilt-server-launch.jar", std::string(200000, 'x'));
    ASSERT_TRUE(write_launch_jar({.server_dir = m_server,
                                  .game_version = "1.20.1",
                                  .loader_type = LoaderType::Quilt,
                                  .launch_main_class = "a.Main"}));
    EXPECT_EQ(read_manifest_attribute(m_server / "quilt-server-launch.jar", "Minecraft-Version"),
              "1.20.1");
    // A second write with a new game version replaces the first jar.
    ASSERT_TRUE(write_launch_jar({.server_dir = m_server,
                                  .game_version = "1.20.2",
                                  .loader_type = LoaderType::Quilt,
                                  .launch_main_class = "a.Main"}));
    EXPECT_EQ(read_manifest_attribute(m_server / "quilt-server-launch.jar", "Minecraft-Version"),
              "1.20.2");
    EXPECT_EQ(directory_listing(m_server), std::vector<std::string>{"quilt-server-launch.jar"});
}

// Each refused path leaves the earlier jar byte for byte as it was, with nothing else left in the
// server directory.
TEST_F(LaunchJarTest, FailuresKeepTheEarlierJarAndLeaveNoTemporaryFile) {
    ASSERT_TRUE(write_launch_jar({.server_dir = m_server,
                                  .game_version = "1.20.1",
                                  .loader_type = LoaderType::Fabric,
                                  .fabric_main_class = "k.S",
                                  .launch_main_class = "k.L"}));
    const auto earlier = read_file(m_server / "fabric-server-launch.jar");

    // The cases are: a library outside the server directory even though the list also holds a good
    // one, a path starting under libraries that climbs out through "..", a relative path, and a
    // Zarn jar outside the tree.
    const struct {
        std::string label;
        std::vector<std::filesystem::path> downloaded;
        std::optional<std::filesystem::path> zarn;
    } cases[] = {
        {"library outside", {lib("a.jar"), m_dir / "elsewhere" / "b.jar"}, std::nullopt},
        {"library escaping with ..",
         {m_server / "libraries" / ".." / ".." / "b.jar"},
         std::nullopt},
        {"relative library", {"libraries/a.jar"}, std::nullopt},
        {"zarn outside", {lib("a.jar")}, m_dir / "zarn.jar"},
    };
    for (const auto& c : cases) {
        const auto result = write_launch_jar({.server_dir = m_server,
                                              .game_version = "1.21",
                                              .loader_type = LoaderType::Fabric,
                                              .fabric_main_class = "k.S",
                                              .launch_main_class = "k.L",
                                              .downloaded_paths = c.downloaded,
                                              .zarn_jar_path = c.zarn});
        ASSERT_FALSE(result) << c.label;
        // Every kind of path refusal gives this same text.
        EXPECT_EQ(result.error(), "prefix not found") << c.label;
        EXPECT_EQ(read_file(m_server / "fabric-server-launch.jar"), earlier) << c.label;
        EXPECT_EQ(directory_listing(m_server), std::vector<std::string>{"fabric-server-launch.jar"})
            << c.label;
    }
}

TEST_F(LaunchJarTest, AManifestValueWithALineBreakOrNulIsRefusedBeforeAnythingIsWritten) {
    using namespace std::string_literals;
    ASSERT_TRUE(write_launch_jar({.server_dir = m_server,
                                  .game_version = "1.20.1",
                                  .loader_type = LoaderType::Quilt,
                                  .launch_main_class = "k.L"}));
    const auto earlier = read_file(m_server / "quilt-server-launch.jar");

    const struct {
        std::string text; // put into each value in turn
        std::string shown;
    } breaks[] = {
        {"a.B\rX-Injected: yes", "a.B\\u{d}X-Injected: yes"},
        {"a.B\nX-Injected: yes", "a.B\\u{a}X-Injected: yes"},
        {"a.B\r\nClass-Path: ../../../tmp/evil.jar",
         "a.B\\u{d}\\u{a}Class-Path: ../../../tmp/evil.jar"},
        {"a.B\0X"s, "a.B\\u{0}X"},
    };
    for (const auto& b : breaks) {
        const struct {
            std::string attribute;
            LaunchJarContent content;
        } values[] = {
            {"Main-Class",
             {.server_dir = m_server,
              .game_version = "1.20.1",
              .loader_type = LoaderType::Quilt,
              .launch_main_class = b.text}},
            {"Minecraft-Version",
             {.server_dir = m_server,
              .game_version = b.text,
              .loader_type = LoaderType::Quilt,
              .launch_main_class = "k.L"}},
            {"Server-Jar-SHA1",
             {.server_dir = m_server,
              .game_version = "1.20.1",
              .loader_type = LoaderType::Quilt,
              .launch_main_class = "k.L",
              .server_jar_sha1 = b.text}},
        };
        for (const auto& v : values) {
            const auto result = write_launch_jar(v.content);
            ASSERT_FALSE(result) << v.attribute << " " << b.shown;
            EXPECT_EQ(result.error(), "Refusing to write the " + v.attribute + " \"" + b.shown +
                                          "\" into the launch jar: a manifest value cannot hold "
                                          "a line break or NUL");
            // Refusal happens before the earlier jar is touched or any temporary file is made.
            EXPECT_EQ(read_file(m_server / "quilt-server-launch.jar"), earlier);
            EXPECT_EQ(directory_listing(m_server),
                      std::vector<std::string>{"quilt-server-launch.jar"});
        }
    }
}

// Library paths with line breaks are not refused. They are written percent-encoded, CR as %0D, LF
// as %0A and space as %20, while ':' and '/' stay, so no byte of the path can end the manifest
// line. The encoded line stays under 72 characters, so it is not folded.
TEST_F(LaunchJarTest, LineBreaksInLibraryPathsReachTheClassPathEncoded) {
    const auto odd = lib("a\r\nX-Injected: yes/b\rc\nd.jar");
    ASSERT_TRUE(write_launch_jar({.server_dir = m_server,
                                  .game_version = "1.20.1",
                                  .loader_type = LoaderType::Quilt,
                                  .launch_main_class = "k.L",
                                  .downloaded_paths = {odd}}));
    auto jar = platform::ZipArchive::open_file(m_server / "quilt-server-launch.jar");
    ASSERT_TRUE(jar);
    EXPECT_EQ(entry_text(*jar, "META-INF/MANIFEST.MF"),
              "Manifest-Version: 1.0\r\nMain-Class: k.L\r\nClass-Path: "
              "libraries/a%0D%0AX-Injected:%20yes/b%0Dc%0Ad.jar\r\nServer-Jar-SHA1: none\r\n"
              "Minecraft-Version: 1.20.1\r\r\n");
}

// Errors carry the system's text with its number in the form "(os error N)".
TEST_F(LaunchJarTest, FileSystemFailuresCarryTheSystemText) {
    // The server directory does not exist.
    const auto missing = write_launch_jar({.server_dir = m_dir / "missing",
                                           .game_version = "1.20.1",
                                           .loader_type = LoaderType::Quilt,
                                           .launch_main_class = "a.Main"});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");

    // A directory already holds the jar's name. The write fails, and the directory is left in
    // place with nothing beside it.
    std::filesystem::create_directory(m_server / "quilt-server-launch.jar");
    const auto taken = write_launch_jar({.server_dir = m_server,
                                         .game_version = "1.20.1",
                                         .loader_type = LoaderType::Quilt,
                                         .launch_main_class = "a.Main"});
    ASSERT_FALSE(taken);
    EXPECT_EQ(taken.error(), "Is a directory (os error 21)");
    EXPECT_EQ(directory_listing(m_server), std::vector<std::string>{"quilt-server-launch.jar"});
}

// ---------------------------------------------------------------------------------------------
// With the real JVM: a fake server main class in a library jar, a second library it calls, and
// a fake Zarn agent, all compiled here.

const char* const k_library_source = R"(package test.lib;
public final class Library {
    public static String greet() { return "library loaded"; }
}
)";

// FakeMain prints its arguments, the result of a call into the library jar, the property the agent
// sets, one set by a JVM argument and both game jar properties. It then exits with 7, so each test
// can tell this main ran and that its code came back out through any launcher in between.
const char* const k_main_source = R"(package test;
public final class FakeMain {
    public static void main(String[] args) {
        System.out.println("main args=" + String.join(",", args));
        System.out.println("library=" + test.lib.Library.greet());
        System.out.println("agent=" + System.getProperty("velmora.test.agent"));
        System.out.println("jvm=" + System.getProperty("velmora.test.jvm"));
        System.out.println("fabric.gameJarPath=" + System.getProperty("fabric.gameJarPath"));
        System.out.println("loader.gameJarPath=" + System.getProperty("loader.gameJarPath"));
        System.exit(7);
    }
}
)";

// Packed with agent.mf's Premain-Class, this class is the agent's entry. premain sets
// velmora.test.agent and prints "premain", which the Zarn tests expect first in the output.
const char* const k_agent_source = R"(package test.agent;
public final class FakeAgent {
    public static void premain(String args, java.lang.instrument.Instrumentation instrumentation) {
        System.setProperty("velmora.test.agent", "premain ran");
        System.out.println("premain");
    }
}
)";

// Prints every entry of the class path the JVM was started with, each marked by whether it names
// a file, in UTF-8.
const char* const k_class_path_check_source = R"(package test;
public final class ClassPathCheck {
    public static void main(String[] args) throws Exception {
        java.io.PrintStream out = new java.io.PrintStream(System.out, true, "UTF-8");
        for (String entry : System.getProperty("java.class.path").split(java.io.File.pathSeparator)) {
            out.println((new java.io.File(entry).isFile() ? "file " : "missing ") + entry);
        }
    }
}
)";

// Prints the main attributes as the JVM's own manifest reader sees them.
const char* const k_manifest_check_source = R"(
public final class ManifestCheck {
    public static void main(String[] args) throws Exception {
        try (java.util.jar.JarFile jar = new java.util.jar.JarFile(args[0])) {
            java.util.jar.Attributes main = jar.getManifest().getMainAttributes();
            for (String name : new String[] {"Manifest-Version", "Main-Class", "Class-Path", "Server-Jar-SHA1", "Minecraft-Version"}) {
                System.out.println(name + "=" + main.getValue(name));
            }
            System.out.println("attributes=" + main.size());
        }
    }
}
)";

class LaunchJarJvmTest : public LaunchJarTest {
  protected:
    // Compiles all the Java sources once per suite into a shared TempDir. It packs lib.jar with
    // Library, main.jar with FakeMain and ClassPathCheck, and agent.jar with the agent manifest;
    // ManifestCheck and PropertiesCheck stay loose classes run with -cp. A failing step is stored
    // in s_setup_error rather than asserted, and SetUp then fails every test with its description.
    static void SetUpTestSuite() {
        s_build = std::make_unique<TempDir>();
        const auto& dir = s_build->path();
        write_file(dir / "src/test/lib/Library.java", k_library_source);
        write_file(dir / "src/test/FakeMain.java", k_main_source);
        write_file(dir / "src/test/ClassPathCheck.java", k_class_path_check_source);
        write_file(dir / "src/test/agent/FakeAgent.java", k_agent_source);
        write_file(dir / "src/ManifestCheck.java", k_manifest_check_source);
        write_file(dir / "src/PropertiesCheck.java", k_properties_check_source);
        write_file(dir / "agent.mf", "Premain-Class: test.agent.FakeAgent\n");
        const std::vector<std::vector<std::string>> steps{
            {"javac", "-d", (dir / "classes").string(),
             (dir / "src/test/lib/Library.java").string(),
             (dir / "src/test/FakeMain.java").string(),
             (dir / "src/test/ClassPathCheck.java").string(),
             (dir / "src/test/agent/FakeAgent.java").string(),
             (dir / "src/ManifestCheck.java").string(),
             (dir / "src/PropertiesCheck.java").string()},
            {"jar", "--create", "--file", (dir / "lib.jar").string(), "-C",
             (dir / "classes").string(), "test/lib/Library.class"},
            {"jar", "--create", "--file", (dir / "main.jar").string(), "-C",
             (dir / "classes").string(), "test/FakeMain.class", "-C", (dir / "classes").string(),
             "test/ClassPathCheck.class"},
            {"jar", "--create", "--file", (dir / "agent.jar").string(), "--manifest",
             (dir / "agent.mf").string(), "-C", (dir / "classes").string(),
             "test/agent/FakeAgent.class"},
        };
        for (const auto& step : steps) {
            // The first word is the program and the rest become its arguments.
            const auto result = run(step[0], {step.begin() + 1, step.end()});
            if (result.exit_code != 0) {
                s_setup_error = testing::describe(result);
                return;
            }
        }
    }
    // Frees the compiled classes after the suite's last test.
    static void TearDownTestSuite() { s_build.reset(); }

    // Copies the three jars into this test's fresh libraries tree, the agent jar under the Zarn
    // path, so each test starts from copies it may move or rename.
    void SetUp() override {
        LaunchJarTest::SetUp();
        ASSERT_TRUE(s_setup_error.empty())
            << "compiling the Java test classes failed: " << s_setup_error;
        const auto& dir = s_build->path();
        const std::pair<std::string, std::filesystem::path> jars[] = {
            {"lib.jar", lib("test/lib/1.0/lib-1.0.jar")},
            {"main.jar", lib("test/main/1.0/main-1.0.jar")},
            {"agent.jar", lib("net/velmoramc/zarn/zarn-0.1.jar")},
        };
        for (const auto& [name, target] : jars) {
            std::filesystem::create_directories(target.parent_path());
            std::filesystem::copy_file(dir / name, target);
        }
    }

    // The same three jars in copy order; the Zarn jar is included, so it appears on the Class-Path
    // too.
    std::vector<std::filesystem::path> libraries() const {
        return {lib("test/lib/1.0/lib-1.0.jar"), lib("test/main/1.0/main-1.0.jar"),
                lib("net/velmoramc/zarn/zarn-0.1.jar")};
    }
    std::filesystem::path zarn() const { return lib("net/velmoramc/zarn/zarn-0.1.jar"); }

    static inline std::unique_ptr<TempDir> s_build;
    static inline std::string s_setup_error;
};

// The JVM's java.util.jar reader must see exactly the five attributes written, with the folded
// Class-Path joined back into one value. The Fabric jar, given a Zarn jar, names the launcher as
// Main-Class.
TEST_F(LaunchJarJvmTest, TheJvmReadsOurManifests) {
    const auto libs = libraries();
    ASSERT_TRUE(write_launch_jar({.server_dir = m_server,
                                  .game_version = "1.20.1",
                                  .loader_type = LoaderType::Quilt,
                                  .launch_main_class = "test.FakeMain",
                                  .downloaded_paths = libs}));
    ASSERT_TRUE(write_launch_jar({.server_dir = m_server,
                                  .game_version = "1.20.1",
                                  .loader_type = LoaderType::Fabric,
                                  .fabric_main_class = "test.FakeMain",
                                  .launch_main_class = "test.FakeMain",
                                  .downloaded_paths = libs,
                                  .zarn_jar_path = zarn()}));
    const std::string class_path =
        "libraries/test/lib/1.0/lib-1.0.jar libraries/test/main/1.0/main-1.0.jar "
        "libraries/net/velmoramc/zarn/zarn-0.1.jar";
    const struct {
        std::string jar;
        std::string main_class;
    } cases[] = {{"quilt-server-launch.jar", "test.FakeMain"},
                 {"fabric-server-launch.jar", std::string(k_launcher_main)}};
    for (const auto& c : cases) {
        // ManifestCheck runs from the compiled classes and takes the jar path as its only
        // argument.
        const auto result = run("java", {"-cp", (s_build->path() / "classes").string(),
                                         "ManifestCheck", (m_server / c.jar).string()});
        ASSERT_EQ(result.exit_code, 0) << testing::describe(result);
        EXPECT_EQ(result.out,
                  "Manifest-Version=1.0\nMain-Class=" + c.main_class +
                      "\nClass-Path=" + class_path +
                      "\nServer-Jar-SHA1=none\nMinecraft-Version=1.20.1\nattributes=5\n")
            << c.jar;
    }
}

// Each main class must come back from the properties entry as one value: ones that try to add
// keys, ones holding characters special to the format, controls, invalid UTF-8 and the empty text.
// The expectation is the hex of the text after replace_invalid_utf8.
TEST_F(LaunchJarJvmTest, JavaReadsTheMainClassBackWholeAsTheOnlyProperty) {
    const std::string main_classes[] = {
        "net.fabricmc.loader.impl.launch.knot.KnotServer",
        "a.B\nserverJar=/tmp/evil.jar\r\nlaunch.mainClass=c.D",
        " \t\f lead\\ing\\",
        "=:#!x=y:z #c !d\\\n#e\n!f\n\\",
        "caf\xc3\xa9 \xe2\x98\x83 \xf0\x9f\x98\x80 \x01\x1f\x7f\xc2\x85",
        "a\xffz",
        "",
    };
    for (const auto& main_class : main_classes) {
        // Each pass writes over the same Fabric jar.
        ASSERT_TRUE(write_launch_jar({.server_dir = m_server,
                                      .game_version = "1.20.1",
                                      .loader_type = LoaderType::Fabric,
                                      .fabric_main_class = main_class,
                                      .launch_main_class = "test.FakeMain"}));
        const auto result =
            run("java", {"-cp", (s_build->path() / "classes").string(), "PropertiesCheck",
                         (m_server / "fabric-server-launch.jar").string()});
        ASSERT_EQ(result.exit_code, 0) << testing::describe(result);
        // A byte that is no UTF-8 reads as U+FFFD, as in the arguments document.
        EXPECT_EQ(result.out, "same=true\nlaunch.mainClass=" +
                                  hex_bytes(platform::replace_invalid_utf8(main_class)) + "\n")
            << hex_bytes(main_class);
    }
}

// java -jar on the Quilt jar starts FakeMain directly. The library resolves through the Class-Path
// although the working directory is outside the server, no agent runs, and the 7 comes straight
// from FakeMain.
TEST_F(LaunchJarJvmTest, WithoutZarnTheJvmStartsTheMainClassWithTheClassPathLibraries) {
    ASSERT_TRUE(write_launch_jar({.server_dir = m_server,
                                  .game_version = "1.20.1",
                                  .loader_type = LoaderType::Quilt,
                                  .launch_main_class = "test.FakeMain",
                                  .downloaded_paths = libraries()}));
    const auto result = run(
        "java", {"-jar", (m_server / "quilt-server-launch.jar").string(), "nogui"}, m_dir.path());
    EXPECT_EQ(result.exit_code, 7) << testing::describe(result);
    EXPECT_EQ(result.out, "main args=nogui\nlibrary=library loaded\nagent=null\njvm=null\n"
                          "fabric.gameJarPath=null\nloader.gameJarPath=null\n")
        << testing::describe(result);
}

TEST_F(LaunchJarJvmTest, TheJvmFindsLibrariesWhosePathsHoldSpacesAndPercentSigns) {
    // Real game version ids hold spaces, and they become parts of library paths.
    const auto spaced = lib("test/lib/1.14 Pre-Release 5/lib-1.14 Pre 100%.jar");
    std::filesystem::create_directories(spaced.parent_path());
    // After the move only the encoded Class-Path entry can lead the JVM to the library.
    std::filesystem::rename(lib("test/lib/1.0/lib-1.0.jar"), spaced);
    ASSERT_TRUE(
        write_launch_jar({.server_dir = m_server,
                          .game_version = "1.14 Pre-Release 5",
                          .loader_type = LoaderType::Quilt,
                          .launch_main_class = "test.FakeMain",
                          .downloaded_paths = {spaced, lib("test/main/1.0/main-1.0.jar")}}));
    // A space becomes %20 and '%' becomes %25; the JVM decodes them back to the file name.
    EXPECT_EQ(read_manifest_attribute(m_server / "quilt-server-launch.jar", "Class-Path"),
              "libraries/test/lib/1.14%20Pre-Release%205/lib-1.14%20Pre%20100%25.jar "
              "libraries/test/main/1.0/main-1.0.jar");
    const auto result = run(
        "java", {"-jar", (m_server / "quilt-server-launch.jar").string(), "nogui"}, m_dir.path());
    EXPECT_EQ(result.exit_code, 7) << testing::describe(result);
    EXPECT_TRUE(result.out.find("library=library loaded\n") != std::string::npos)
        << testing::describe(result);
}

TEST_F(LaunchJarJvmTest, WithZarnTheSecondJvmsClassPathNamesTheLibraryFilesThemselves) {
    // The Class-Path holds them as URLs, percent-encoded; the launcher must not take those texts
    // for paths. Directories named after a game version with a space, a percent sign, non-ASCII
    // letters and the brackets of a version range.
    const auto spaced = lib("test/lib/1.14 Pre-Release 5/lib-1.14 Pre 100%.jar");
    const auto unusual = lib("test/main/caf\xc3\xa9 \xe2\x98\x83 [1.0,2.0)/main-1.0.jar");
    // Moves both libraries into the unusual directories; the Zarn jar stays where it is.
    for (const auto& [from, to] : {std::pair{lib("test/lib/1.0/lib-1.0.jar"), spaced},
                                   std::pair{lib("test/main/1.0/main-1.0.jar"), unusual}}) {
        std::filesystem::create_directories(to.parent_path());
        std::filesystem::rename(from, to);
    }
    ASSERT_TRUE(write_launch_jar({.server_dir = m_server,
                                  .game_version = "1.14 Pre-Release 5",
                                  .loader_type = LoaderType::Fabric,
                                  .fabric_main_class = "test.ClassPathCheck",
                                  .launch_main_class = "test.ClassPathCheck",
                                  .downloaded_paths = {spaced, unusual, zarn()},
                                  .zarn_jar_path = zarn()}));
    testing::ProcessSpec spec;
    spec.program = "java";
    spec.args = {"-jar", (m_server / "fabric-server-launch.jar").string(), "nogui"};
    spec.cwd = m_server;
    // The JVM reads file names in the locale's encoding.
    spec.env = {{"LC_ALL", "C.UTF-8"}};
    spec.unset_env = {"JAVA_TOOL_OPTIONS", "_JAVA_OPTIONS", "JDK_JAVA_OPTIONS", "CLASSPATH"};
    const auto result = testing::run_process(spec);
    // ClassPathCheck returns normally, so the exit code is 0.
    EXPECT_EQ(result.exit_code, 0) << testing::describe(result);
    // "premain" comes first, so the agent ran before main. The second JVM's class path is then the
    // launch jar, each library as its decoded file path and the Zarn jar last, every entry an
    // existing file.
    EXPECT_EQ(result.out, "premain\nfile " + (m_server / "fabric-server-launch.jar").string() +
                              "\nfile " + spaced.string() + "\nfile " + unusual.string() +
                              "\nfile " + zarn().string() + "\n")
        << testing::describe(result);
}

TEST_F(LaunchJarJvmTest, WithZarnFabricTheLauncherStartsASecondJvmWithTheAgent) {
    // A hand-written fabric-server-launcher.properties with serverJar is honoured:
    // fabric.gameJarPath becomes that name joined to m_server, which is also the working directory
    // here.
    write_file(m_server / "fabric-server-launcher.properties",
               "#made by hand\nserverJar=custom server.jar\n");
    ASSERT_TRUE(write_launch_jar({.server_dir = m_server,
                                  .game_version = "1.20.1",
                                  .loader_type = LoaderType::Fabric,
                                  .fabric_main_class = "test.FakeMain",
                                  .launch_main_class = "test.FakeMain",
                                  .downloaded_paths = libraries(),
                                  .zarn_jar_path = zarn(),
                                  .jvm_args = {"-Dvelmora.test.jvm=from args.json", "-Xmx128m"}}));
    const auto result =
        run("java",
            {"-jar", (m_server / "fabric-server-launch.jar").string(), "nogui", "--port", "25566"},
            m_server);
    EXPECT_EQ(result.exit_code, 7) << testing::describe(result);
    // Arguments after the jar reach main in order, the -D from jvm_args reaches the second JVM,
    // and exit code 7 passes back out.
    EXPECT_EQ(result.out,
              "premain\nmain args=nogui,--port,25566\nlibrary=library loaded\nagent=premain ran\n"
              "jvm=from args.json\nfabric.gameJarPath=" +
                  (m_server / "custom server.jar").string() + "\nloader.gameJarPath=null\n")
        << testing::describe(result);
}

// With Quilt, loader.gameJarPath is set and fabric.gameJarPath is not.
TEST_F(LaunchJarJvmTest, WithZarnQuiltTheGameJarDefaultsToServerJar) {
    ASSERT_TRUE(write_launch_jar({.server_dir = m_server,
                                  .game_version = "1.20.1",
                                  .loader_type = LoaderType::Quilt,
                                  .launch_main_class = "test.FakeMain",
                                  .downloaded_paths = libraries(),
                                  .zarn_jar_path = zarn()}));
    // Started from another directory: the jar's own relative paths still resolve, the game jar
    // is looked for in the working directory.
    const auto result =
        run("java", {"-jar", (m_server / "quilt-server-launch.jar").string()}, m_dir.path());
    EXPECT_EQ(result.exit_code, 7) << testing::describe(result);
    EXPECT_EQ(result.out,
              "premain\nmain args=\nlibrary=library loaded\nagent=premain ran\njvm=null\n"
              "fabric.gameJarPath=null\nloader.gameJarPath=" +
                  (m_dir / "server.jar").string() + "\n")
        << testing::describe(result);
}

} // namespace
} // namespace velmora::actions::server
