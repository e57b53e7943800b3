/*
 * These tests drive install_server end to end against fixture HTTP servers and check what it
 * leaves behind in a temporary directory. Each test builds a request with server_world::request,
 * adjusts it, and may route extra launch JSONs, jars or faults on the shared server() or on a
 * FixtureServer of its own. The fixture runs the installation on a fresh TestRuntime and collects
 * the progress notes. The tests then compare files, notes, the launch jar's manifest and entries,
 * and the recorded request paths, and some of them start the launch jar with Java. The shared
 * server keeps its faults and requests between tests, so SetUp clears both first.
 */
#include "actions/server/server_installer.hpp"

#include "actions/server/jar_manifest.hpp"
#include "actions/server/server_paths.hpp"
#include "net/http/http_error.hpp"
#include "support/run_process.hpp"
#include "unit/actions_server/server_test_world.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace velmora::actions::server {
namespace {

namespace fs = std::filesystem;
using actions::ProgressMessage;
using server_world::jar_entry;
using server_world::jar_route;
using server_world::library;
using server_world::manifest_attributes;
using server_world::request_paths;
using server_world::route_server_json;
using server_world::served_server_jar;
using server_world::server;
using server_world::TestRuntime;
using server_world::world_file;
using testing::FaultKind;
using testing::Notes;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Main-Class of the launch jar whenever the Zarn jar is included. The real loader class then goes
// into velmora-args.json inside the jar, as the first test shows.
constexpr const char* k_launcher_main_class = "net.velmoramc.server_launcher.ServerLauncher";
// Used when no loader library names the class to start: it becomes Main-Class without Zarn, and
// velmora-args.json's main_class with it.
constexpr const char* k_fabric_server_launcher =
    "net.fabricmc.loader.launch.server.FabricServerLauncher";

// Every file below `dir`, relative, sorted.
std::vector<std::string> files_below(const fs::path& dir) {
    // Paths use the platform separator. The expected lists below are written with '/', which
    // matches on POSIX.
    std::vector<std::string> files;
    // A directory that was never created counts as empty, so failure tests can call this where the
    // installer stopped before making the directory.
    if (!fs::exists(dir)) {
        return files;
    }
    // Only regular files are listed, so empty directories left behind (such as a kept .fabric) do
    // not show up.
    for (const auto& item : fs::recursive_directory_iterator(dir)) {
        if (item.is_regular_file()) {
            files.push_back(fs::relative(item.path(), dir).string());
        }
    }
    // The iteration order of the directory walk is unspecified. Sorting lets the result be
    // compared with a sorted expected list.
    std::sort(files.begin(), files.end());
    return files;
}

// The file names of the "Downloaded ..." notes, in order, checking their counts and fractions.
std::vector<std::string> downloaded_names(const std::vector<ProgressMessage>& notes,
                                          std::size_t lib_count) {
    // Collected in the order the notes arrived, which is the order the downloads finished, not the
    // order of the launch JSON.
    std::vector<std::string> names;
    for (const auto& note : notes) {
        // The summary note "Downloaded N libraries!" also begins with "Downloaded ", so it is told
        // apart by its ending.
        if (!note.text.starts_with("Downloaded ") || note.text.ends_with("libraries!")) {
            continue;
        }
        // One-based position of this note among the per-file notes. For example, the third such
        // note must end in ", 3/8" when there are 8 libraries.
        const std::size_t num = names.size() + 1;
        const std::string tail = ", " + std::to_string(num) + "/" + std::to_string(lib_count);
        EXPECT_TRUE(note.text.ends_with(tail)) << note.text;
        // The libraries fill the band from 0.2 to 0.7. For example, note 2 of 4 gives 2/4 * 0.5 +
        // 0.2 = 0.45. The comparison is exact, so the float result must come out as computed here.
        EXPECT_EQ(note.fraction,
                  (static_cast<float>(num) / static_cast<float>(lib_count)) * 0.5F + 0.2F);
        // 11 is the length of "Downloaded ". The name lies between that prefix and the tail, so
        // "Downloaded asm-9.8.jar, 1/8" yields "asm-9.8.jar".
        names.push_back(note.text.substr(11, note.text.size() - 11 - tail.size()));
    }
    return names;
}

// Gives every test a fresh temporary directory, a notes sink, and a helper that runs one
// installation and keeps its notes.
class ServerInstallerTest : public ::testing::Test {
  protected:
    // Faults or recorded requests from an earlier test would otherwise change responses, or show
    // up in request_paths() for this one.
    void SetUp() override {
        server().clear_faults();
        server().clear_requests();
    }

    // A runtime with `workers` threads is built for each call, so successive calls in one test
    // share nothing but the directory and the fixture server.
    Result<void> install(const ServerRequest& r, std::size_t workers = 2) {
        TestRuntime runtime(workers);
        auto sender = m_notes.sender;
        // The sender is copied into the lambda and moved into install_server from there, which
        // needs the lambda to be mutable. m_notes keeps its own sender.
        auto result =
            runtime.run([&r, sender]() mutable { return install_server(std::move(sender), r); });
        // The runtime is shut down before the notes are taken, so m_seen is read only after all
        // work on it has stopped.
        runtime.shut_down();
        m_seen = m_notes.take();
        return result;
    }

