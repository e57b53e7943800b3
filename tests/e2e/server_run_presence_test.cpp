#include "actions/server/jar_manifest.hpp"
#include "e2e/installer_run.hpp"
#include "support/fixture_server.hpp"
#include "support/launch_jar_rewrite.hpp"
#include "support/properties_check.hpp"
#include "support/run_process.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::contains;
using testing::FixtureServer;
using testing::hex_bytes;
using testing::k_install_report;
using testing::k_properties_check_source;
using testing::ProcessResult;
using testing::run_installer;
using testing::TempDir;
using testing::world_file;

// The game's server jar of `game_id` as the world serves it, by its details document.
std::string served_server_jar(const std::string& game_id) {
    const auto details =
        nlohmann::json::parse(world_file("/mc-versions/details/" + game_id + ".json"));
    const std::string url = details["downloads"]["server"]["url"];
    return world_file(url.substr(std::string(testing::k_base_url_marker).size()));
}

// Whether `dir`/server.jar is the one the world serves for `game_id` (compared, not printed: it
// is binary).
bool holds_server_jar_of(const fs::path& dir, const std::string& game_id) {
    return fs::is_regular_file(dir / "server.jar") &&
           testing::read_file(dir / "server.jar") == served_server_jar(game_id);
}

std::string recorded_version(const fs::path& launch_jar) {
    const auto version = actions::server::read_manifest_attribute(launch_jar, "Minecraft-Version");
    return version ? *version : "(unreadable: " + version.error() + ")";
}

// `server -m <game> <options> -d srv run` with the real java, in `temp`.
ProcessResult run_server(const FixtureServer& server, const TempDir& temp, const std::string& game,
                         const std::vector<std::string>& options = {}) {
    std::vector<std::string> args{"server", "-m", game, "-d", "srv"};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {"run", "--java", VELMORA_JAVA_EXECUTABLE});
    return run_installer(server, args, temp.path());
}

// `server -m <game> <options> -d srv`, which must succeed.
void install(const FixtureServer& server, const TempDir& temp, const std::string& game,
             const std::vector<std::string>& options = {}) {
    std::vector<std::string> args{"server", "-m", game, "-d", "srv"};
    args.insert(args.end(), options.begin(), options.end());
    const ProcessResult installed = run_installer(server, args, temp.path());
    ASSERT_EQ(installed.exit_code, 0) << testing::describe(installed);
}

// The run installed the server anew and started it with the game jar of `game`.
void expect_installed_and_started(const ProcessResult& result, const fs::path& dir,
                                  const std::string& game) {
    EXPECT_EQ(result.exit_code, 0) << testing::describe(result);
    EXPECT_TRUE(contains(result.out, k_install_report)) << result.out;
    EXPECT_TRUE(contains(result.out, "velmora-fixture: minecraft-server version=" + game + " "))
        << result.out;
    EXPECT_TRUE(holds_server_jar_of(dir, game)) << game;
}

TEST(ServerRunPresenceE2eTest, AnotherInstallationsServerJarMakesRunInstallAgain) {
    FixtureServer server;
    TempDir temp;
    const fs::path dir = temp / "srv";
    install(server, temp, "1.12.2");
    install(server, temp, "1.16.5", {"--loader-type", "quilt"});
    ASSERT_EQ(recorded_version(dir / "fabric-server-launch.jar"), "1.12.2");
    ASSERT_TRUE(holds_server_jar_of(dir, "1.16.5"));

    // Started as it stands, the 1.12.2 loader would run the 1.16.5 game.
    const ProcessResult result = run_server(server, temp, "1.12.2", {"--loader-type", "fabric"});
    expect_installed_and_started(result, dir, "1.12.2");
    EXPECT_FALSE(contains(result.out, "version=1.16.5")) << result.out;
}

struct MissingCase {
    std::string name;
    std::string path; // below the server directory
};

void PrintTo(const MissingCase& c, std::ostream* out) {
    *out << c.name;
}

class ServerRunMissingE2eTest : public ::testing::TestWithParam<MissingCase> {};

TEST_P(ServerRunMissingE2eTest, AMissingFileMakesRunInstallAgain) {
    const MissingCase& c = GetParam();
    FixtureServer server;
    TempDir temp;
    const fs::path dir = temp / "srv";
    install(server, temp, "1.20.1", {"--loader-version", "0.16.14"});
    ASSERT_TRUE(fs::exists(dir / c.path)) << c.path;
    fs::remove_all(dir / c.path);

    const ProcessResult result =
        run_server(server, temp, "1.20.1", {"--loader-version", "0.16.14"});
    expect_installed_and_started(result, dir, "1.20.1");
    EXPECT_TRUE(fs::exists(dir / c.path)) << c.path;
}

INSTANTIATE_TEST_SUITE_P(
    Files, ServerRunMissingE2eTest,
    ::testing::Values(MissingCase{"ServerJar", "server.jar"},
                      MissingCase{
                          "LoaderLibrary",
                          "libraries/net/fabricmc/fabric-loader/0.16.14/fabric-loader-0.16.14.jar"},
                      MissingCase{"LibrariesDirectory", "libraries"}),
    [](const auto& info) { return info.param.name; });