    // Removed with its contents when the test ends.
    TempDir m_temp;
    // Not created here. Some tests write into it first, and the rest leave it to the installer, or
    // check that it stays empty.
    fs::path m_dir = m_temp / "server";
    Notes m_notes;
    // Replaced on every install() call, so it holds only the notes of the last one.
    std::vector<ProgressMessage> m_seen;
};

// The parameter is the worker count passed to install(). It runs with 1 and with 4 workers, so it
// covers both serial and overlapping downloads.
class ServerInstallerWorkersTest : public ServerInstallerTest,
                                   public ::testing::WithParamInterface<std::size_t> {};

TEST_P(ServerInstallerWorkersTest, FabricWithZarnInstallsLibrariesAgentLaunchJarAndServerJar) {
    // Leftovers from an earlier loader must be removed by the installation, while
    // server.properties must be kept untouched.
    write_file(m_dir / ".fabric" / "remapped" / "old.jar", "old");
    write_file(m_dir / ".quilt" / "cache", "old");
    write_file(m_dir / "server.properties", "motd=kept\n");
    auto r = server_world::request("1.20.1", net::LoaderType::Fabric, "0.16.14", m_dir);

    const auto installed = install(r, GetParam());
    ASSERT_TRUE(installed) << installed.error();

    // Stored paths under libraries/. The Zarn jar sits directly in net/velmoramc/zarn, without a
    // version directory.
    const std::vector<std::string> library_files{
        "net/fabricmc/fabric-loader/0.16.14/fabric-loader-0.16.14.jar",
        "net/fabricmc/sponge-mixin/0.15.5+mixin.0.8.7/sponge-mixin-0.15.5+mixin.0.8.7.jar",
        "net/velmoramc/dorvent-compat/1.0.0/dorvent-compat-1.0.0.jar",
        "net/velmoramc/dorvent-intermediary/1.20.1/dorvent-intermediary-1.20.1.jar",
        "net/velmoramc/zarn/zarn-0.3.1.jar",
        "org/lwjgl/lwjgl/3.3.3/lwjgl-3.3.3.jar",
        "org/ow2/asm/asm-tree/9.8/asm-tree-9.8.jar",
        "org/ow2/asm/asm/9.8/asm-9.8.jar",
    };
    // What the directory must hold afterwards: the launch jar, the server jar, the kept properties
    // and each library. Nothing is left of .fabric or .quilt.
    std::vector<std::string> expected_files{"fabric-server-launch.jar", "server.jar",
                                            "server.properties"};
    for (const auto& file : library_files) {
        expected_files.push_back("libraries/" + file);
    }
    std::sort(expected_files.begin(), expected_files.end());
    EXPECT_EQ(files_below(m_dir), expected_files) << ".fabric and .quilt are gone, nothing else";
    for (const auto& file : library_files) {
        // The Zarn jar is served from a versioned maven path but stored without the version
        // directory, so its expected bytes come from that served path.
        const std::string served = file.starts_with("net/velmoramc/zarn/")
                                       ? "/releases/net/velmoramc/zarn/0.3.1/zarn-0.3.1.jar"
                                       : "/releases/" + file;
        EXPECT_EQ(read_file(m_dir / "libraries" / file), world_file(served)) << file;
    }
    EXPECT_EQ(read_file(m_dir / "server.jar"), served_server_jar("1.20.1"));
    EXPECT_EQ(read_file(m_dir / "server.properties"), "motd=kept\n");

    // 12 notes: the start note, "Installing libraries", 8 per-file notes, the summary and
    // "Downloading server jar...".
    ASSERT_EQ(m_seen.size(), 12U);
    EXPECT_EQ(m_seen[0],
              (ProgressMessage{0.1F, "Installing Velmora Server for Minecraft 1.20.1 using Fabric "
                                     "Loader 0.16.14 to " +
                                         m_dir.string()}));
    EXPECT_EQ(m_seen[1], (ProgressMessage{0.2F, "Installing libraries"}));
    EXPECT_EQ(m_seen[10], (ProgressMessage{0.8F, "Downloaded 8 libraries!"}));
    EXPECT_EQ(m_seen[11], (ProgressMessage{0.9F, "Downloading server jar..."}));
    // The finishing order varies with the worker count, so the names are compared as a set. The
    // class-path check below then uses their actual order.
    const auto names = downloaded_names(m_seen, 8);
    std::set<std::string> expected_names;
    for (const auto& file : library_files) {
        expected_names.insert(fs::path(file).filename().string());
    }
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), expected_names);

    // The class path lists the files in the order their downloads finished.
    const fs::path launch_jar = m_dir / "fabric-server-launch.jar";
    const auto manifest = manifest_attributes(launch_jar);
    EXPECT_EQ(manifest.at("Main-Class"), k_launcher_main_class);
    EXPECT_EQ(manifest.at("Minecraft-Version"), "1.20.1");
    // Records the digest of the server jar this installation published.
    EXPECT_EQ(manifest.at("Server-Jar-SHA1"), server_world::served_server_jar_sha1("1.20.1"));
    std::string class_path;
    for (const auto& name : names) {
        // The match is on "/" plus the file name, so it is anchored at a whole file name and not
        // at some longer name that merely ends the same way.
        const auto file =
            std::find_if(library_files.begin(), library_files.end(),
                         [&](const std::string& f) { return f.ends_with("/" + name); });
        // Entries are separated by single spaces, with no leading space before the first.
        class_path += (class_path.empty() ? "" : " ") + ("libraries/" + *file);
    }
    EXPECT_EQ(manifest.at("Class-Path"), class_path);
    // The launcher reads the Zarn jar path, the loader class and the launch JSON's JVM arguments
    // from this entry.
    EXPECT_EQ(jar_entry(launch_jar, "velmora-args.json"),
              R"({"zarn_jar":"libraries/net/velmoramc/zarn/zarn-0.3.1.jar","main_class":")" +
                  std::string(k_fabric_server_launcher) +
                  R"(","jvm_args":["-Dvelmora.fixture.loader=fabric"]})");
    EXPECT_EQ(jar_entry(launch_jar, "fabric-server-launch.properties"),
              "launch.mainClass=net.fabricmc.loader.impl.launch.knot.KnotServer\n");

    // Shows that the launch JSON was fetched from the v3 path, which is built from the game
    // version and the loader version.
    const auto paths = request_paths();
    EXPECT_NE(std::find(paths.begin(), paths.end(),
                        "/v3/versions/fabric-loader/1.20.1/0.16.14/server/json"),
              paths.end());

    // The launcher starts the loader in a second JVM with the agent and the JSON's JVM arguments.
    const auto run = testing::run_process(
        {VELMORA_JAVA_EXECUTABLE, {"-jar", launch_jar.string(), "nogui"}, {}, {}, m_dir});
    EXPECT_EQ(run.exit_code, 0) << testing::describe(run);
    EXPECT_NE(run.out.find("velmora-fixture: zarn-agent version=0.3.1"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("velmora-fixture: fabric-server-launcher version=0.16.14"),
              std::string::npos)
        << run.out;
    // The JVM argument from the launch JSON reached the loader's JVM as a system property.
    EXPECT_NE(run.out.find("props={velmora.fixture.loader=fabric}"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("velmora-fixture: minecraft-server version=1.20.1 args=[nogui]"),
              std::string::npos)
        << run.out;
}

// The worker count becomes the test name suffix, so the runs read as 1 and 4.
INSTANTIATE_TEST_SUITE_P(Workers, ServerInstallerWorkersTest, ::testing::Values(1U, 4U),
                         [](const auto& info) { return std::to_string(info.param); });

TEST_F(ServerInstallerTest, QuiltWithoutZarnStartsTheLoaderDirectly) {
    // None of these directories exist. The installation has to create the whole chain.
    const fs::path nested = m_temp / "does" / "not" / "exist";
    auto r = server_world::request("1.20.1", net::LoaderType::Quilt, "0.28.1", nested);
    r.include_zarn = false;

    const auto installed = install(r);
    ASSERT_TRUE(installed) << installed.error();

    EXPECT_EQ(m_seen.front().text,
              "Installing Velmora Server for Minecraft 1.20.1 using Quilt Loader 0.28.1 to " +
                  nested.string());
    // Seven per-file notes, and none of them for the Zarn jar.
    EXPECT_EQ(downloaded_names(m_seen, 7).size(), 7U);
    EXPECT_FALSE(fs::exists(nested / "libraries" / "net" / "velmoramc" / "zarn"));
    const fs::path launch_jar = nested / "quilt-server-launch.jar";
    const auto manifest = manifest_attributes(launch_jar);
    // Without Zarn, the Quilt launch jar starts the loader class from the launch JSON directly.
    EXPECT_EQ(manifest.at("Main-Class"), "org.quiltmc.loader.impl.launch.knot.KnotServer");
    EXPECT_EQ(manifest.at("Minecraft-Version"), "1.20.1");
    // The launch jar has neither the launcher's arguments entry nor the Fabric properties entry,
    // and the Fabric-named launch jar is absent.
    EXPECT_EQ(jar_entry(launch_jar, "velmora-args.json"), std::nullopt);
    EXPECT_EQ(jar_entry(launch_jar, "fabric-server-launch.properties"), std::nullopt);
    EXPECT_FALSE(fs::exists(nested / "fabric-server-launch.jar"));

    const auto run = testing::run_process(
        {VELMORA_JAVA_EXECUTABLE, {"-jar", launch_jar.string(), "nogui"}, {}, {}, nested});
    EXPECT_EQ(run.exit_code, 0) << testing::describe(run);
    EXPECT_NE(run.out.find("velmora-fixture: quilt-knot-server version=0.28.1"), std::string::npos)
        << run.out;
    // No agent was attached, so the Zarn fixture never printed.
    EXPECT_EQ(run.out.find("zarn-agent"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("velmora-fixture: minecraft-server version=1.20.1 args=[nogui]"),
              std::string::npos)
        << run.out;
}

TEST_F(ServerInstallerTest, FourDownloadsRunSideBySideAndReportFractionsInCompletionOrder) {
    // The libraries come from a repository of their own, which answers only once all three are
    // asked for at the same time.
    testing::FixtureServer repository;
    // The repository answers nothing until three requests are open at once, waiting up to 60
    // seconds. A serial installer would stall here, and barrier_reached() would then be false.
    repository.hold_until_concurrent(3, std::chrono::seconds(60));
    // The jvm array mixes strings with an object and a number, to check which of them reach
    // velmora-args.json.
    route_server_json(net::LoaderType::Fabric, "four",
                      R"({"id":"x","mainClass":"net.fabricmc.loader.impl.launch.knot.KnotServer",)"
                      R"("arguments":{"jvm":["-Da=1",{"rules":[]},"-Db=2",3]},"libraries":[)" +
                          library("org.ow2.asm:asm:9.8", repository) + "," +
                          library("org.ow2.asm:asm-tree:9.8", repository) + "," +
                          library("net.fabricmc:sponge-mixin:0.15.5+mixin.0.8.7", repository) +
                          "]}");
    // With download_minecraft off, this file must survive byte for byte.
    write_file(m_dir / "server.jar", "an older server jar");
    auto r = server_world::request("1.20.2-rc1", net::LoaderType::Fabric, "four", m_dir);
    r.download_minecraft = false;

    const auto installed = install(r);
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_TRUE(repository.barrier_reached()) << "the library downloads were in flight at once";

    // 7 notes: start, "Installing libraries", four per-file notes, and the summary. No server jar
    // note appears, because download_minecraft is off. The fourth download is the Zarn jar, since
    // include_zarn is left as request() set it and velmora-args.json names it.
    ASSERT_EQ(m_seen.size(), 7U);
    EXPECT_EQ(m_seen[1], (ProgressMessage{0.2F, "Installing libraries"}));
    // 0.2 + 0.5 * k/4 for k = 1..4 gives 0.325, 0.45, 0.575 and 0.7, by position in the finishing
    // order.
    const float expected[] = {0.325F, 0.45F, 0.575F, 0.7F};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(m_seen[2 + i].fraction, expected[i]);
        EXPECT_TRUE(m_seen[2 + i].text.ends_with(", " + std::to_string(i + 1) + "/4"))
            << m_seen[2 + i].text;
    }
    EXPECT_EQ(m_seen[6], (ProgressMessage{0.8F, "Downloaded 4 libraries!"}));
    EXPECT_EQ(read_file(m_dir / "server.jar"), "an older server jar");
    // server.jar is the user's: the launch jar records that it published none.
    EXPECT_EQ(manifest_attributes(m_dir / "fabric-server-launch.jar").at("Server-Jar-SHA1"),
              "none");
    // Only strings reach the JVM arguments; without a loader library the fixed class is started.
    EXPECT_EQ(jar_entry(m_dir / "fabric-server-launch.jar", "velmora-args.json"),
              R"({"zarn_jar":"libraries/net/velmoramc/zarn/zarn-0.3.1.jar","main_class":")" +
                  std::string(k_fabric_server_launcher) + R"(","jvm_args":["-Da=1","-Db=2"]})");
}

// An empty but present "libraries" array is accepted. Only a missing or non-array one fails, as
// the failure cases show.
TEST_F(ServerInstallerTest, EmptyLibrariesWithoutZarnWriteAnEmptyClassPath) {
    route_server_json(
        net::LoaderType::Fabric, "empty",
        R"({"id":"x","mainClass":"net.fabricmc.loader.impl.launch.knot.KnotServer","libraries":[]})");
    auto r = server_world::request("1.20.2-rc1", net::LoaderType::Fabric, "empty", m_dir);
    r.include_zarn = false;
    const auto installed = install(r);
    ASSERT_TRUE(installed) << installed.error();
    // The exact sequence: no per-file notes, and the summary still comes at 0.8 with a count of 0.
    EXPECT_EQ(
        m_seen,
        (std::vector<ProgressMessage>{
            {0.1F, "Installing Velmora Server for Minecraft 1.20.2-rc1 using Fabric Loader empty "
                   "to " +
                       m_dir.string()},
            {0.2F, "Installing libraries"},
            {0.8F, "Downloaded 0 libraries!"},
            {0.9F, "Downloading server jar..."}}));
    const auto manifest = manifest_attributes(m_dir / "fabric-server-launch.jar");
    // Class-Path is written even when empty, rather than left out.
    EXPECT_EQ(manifest.at("Class-Path"), "");
    EXPECT_EQ(manifest.at("Main-Class"), k_fabric_server_launcher);
    EXPECT_EQ(read_file(m_dir / "server.jar"), served_server_jar("1.20.2-rc1"));
}

// The request path uses the intermediary's version and the gen2 prefix, while the notes and the
// manifest keep the game's own id.
TEST_F(ServerInstallerTest, ASideSuffixedIntermediaryNamesTheRequestButNotTheInstallation) {
    auto r = server_world::request("b1.7.3", net::LoaderType::Fabric, "0.16.14", m_dir);
    // Gives the intermediary a version that differs from the game id.
    r.intermediary->version = "b1.7.3-server";
    // Generation 2 puts "gen2/" in front of the loader path of the launch JSON request, as the
    // expected path shows.
    r.generation = 2U;
    r.include_zarn = false;
    const auto installed = install(r);
    ASSERT_TRUE(installed) << installed.error();
    const auto paths = request_paths();
    EXPECT_NE(std::find(paths.begin(), paths.end(),
                        "/v3/versions/gen2/fabric-loader/b1.7.3-server/0.16.14/server/json"),
              paths.end());
    EXPECT_TRUE(
        m_seen.front().text.starts_with("Installing Velmora Server for Minecraft b1.7.3 using"));
    EXPECT_EQ(manifest_attributes(m_dir / "fabric-server-launch.jar").at("Minecraft-Version"),
              "b1.7.3");
}