TEST(ServerRunPresenceE2eTest, ALaunchJarFromBeforeTheServerJarRecordMakesRunInstallAgain) {
    FixtureServer server;
    TempDir temp;
    const fs::path dir = temp / "srv";
    install(server, temp, "1.20.1");
    testing::drop_manifest_line(dir / "fabric-server-launch.jar", "Server-Jar-SHA1: ");
    ASSERT_FALSE(actions::server::read_manifest_attribute(dir / "fabric-server-launch.jar",
                                                          "Server-Jar-SHA1"));

    const ProcessResult result = run_server(server, temp, "1.20.1");
    expect_installed_and_started(result, dir, "1.20.1");
    EXPECT_TRUE(actions::server::read_manifest_attribute(dir / "fabric-server-launch.jar",
                                                         "Server-Jar-SHA1"));
}

// Whether `server` saw a request that belongs to an installation rather than to the version
// lookup: a library, the server jar, the loader's server document.
bool saw_installation(const FixtureServer& server) {
    for (const auto& request : server.requests()) {
        if (request.path.starts_with("/releases/") || request.path.starts_with("/v1/objects/") ||
            request.path.ends_with("/server/json")) {
            return true;
        }
    }
    return false;
}

TEST(ServerRunPresenceE2eTest, WithoutADownloadedServerJarTheUsersOwnIsStartedAsItIs) {
    FixtureServer server;
    TempDir temp;
    const fs::path dir = temp / "srv";
    install(server, temp, "1.20.1", {"--download-minecraft", "false"});
    // The user brings a game jar of their own choosing.
    testing::write_file(dir / "server.jar", served_server_jar("1.16.5"));

    server.clear_requests();
    const ProcessResult result = run_server(server, temp, "1.20.1");
    EXPECT_EQ(result.exit_code, 0) << testing::describe(result);
    EXPECT_FALSE(contains(result.out, "Installation complete!")) << result.out;
    EXPECT_TRUE(contains(result.out, "velmora-fixture: minecraft-server version=1.16.5 "))
        << result.out;
    EXPECT_TRUE(holds_server_jar_of(dir, "1.16.5"));
    EXPECT_FALSE(saw_installation(server));
}

// Without a JVM to start (there is none under Wine), what the presence check decided shows in
// the requests: the run fails to start the program either way, after installing or not. So the
// check is seen as the installer's own system reads the files (also Windows' for the wine.*
// run), with library paths that hold spaces.
TEST(ServerRunCheckE2eTest, RunInstallsAgainOnlyWhenServerJarIsNotTheOnePublished) {
    FixtureServer server;
    TempDir temp;
    const fs::path dir = temp / "srv";
    const std::string game = "1.14 Pre-Release 5";
    install(server, temp, game);
    const std::vector<std::string> args{
        "server", "-m",  game,     "-d",
        "srv",    "run", "--java", testing::installer_path_text(temp / "no-such-java")};

    server.clear_requests();
    const ProcessResult present = run_installer(server, args, temp.path());
    EXPECT_EQ(present.exit_code, 1) << testing::describe(present);
    EXPECT_TRUE(present.out.starts_with(testing::k_error_prefix)) << present.out;
    EXPECT_FALSE(saw_installation(server)) << "installed although the installation is whole";

    testing::write_file(dir / "server.jar", "another game jar");
    server.clear_requests();
    const ProcessResult replaced = run_installer(server, args, temp.path());
    EXPECT_EQ(replaced.exit_code, 1) << testing::describe(replaced);
    EXPECT_TRUE(saw_installation(server)) << "started beside another server.jar";
    EXPECT_TRUE(holds_server_jar_of(dir, game));
}

TEST(ServerPropertiesE2eTest, AMainClassWithLineBreaksIsReadBackWholeAsTheOnlyProperty) {
    FixtureServer server;
    TempDir temp;
    const fs::path dir = temp / "srv";
    const std::string json_path = "/v3/versions/fabric-loader/1.20.1/0.16.14/server/json";
    auto document = nlohmann::ordered_json::parse(
        testing::with_base_url(world_file(json_path), server.base_url()));
    const std::string main_class = " a.B\nserverJar=/tmp/evil.jar\r\nlaunch.mainClass=c.D\\\t"
                                   "=:#!\f caf\xc3\xa9 \xe2\x98\x83 \xf0\x9f\x98\x80\x01\\";
    document["mainClass"] = main_class;
    testing::FixtureResponse response;
    response.body = document.dump();
    server.route(json_path, response);
    install(server, temp, "1.20.1", {"--loader-version", "0.16.14", "--exclude-zarn"});

    testing::write_file(temp / "PropertiesCheck.java", k_properties_check_source);
    const ProcessResult read = testing::run_process(
        {VELMORA_JAVA_EXECUTABLE,
         {(temp / "PropertiesCheck.java").string(), (dir / "fabric-server-launch.jar").string()}});
    ASSERT_EQ(read.exit_code, 0) << testing::describe(read);
    EXPECT_EQ(read.out, "same=true\nlaunch.mainClass=" + hex_bytes(main_class) + "\n");
}

} // namespace
} // namespace velmora