// The repository url is base_url + "/releases", with no trailing slash.
TEST_F(ServerInstallerTest, AUrlWithoutTrailingSlashGetsOneSlashBeforeTheJarPath) {
    route_server_json(
        net::LoaderType::Fabric, "slash",
        R"({"id":"x","mainClass":"m","libraries":[{"name":"org.ow2.asm:asm:9.8","url":")" +
            server().base_url() + R"(/releases"}]})");
    auto r = server_world::request("1.20.2-rc1", net::LoaderType::Fabric, "slash", m_dir);
    r.include_zarn = false;
    r.download_minecraft = false;
    const auto installed = install(r);
    ASSERT_TRUE(installed) << installed.error();
    const auto paths = request_paths();
    // Exactly one slash was inserted between "/releases" and the jar path.
    EXPECT_NE(std::find(paths.begin(), paths.end(), "/releases/org/ow2/asm/asm/9.8/asm-9.8.jar"),
              paths.end());
    EXPECT_EQ(read_file(m_dir / "libraries/org/ow2/asm/asm/9.8/asm-9.8.jar"),
              world_file("/releases/org/ow2/asm/asm/9.8/asm-9.8.jar"));
}

// One loader-library scenario: which coordinates the launch JSON lists, which served jar answers
// each one, and the Main-Class the launch jar must end up with.
struct LoaderLibraryCase {
    std::string name;
    std::vector<std::pair<std::string, std::string>> libraries; // coordinate, jar served for it
    std::string main_class;
};

// Lets gtest show the case's name instead of dumping its bytes.
void PrintTo(const LoaderLibraryCase& c, std::ostream* out) {
    *out << c.name;
}

class LoaderLibraryTest : public ServerInstallerTest,
                          public ::testing::WithParamInterface<LoaderLibraryCase> {};

// The class is taken from the manifest of the jar that was downloaded, not from the coordinate's
// version. A fabric-loader coordinate can carry a Quilt jar.
TEST_P(LoaderLibraryTest, TheFabricLoaderJarNamesTheClassToStart) {
    std::string libraries;
    for (const auto& [coordinate, served] : GetParam().libraries) {
        // Every coordinate in the cases is valid, so value() is expected to hold a path.
        const std::string jar_path = maven_coordinate_path(coordinate).value();
        testing::FixtureResponse response;
        response.body = world_file(served);
        response.content_type = "application/java-archive";
        // Each coordinate is routed on the shared server at its own maven path, with the chosen
        // jar's bytes.
        server().route("/releases/" + jar_path, response);
        libraries += (libraries.empty() ? "" : ",") + library(coordinate);
    }
    // A distinct loader version per case keeps each case's launch JSON route apart on the shared
    // server.
    const std::string version = "loader-" + GetParam().name;
    route_server_json(net::LoaderType::Fabric, version,
                      R"({"id":"x","mainClass":"m","libraries":[)" + libraries + "]}");
    auto r = server_world::request("1.20.2-rc1", net::LoaderType::Fabric, version, m_dir);
    r.include_zarn = false;
    r.download_minecraft = false;
    const auto installed = install(r);
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(manifest_attributes(m_dir / "fabric-server-launch.jar").at("Main-Class"),
              GetParam().main_class);
}

// Routes of the real loader jars in the fixture world, used here as bodies to serve under other
// coordinates.
const std::string k_quilt_loader_jar = jar_route("org/quiltmc", "quilt-loader", "0.28.1");
const std::string k_fabric_loader_jar = jar_route("net/fabricmc", "fabric-loader", "0.16.14");

// Matching takes the class from the jar behind a net.fabricmc fabric-loader coordinate. OtherGroup
// shows that another group is not treated as the loader, so the fixed class is used.
// LastOfTwoCounts shows that with two loader coordinates, the later one's jar decides.
INSTANTIATE_TEST_SUITE_P(
    Names, LoaderLibraryTest,
    ::testing::Values(LoaderLibraryCase{"Matching",
                                        {{"net.fabricmc:fabric-loader:7.1", k_quilt_loader_jar}},
                                        "org.quiltmc.loader.impl.launch.knot.KnotServer"},
                      LoaderLibraryCase{"OtherGroup",
                                        {{"com.example:fabric-loader:7.2", k_quilt_loader_jar}},
                                        k_fabric_server_launcher},
                      LoaderLibraryCase{"LastOfTwoCounts",
                                        {{"net.fabricmc:fabric-loader:7.3", k_fabric_loader_jar},
                                         {"net.fabricmc:fabric-loader:7.4", k_quilt_loader_jar}},
                                        "org.quiltmc.loader.impl.launch.knot.KnotServer"}),
    [](const auto& info) { return info.param.name; });

// A launch JSON that must make the installation fail, and the exact error it must end with.
struct FailureCase {
    std::string name;
    // Also decides whether mainClass (Fabric) or launcherMainClass (Quilt) is the key that names
    // the class.
    net::LoaderType loader = net::LoaderType::Fabric;
    std::string launch_json; // "{{LIB:coordinate}}" marks a library entry on the repository
    std::string expected;    // "{{BASE_URL}}" stands for the server's address
    // None of the cases below set this, so every failure case runs without Zarn.
    bool include_zarn = false;
};

void PrintTo(const FailureCase& c, std::ostream* out) {
    *out << c.name;
}

// Fills in the placeholders of a case, so the same strings can name a different fixture address on
// each run.
std::string expand(std::string text) {
    // The search restarts from the beginning after each replacement, because the replacement
    // changes the length and shifts later positions.
    for (auto at = text.find("{{LIB:"); at != std::string::npos; at = text.find("{{LIB:")) {
        const auto end = text.find("}}", at);
        // 6 is the length of "{{LIB:", and end + 2 takes in the closing braces. For
        // "{{LIB:a:b:1}}" at 0, end is 11: the 13 characters are replaced by library("a:b:1").
        text.replace(at, end + 2 - at, library(text.substr(at + 6, end - at - 6)));
    }
    // Library entries are expanded first, so any BASE_URL marker they produce is replaced here
    // too.
    for (auto at = text.find("{{BASE_URL}}"); at != std::string::npos;
         at = text.find("{{BASE_URL}}")) {
        // 12 is the length of "{{BASE_URL}}".
        text.replace(at, 12, server().base_url());
    }
    return text;
}

class ServerInstallerFailureTest : public ServerInstallerTest,
                                   public ::testing::WithParamInterface<FailureCase> {};

// Some cases fail while parsing and others during or after downloads. In every case the run must
// stop before the launch jar and before the server jar.
TEST_P(ServerInstallerFailureTest, EndsWithTheMessageAndWritesNoLaunchJar) {
    const auto& c = GetParam();
    const std::string version = "fail-" + c.name;
    route_server_json(c.loader, version, expand(c.launch_json));
    auto r = server_world::request("1.20.2-rc1", c.loader, version, m_dir);
    r.include_zarn = c.include_zarn;

    const auto installed = install(r);
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), expand(c.expected));
    EXPECT_FALSE(fs::exists(m_dir / "fabric-server-launch.jar"));
    EXPECT_FALSE(fs::exists(m_dir / "quilt-server-launch.jar"));
    EXPECT_FALSE(fs::exists(m_dir / "server.jar"));
    // Nothing lands beside the server directory. (Inside it, a library download that the
    // failure cancelled may still be removing its temporary file on the I/O thread.)
    for (const auto& file : files_below(m_temp.path())) {
        // The trailing slash requires the file to be inside the directory. A sibling whose name
        // merely starts with the same text would not pass.
        EXPECT_TRUE(file.starts_with(m_dir.filename().string() + "/")) << file;
    }
}

// Members without braces, spliced into "{...}" together with a libraries member.
const std::string k_main =
    R"("id":"x","mainClass":"net.fabricmc.loader.impl.launch.knot.KnotServer")";

// The start of an asm library entry on the repository, open for one more member.
const std::string k_asm_with = R"({"name":"org.ow2.asm:asm:9.8","url":"{{BASE_URL}}/releases/",)";

// The error text for a library member that is present but of the wrong form, such as a sha1 or a
// size.
std::string invalid_asm_member(const std::string& key, const std::string& value,
                               const std::string& expected) {
    return "The loader launch JSON gives library org.ow2.asm:asm:9.8 an invalid \"" + key +
           "\": " + value + " (expected " + expected + ")";
}

// `shown` is the offending value as the error prints it, quoted and with control characters
// escaped.
std::string invalid_quilt_main_class(const std::string& shown) {
    return "The loader launch JSON gives an invalid \"launcherMainClass\": " + shown +
           " (expected a Java class name)";
}

// Builds the expected error through HttpError::describe, so the case matches the exact Builder
// formatting of the joined URL and the quoted cause without spelling it out.
std::string refused_asm_url(const std::string& repository, const std::string& cause) {
    return "Failed to download library: " +
           net::HttpError{net::HttpError::Kind::Builder,
                          repository + "org/ow2/asm/asm/9.8/asm-9.8.jar", std::nullopt,
                          net::quote_debug(cause)}
               .describe();
}

// The cases cover a missing or non-string url and name (each gives the same message), a missing or
// non-array libraries list, a missing or wrong main class key per loader, class names that would
// break the manifest, a 404, bad coordinates, malformed sha1 and size values, and refused URL
// schemes or hosts.
INSTANTIATE_TEST_SUITE_P(
    Cases, ServerInstallerFailureTest,
    ::testing::Values(
        FailureCase{
            "SecondLibraryWithoutUrl", net::LoaderType::Fabric,
            "{" + k_main +
                R"(,"libraries":[{{LIB:org.ow2.asm:asm:9.8}},{"name":"org.ow2.asm:asm-tree:9.8"}]})",
            "Library had no url!"},
        FailureCase{"UrlNotAString", net::LoaderType::Fabric,
                    "{" + k_main + R"(,"libraries":[{"name":"org.ow2.asm:asm:9.8","url":7}]})",
                    "Library had no url!"},
        FailureCase{"LibraryWithoutName", net::LoaderType::Fabric,
                    "{" + k_main + R"(,"libraries":[{"url":"{{BASE_URL}}/releases/"}]})",
                    "Library had no name!"},
        FailureCase{"LibraryNotAnObject", net::LoaderType::Fabric,
                    "{" + k_main + R"(,"libraries":["a:b:c"]})", "Library had no name!"},
        FailureCase{"NoLibraries", net::LoaderType::Fabric, "{" + k_main + "}",
                    "No libraries were specified"},
        FailureCase{"LibrariesNotAnArray", net::LoaderType::Fabric,
                    "{" + k_main + R"(,"libraries":{}})", "No libraries were specified"},
        FailureCase{"FabricWithoutMainClass", net::LoaderType::Fabric,
                    R"({"id":"x","launcherMainClass":"a.B","libraries":[]})",
                    "Could not find main class entry"},
        FailureCase{"QuiltWithoutLauncherMainClass", net::LoaderType::Quilt,
                    R"({"id":"x","mainClass":"a.B","libraries":[]})",
                    "Could not find main class entry"},
        FailureCase{"MainClassNotAString", net::LoaderType::Fabric,
                    R"({"id":"x","mainClass":1,"libraries":[]})",
                    "Could not find main class entry"},
        // The class to start goes into the manifest, which has no escape for a line break.
        FailureCase{"QuiltMainClassWithCarriageReturn", net::LoaderType::Quilt,
                    R"({"id":"x","launcherMainClass":"a.B\rX-Injected: yes","libraries":[]})",
                    invalid_quilt_main_class(R"("a.B\rX-Injected: yes")")},
        FailureCase{"QuiltMainClassWithLineFeed", net::LoaderType::Quilt,
                    R"({"id":"x","launcherMainClass":"a.B\nX-Injected: yes","libraries":[]})",
                    invalid_quilt_main_class(R"("a.B\nX-Injected: yes")")},
        FailureCase{
            "QuiltMainClassWithCrLf", net::LoaderType::Quilt,
            R"({"id":"x","launcherMainClass":"a.B\r\nClass-Path: ../../../tmp/evil.jar","libraries":[]})",
            invalid_quilt_main_class(R"("a.B\r\nClass-Path: ../../../tmp/evil.jar")")},
        FailureCase{"QuiltMainClassWithNul", net::LoaderType::Quilt,
                    R"({"id":"x","launcherMainClass":"a.B\u0000X","libraries":[]})",
                    invalid_quilt_main_class(R"("a.B\u0000X")")},
        FailureCase{"QuiltMainClassEmpty", net::LoaderType::Quilt,
                    R"({"id":"x","launcherMainClass":"","libraries":[]})",
                    invalid_quilt_main_class(R"("")")},
        FailureCase{"QuiltMainClassAPath", net::LoaderType::Quilt,
                    R"({"id":"x","launcherMainClass":"../evil/Main","libraries":[]})",
                    invalid_quilt_main_class(R"("../evil/Main")")},
        FailureCase{
            "LibraryAnswers404", net::LoaderType::Fabric,
            "{" + k_main +
                R"(,"libraries":[{{LIB:org.ow2.asm:asm:9.8}},{{LIB:org.example:missing:1.0}}]})",
            "Failed to download library: Error { kind: Status(404), url: "
            "\"{{BASE_URL}}/releases/org/example/missing/1.0/missing-1.0.jar\" }"},
        FailureCase{
            "NameWithTooFewColons", net::LoaderType::Fabric,
            "{" + k_main +
                R"(,"libraries":[{"name":"org.example.lonely","url":"{{BASE_URL}}/releases/"}]})",
            "Failed to download library: Invalid maven coordinate: org.example.lonely"},
        FailureCase{
            "NameLeavingTheDirectory", net::LoaderType::Fabric,
            "{" + k_main +
                R"(,"libraries":[{"name":"org.ow2:../../../../../asm:9.8","url":"{{BASE_URL}}/releases/"}]})",
            "Failed to download library: Invalid maven coordinate: "
            "org.ow2:../../../../../asm:9.8"},
        // A digest or size that is there must be one: the jar would otherwise go unchecked.
        FailureCase{"LibrarySha1Empty", net::LoaderType::Fabric,
                    "{" + k_main + R"(,"libraries":[)" + k_asm_with + R"("sha1":""}]})",
                    invalid_asm_member("sha1", R"("")", "40 hexadecimal digits")},
        FailureCase{"LibrarySha1Short", net::LoaderType::Fabric,
                    "{" + k_main + R"(,"libraries":[)" + k_asm_with + R"("sha1":"abc"}]})",
                    invalid_asm_member("sha1", R"("abc")", "40 hexadecimal digits")},
        FailureCase{"LibrarySha1NotHexadecimal", net::LoaderType::Fabric,
                    "{" + k_main + R"(,"libraries":[)" + k_asm_with + R"("sha1":")" +
                        std::string(39, 'a') + R"(z"}]})",
                    invalid_asm_member("sha1", '"' + std::string(39, 'a') + "z\"",
                                       "40 hexadecimal digits")},
        FailureCase{"LibrarySha1Number", net::LoaderType::Fabric,
                    "{" + k_main + R"(,"libraries":[)" + k_asm_with + R"("sha1":5}]})",
                    invalid_asm_member("sha1", "5", "40 hexadecimal digits")},
        FailureCase{"LibrarySha1WithAControlCharacter", net::LoaderType::Fabric,
                    "{" + k_main + R"(,"libraries":[)" + k_asm_with + R"("sha1":"\u001b[2J"}]})",
                    invalid_asm_member("sha1", R"("\u001b[2J")", "40 hexadecimal digits")},
        FailureCase{"LibrarySizeNegative", net::LoaderType::Fabric,
                    "{" + k_main + R"(,"libraries":[)" + k_asm_with + R"("size":-1}]})",
                    invalid_asm_member("size", "-1", "a whole number of bytes")},
        FailureCase{"LibrarySizeFraction", net::LoaderType::Fabric,
                    "{" + k_main + R"(,"libraries":[)" + k_asm_with + R"("size":1.5}]})",
                    invalid_asm_member("size", "1.5", "a whole number of bytes")},
        FailureCase{"LibrarySizeText", net::LoaderType::Fabric,
                    "{" + k_main + R"(,"libraries":[)" + k_asm_with + R"("size":"12"}]})",
                    invalid_asm_member("size", R"("12")", "a whole number of bytes")},
        FailureCase{"LibrarySizeBoolean", net::LoaderType::Fabric,
                    "{" + k_main + R"(,"libraries":[)" + k_asm_with + R"("size":true}]})",
                    invalid_asm_member("size", "true", "a whole number of bytes")},
        // A library's address must be https (plain http is upgraded) and name a host.
        FailureCase{"LibraryUrlWithoutScheme", net::LoaderType::Fabric,
                    "{" + k_main +
                        R"(,"libraries":[{"name":"org.ow2.asm:asm:9.8","url":"127.0.0.1:9/r/"}]})",
                    refused_asm_url("127.0.0.1:9/r/",
                                    "the URL has no scheme (a URL from a document is "
                                    "fetched over https only)")},
        FailureCase{
            "LibraryUrlFtp", net::LoaderType::Fabric,
            "{" + k_main +
                R"(,"libraries":[{"name":"org.ow2.asm:asm:9.8","url":"ftp://127.0.0.1:9/r/"}]})",
            refused_asm_url("ftp://127.0.0.1:9/r/", "the scheme ftp is not https (a URL from a "
                                                    "document is fetched over https only)")},
        FailureCase{"LibraryUrlWithoutHost", net::LoaderType::Fabric,
                    "{" + k_main +
                        R"(,"libraries":[{"name":"org.ow2.asm:asm:9.8","url":"https:///r/"}]})",
                    refused_asm_url("https:///r/", "the URL has no host")}),
    [](const auto& info) { return info.param.name; });

// The fixture repository is reached over https, so a successful download shows that the http
// address was upgraded.
TEST_F(ServerInstallerTest, ALibraryUrlOverPlainHttpIsFetchedOverHttps) {
    // substr(5) drops "https" and keeps "://host:port", which turns the base URL into its http
    // form.
    const std::string plain = "http" + server().base_url().substr(5) + "/releases/";
    route_server_json(net::LoaderType::Fabric, "plain-http",
                      "{" + k_main + R"(,"libraries":[{"name":"org.ow2.asm:asm:9.8","url":")" +
                          plain + R"("}]})");
    auto r = server_world::request("1.20.2-rc1", net::LoaderType::Fabric, "plain-http", m_dir);
    r.include_zarn = false;
    r.download_minecraft = false;
    const auto installed = install(r);
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(read_file(m_dir / "libraries/org/ow2/asm/asm/9.8/asm-9.8.jar"),
              world_file("/releases/org/ow2/asm/asm/9.8/asm-9.8.jar"));
}

// Both downloads finish, and then the loader jar is read for its class, so the failure comes after
// the summary note.
TEST_F(ServerInstallerTest, ALoaderJarWithoutMainClassEndsTheInstallation) {
    testing::FixtureResponse plain_jar;
    // The asm jar's bytes served as the loader: a jar whose manifest has no Main-Class.
    plain_jar.body = world_file(jar_route("org/ow2/asm", "asm", "9.8"));
    plain_jar.content_type = "application/java-archive";
    server().route(jar_route("net/fabricmc", "fabric-loader", "6.6.6"), plain_jar);
    route_server_json(net::LoaderType::Fabric, "plain-loader",
                      "{" + k_main + R"(,"libraries":[)" +
                          library("net.fabricmc:fabric-loader:6.6.6") + "]}");
    auto r = server_world::request("1.20.2-rc1", net::LoaderType::Fabric, "plain-loader", m_dir);
    r.include_zarn = false;
    const auto installed = install(r);
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), "Couldn't find 'Main-Class: ' attribute in jar manifest!");
    // The last note is the summary, so the installation stopped before "Downloading server
    // jar...".
    EXPECT_EQ(m_seen.back(), (ProgressMessage{0.8F, "Downloaded 1 libraries!"}));
    EXPECT_FALSE(fs::exists(m_dir / "fabric-server-launch.jar"));
}

TEST_F(ServerInstallerTest, ALoaderJarWhoseMainClassIsNoClassNameEndsTheInstallation) {
    using namespace std::string_literals;
    // Manifest lines for jars built below. Each must be refused as a class name, and `shown` is
    // how the error prints the value.
    const struct {
        std::string label;
        std::string main_class_line; // of the served jar's manifest
        std::string shown;
    } cases[] = {
        {"nul", "Main-Class: a.B\0X\r\n"s, R"("a.B\u0000X")"},
        {"space", "Main-Class: a.B X\r\n", R"("a.B X")"},
        {"empty", "Main-Class: \r\n", R"("")"},
    };
    for (const auto& c : cases) {
        const fs::path built = m_temp / ("loader-" + c.label + ".jar");
        // The jar is written beside `built` and becomes visible only after finish() and publish().
        auto writer = platform::ZipWriter::create_beside(built);
        ASSERT_TRUE(writer) << writer.error();
        ASSERT_TRUE(writer->add_file("META-INF/MANIFEST.MF",
                                     "Manifest-Version: 1.0\r\n" + c.main_class_line + "\r\n"));
        ASSERT_TRUE(writer->finish());
        ASSERT_TRUE(writer->publish());
        testing::FixtureResponse jar;
        jar.body = read_file(built);
        jar.content_type = "application/java-archive";
        // A distinct loader version and launch JSON per case, so no case is answered by an earlier
        // case's route.
        const std::string version = "6.6.6-" + c.label;
        server().route(jar_route("net/fabricmc", "fabric-loader", version), jar);
        route_server_json(net::LoaderType::Fabric, "odd-" + c.label,
                          "{" + k_main + R"(,"libraries":[)" +
                              library("net.fabricmc:fabric-loader:" + version) + "]}");
        auto r =
            server_world::request("1.20.2-rc1", net::LoaderType::Fabric, "odd-" + c.label, m_dir);
        r.include_zarn = false;
        // All cases share m_dir. Each earlier failure left no launch jar or server.jar, so the
        // checks below still apply per case.
        const auto installed = install(r);
        ASSERT_FALSE(installed) << c.label;
        EXPECT_EQ(installed.error(), "The jar of library net.fabricmc:fabric-loader:" + version +
                                         " gives an invalid \"Main-Class\": " + c.shown +
                                         " (expected a Java class name)");
        EXPECT_FALSE(fs::exists(m_dir / "fabric-server-launch.jar")) << c.label;
        EXPECT_FALSE(fs::exists(m_dir / "server.jar")) << c.label;
    }
}

TEST_F(ServerInstallerTest, AGameVersionWithALineBreakOrNulIsRefusedBeforeAnyRequest) {
    using namespace std::string_literals;
    // Suffixes appended to the game id, and how the error escapes them.
    const struct {
        std::string suffix;
        std::string shown;
    } cases[] = {
        {"\rX-Injected: yes", "\\u{d}X-Injected: yes"},
        {"\nX-Injected: yes", "\\u{a}X-Injected: yes"},
        {"\r\nX-Injected: yes", "\\u{d}\\u{a}X-Injected: yes"},
        {"\0X"s, "\\u{0}X"},
    };
    // An old loader directory that must still be there after the refusal.
    fs::create_directories(m_dir / ".fabric");
    for (const auto& c : cases) {
        auto r = server_world::request("1.20.2-rc1", net::LoaderType::Quilt, "0.28.1", m_dir);
        r.game_version.id += c.suffix;
        // Cleared for each case, so the check below sees only this case's requests.
        server().clear_requests();
        const auto installed = install(r);
        ASSERT_FALSE(installed) << c.shown;
        EXPECT_EQ(installed.error(), "Refusing to write the Minecraft-Version \"1.20.2-rc1" +
                                         c.shown +
                                         "\" into the launch jar: a manifest value cannot hold "
                                         "a line break or NUL");
        // The id is checked before any launch JSON or jar is requested.
        EXPECT_EQ(request_paths(), std::vector<std::string>{});
        EXPECT_TRUE(fs::exists(m_dir / ".fabric")) << "removed although nothing is installed";
        // .fabric holds no files, so the listing is empty even though the directory remains.
        EXPECT_EQ(files_below(m_dir), std::vector<std::string>{});
    }
}

// The launch JSON route for this loader version does not exist, so the fetch answers 404.
TEST_F(ServerInstallerTest, ALaunchJsonThatCannotBeFetchedEndsTheInstallation) {
    auto r = server_world::request("1.20.2-rc1", net::LoaderType::Fabric, "no-such-loader", m_dir);
    const auto installed = install(r);
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(),
              "Error { kind: Status(404), url: \"" + server().base_url() +
                  "/v3/versions/fabric-loader/1.20.2-rc1/no-such-loader/server/json\" }");
    // The JSON is fetched after the start note and before "Installing libraries".
    EXPECT_EQ(m_seen.size(), 1U) << "only the start note";
}

// The latest Zarn version is asked for at this path, and a 503 there ends the run.
TEST_F(ServerInstallerTest, AFailingZarnVersionRequestEndsTheInstallation) {
    const std::string path = "/api/maven/latest/version/releases/net/velmoramc/zarn";
    testing::Fault fault{FaultKind::Status};
    fault.status = 503;
    // Stays in force until the next test's SetUp clears it.
    server().fault(path, fault);
    auto r = server_world::request("1.20.1", net::LoaderType::Fabric, "0.16.14", m_dir);
    const auto installed = install(r);
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(),
              "Error { kind: Status(503), url: \"" + server().base_url() + path + "\" }");
    EXPECT_FALSE(fs::exists(m_dir / "fabric-server-launch.jar"));
}

TEST_F(ServerInstallerTest, AZarnVersionThatWouldAddADirectoryIsRefused) {
    const std::string path = "/api/maven/latest/version/releases/net/velmoramc/zarn";
    testing::FixtureResponse evil;
    // A version that, used as a file name, would leave the libraries directory.
    evil.body = R"({"isSnapshot":false,"version":"../../../../../escaped"})";
    server().route(path, evil);
    auto r = server_world::request("1.20.2-rc1", net::LoaderType::Fabric, "0.16.14", m_dir);
    const auto installed = install(r);
    // The real route is restored before any ASSERT can end the test, because SetUp clears faults
    // and requests but not routes. Later tests would otherwise get the bad version.
    testing::FixtureResponse original;
    original.body = world_file(path);
    server().route(path, original);

    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), "Invalid Zarn version: ../../../../../escaped");
    EXPECT_FALSE(fs::exists(m_dir / "fabric-server-launch.jar"));
    // Neither next to the server directory nor inside it was a jar written under the bad name.
    EXPECT_FALSE(fs::exists(m_temp / "escaped.jar"));
    EXPECT_FALSE(fs::exists(m_dir / "escaped.jar"));
}

TEST_F(ServerInstallerTest, AFailureWhileOthersAreInFlightCancelsThemAndWritesNoLaunchJar) {
    testing::FixtureServer repository;
    route_server_json(
        net::LoaderType::Fabric, "in-flight",
        "{" + k_main + R"(,"libraries":[)" + library("org.ow2.asm:asm:9.8", repository) + "," +
            library("org.ow2.asm:asm-tree:9.8", repository) + "," +
            library("net.fabricmc:sponge-mixin:0.15.5+mixin.0.8.7", repository) + "]}");
    const std::string failing = jar_route("org/ow2/asm", "asm-tree", "9.8");
    testing::Fault slow{FaultKind::SlowResponse};
    slow.delay = std::chrono::minutes(2);
    // The two slow answers would take two minutes, and the third connection closes before its
    // body. The barrier holds all three until they are open together, so the failure happens while
    // the other two are in flight.
    repository.fault(jar_route("org/ow2/asm", "asm", "9.8"), slow);
    repository.fault(jar_route("net/fabricmc", "sponge-mixin", "0.15.5+mixin.0.8.7"), slow);
    repository.fault(failing, testing::Fault{FaultKind::CloseBeforeBody});
    repository.hold_until_concurrent(3, std::chrono::seconds(60));
    auto r = server_world::request("1.20.2-rc1", net::LoaderType::Fabric, "in-flight", m_dir);
    r.include_zarn = false;

    // Measures whether the failed install returns without waiting for the slow answers.
    const auto started = std::chrono::steady_clock::now();
    const auto installed = install(r);
    const auto took = std::chrono::steady_clock::now() - started;

    EXPECT_TRUE(repository.barrier_reached()) << "all three were in flight when one failed";
    ASSERT_FALSE(installed);
    EXPECT_TRUE(
        installed.error().starts_with("Failed to download library: Error { kind: Request, url: \"" +
                                      repository.base_url() + failing + "\", source: \""))
        << installed.error();
    // The slow ones were not waited for: they would answer only after two minutes.
    EXPECT_LT(took, std::chrono::minutes(1));
    // Neither a library nor any other file is left in the server directory.
    EXPECT_EQ(files_below(m_dir), std::vector<std::string>{});
    // Only the start note and "Installing libraries" arrive. No per-file note comes, because no
    // download finished.
    ASSERT_EQ(m_seen.size(), 2U);
    EXPECT_EQ(m_seen[1], (ProgressMessage{0.2F, "Installing libraries"}));
}

// The game's version data has no server download, which is only discovered at the server jar step.
TEST_F(ServerInstallerTest, AGameWithoutServerDownloadFailsBeforeTheLaunchJar) {
    auto r = server_world::request("23w13a", net::LoaderType::Fabric, "0.16.14", m_dir);
    // Without an intermediary, the launch JSON path uses the game id itself, as the request path
    // checked below shows.
    r.intermediary.reset();
    r.include_zarn = false;
    const auto installed = install(r);
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), "Version does not have download for side server");
    // The last note is the server jar note, so the libraries and the launch JSON had gone through
    // first.
    EXPECT_EQ(m_seen.back(), (ProgressMessage{0.9F, "Downloading server jar..."}));
    EXPECT_FALSE(fs::exists(m_dir / "fabric-server-launch.jar"));
    EXPECT_FALSE(fs::exists(m_dir / "server.jar"));
    const auto paths = request_paths();
    EXPECT_NE(std::find(paths.begin(), paths.end(),
                        "/v3/versions/fabric-loader/23w13a/0.16.14/server/json"),
              paths.end());
}

// The server directory's parent is a regular file, so the directory cannot be created.
TEST_F(ServerInstallerTest, AServerDirectoryThatIsAFileFails) {
    write_file(m_dir, "not a directory");
    auto r = server_world::request("1.20.1", net::LoaderType::Fabric, "0.16.14", m_dir / "sub");
    const auto installed = install(r);
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), "Not a directory (os error 20)");
    // The failure comes before even the start note is sent.
    EXPECT_TRUE(m_seen.empty());
}

// A repository URL and the full jar URL it must join to.
struct UrlCase {
    std::string url;
    std::string expected;
};

void PrintTo(const UrlCase& c, std::ostream* out) {
    *out << c.url;
}

// Parameterized over UrlCase. library_url is called directly, so no fixture server is involved.
class LibraryUrlTest : public ::testing::TestWithParam<UrlCase> {};

// Joins a repository URL with a maven jar path.
TEST_P(LibraryUrlTest, JoinsWithExactlyOneSlash) {
    EXPECT_EQ(library_url(GetParam().url, "a/b/1/b-1.jar"), GetParam().expected);
}

// One slash is added only when the base lacks one. An empty base leaves the path with a leading
// slash.
INSTANTIATE_TEST_SUITE_P(
    Urls, LibraryUrlTest,
    ::testing::Values(UrlCase{"https://h/releases/", "https://h/releases/a/b/1/b-1.jar"},
                      UrlCase{"https://h/releases", "https://h/releases/a/b/1/b-1.jar"},
                      UrlCase{"", "/a/b/1/b-1.jar"}));

// Spaces in path segments become %20, while '+' and the repository part (including its space) are
// left as given.
TEST(LibraryUrlTest, EncodesEachSegmentOfTheJarPath) {
    EXPECT_EQ(library_url("https://h/releases/", "n/v/i/1.14 Pre 5/i-1.14 Pre 5.jar"),
              "https://h/releases/n/v/i/1.14%20Pre%205/i-1.14%20Pre%205.jar");
    EXPECT_EQ(library_url("https://h/a b", "x/1+2/x-1+2.jar"), "https://h/a b/x/1+2/x-1+2.jar");
}

TEST(ZarnJarLocationTest, NamesOneFileBelowTheLibraries) {
    EXPECT_EQ(zarn_jar_location("/srv/libraries", "0.3.1"),
              fs::path("/srv/libraries/net/velmoramc/zarn/zarn-0.3.1.jar"));
    EXPECT_EQ(zarn_jar_location("/srv/libraries", "1/2").error(), "Invalid Zarn version: 1/2");
    EXPECT_EQ(zarn_jar_location("/srv/libraries", "..").error(), "Invalid Zarn version: ..");
    EXPECT_EQ(zarn_jar_location("/srv/libraries", "").error(), "Invalid Zarn version: ");
    EXPECT_EQ(zarn_jar_location("/srv/libraries", "1\\2").error(), "Invalid Zarn version: 1\\2");
    EXPECT_EQ(zarn_jar_location("/srv/libraries", std::string("..\0", 3)).error(),
              "Invalid Zarn version: ..\\u{0}");
}

} // namespace
} // namespace velmora::actions::server
