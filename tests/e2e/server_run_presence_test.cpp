#include "actions/server/jar_manifest.hpp"
#include "e2e/installer_run.hpp"
#include "e2e/tree_contents.hpp"
#include "platform/sha1.hpp"
#include "support/fixture_server.hpp"
#include "support/launch_jar_rewrite.hpp"
#include "support/properties_check.hpp"
#include "support/run_process.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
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

// The message of a run that would replace a server.jar that the launch jar does not record (the
// path in the system's own form: "srv\server.jar" on Windows).
std::string not_recorded_message(const std::string& launch_jar) {
    const std::string server_jar =
        testing::windows_installer_under_wine() == nullptr ? "srv/server.jar" : "srv\\server.jar";
    return std::string(testing::k_error_prefix) + server_jar + " is not the one installed with " +
           launch_jar +
           ": move it away to install again, or install with --download-minecraft false "
           "(without run) to start the server with it\n";
}

TEST(ServerRunPresenceE2eTest, AnotherInstallationsServerJarStopsRunUntilItIsMovedAway) {
    FixtureServer server;
    TempDir temp;
    const fs::path dir = temp / "srv";
    install(server, temp, "1.12.2");
    install(server, temp, "1.16.5", {"--loader-type", "quilt"});
    ASSERT_EQ(recorded_version(dir / "fabric-server-launch.jar"), "1.12.2");
    ASSERT_TRUE(holds_server_jar_of(dir, "1.16.5"));
    const auto before = testing::tree_contents(dir);

    // Started as it stands, the 1.12.2 loader would run the 1.16.5 game; installing would take
    // the quilt installation's game jar.
    const ProcessResult stopped = run_server(server, temp, "1.12.2", {"--loader-type", "fabric"});
    EXPECT_EQ(stopped.exit_code, 1) << testing::describe(stopped);
    EXPECT_EQ(stopped.out, not_recorded_message("fabric-server-launch.jar"));
    EXPECT_EQ(testing::tree_contents(dir), before);

    fs::rename(dir / "server.jar", temp / "quilt-server.jar");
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

// What the launch jar records of server.jar.
enum class Record : std::uint8_t {
    missing,     // a launch jar from before the record
    none,        // installed with --download-minecraft false
    matching,    // the game jar installed with it
    other_digest // another game jar's
};

// What stands at server.jar when `run` starts.
enum class ServerJar : std::uint8_t {
    absent,
    installed, // the game jar of the launch jar's version, as the world serves it
    users      // a game jar of the user's own (another version's, so that it shows when started)
};

enum class Outcome : std::uint8_t {
    starts,   // started as it is, nothing installed
    installs, // installed, then started
    refuses   // exit 1, nothing changed, nothing started
};

struct OwnershipCase {
    std::string name;
    Record record;
    ServerJar server_jar;
    bool other_version; // `run` asks for another game version than the launch jar's
    bool library_missing;
    Outcome outcome;
};

void PrintTo(const OwnershipCase& c, std::ostream* out) {
    *out << c.name;
}

constexpr const char* k_installed_game = "1.20.1";
constexpr const char* k_other_game = "1.12.2";
constexpr const char* k_users_game = "1.16.5";
constexpr const char* k_unneeded_library = "libraries/org/ow2/asm/asm-tree/9.8/asm-tree-9.8.jar";

// The bytes that stand at server.jar for `kind`; nothing for an absent one.
std::optional<std::string> server_jar_bytes(ServerJar kind) {
    switch (kind) {
    case ServerJar::absent:
        return std::nullopt;
    case ServerJar::installed:
        return served_server_jar(k_installed_game);
    case ServerJar::users:
        return served_server_jar(k_users_game);
    }
    return std::nullopt;
}

std::optional<std::string> file_bytes(const fs::path& path) {
    if (!fs::exists(fs::symlink_status(path))) {
        return std::nullopt;
    }
    return testing::read_file(path);
}

class ServerRunOwnershipE2eTest : public ::testing::TestWithParam<OwnershipCase> {};

// `run` replaces only a server.jar that the launch jar records as its own; a launch jar without
// the record counts by its version alone.
TEST_P(ServerRunOwnershipE2eTest, RunReplacesOnlyAServerJarTheLaunchJarRecords) {
    const OwnershipCase& c = GetParam();
    FixtureServer server;
    TempDir temp;
    const fs::path dir = temp / "srv";
    const fs::path launch_jar = dir / "fabric-server-launch.jar";
    if (c.record == Record::none) {
        install(server, temp, k_installed_game, {"--download-minecraft", "false"});
    } else {
        install(server, temp, k_installed_game);
    }
    switch (c.record) {
    case Record::missing:
        testing::drop_manifest_line(launch_jar, "Server-Jar-SHA1: ");
        break;
    case Record::other_digest: {
        platform::Sha1 sha1;
        sha1.update("another game jar");
        testing::replace_manifest_line(
            launch_jar, "Server-Jar-SHA1: ", "Server-Jar-SHA1: " + sha1.hex_digest());
        break;
    }
    case Record::none:
    case Record::matching:
        break;
    }
    const auto record = actions::server::read_manifest_attribute(launch_jar, "Server-Jar-SHA1");
    ASSERT_EQ(record.has_value(), c.record != Record::missing);
    ASSERT_EQ(record && *record == "none", c.record == Record::none);

    fs::remove(dir / "server.jar");
    const std::optional<std::string> server_jar = server_jar_bytes(c.server_jar);
    if (server_jar) {
        testing::write_file(dir / "server.jar", *server_jar);
    }
    if (c.library_missing) {
        // One the stand-in loader does not need, so that a server started without it shows.
        ASSERT_TRUE(fs::remove(dir / k_unneeded_library));
    }
    const auto before = testing::tree_contents(dir);
    const std::string requested = c.other_version ? k_other_game : k_installed_game;

    server.clear_requests();
    const ProcessResult result = run_server(server, temp, requested);
    const bool started = contains(result.out, "velmora-fixture: fabric-knot-server ");
    const std::optional<std::string> after = file_bytes(dir / "server.jar");
    switch (c.outcome) {
    case Outcome::refuses:
        EXPECT_EQ(result.exit_code, 1) << testing::describe(result);
        EXPECT_EQ(result.out, not_recorded_message("fabric-server-launch.jar"));
        EXPECT_FALSE(saw_installation(server));
        EXPECT_FALSE(started) << result.out;
        EXPECT_EQ(testing::tree_contents(dir), before);
        break;
    case Outcome::starts:
        EXPECT_FALSE(contains(result.out, k_install_report)) << result.out;
        EXPECT_FALSE(saw_installation(server));
        EXPECT_TRUE(started) << testing::describe(result);
        EXPECT_EQ(after, server_jar) << "server.jar changed";
        EXPECT_EQ(recorded_version(launch_jar), k_installed_game);
        break;
    case Outcome::installs:
        EXPECT_EQ(result.exit_code, 0) << testing::describe(result);
        EXPECT_TRUE(contains(result.out, k_install_report)) << result.out;
        EXPECT_TRUE(saw_installation(server));
        EXPECT_TRUE(started) << result.out;
        EXPECT_EQ(after, served_server_jar(requested)) << "not the game jar of " << requested;
        EXPECT_EQ(recorded_version(launch_jar), requested);
        break;
    }
    if (c.outcome == Outcome::starts && server_jar) {
        EXPECT_EQ(result.exit_code, 0) << testing::describe(result);
        EXPECT_TRUE(contains(
            result.out,
            "velmora-fixture: minecraft-server version=" +
                std::string(c.server_jar == ServerJar::users ? k_users_game : k_installed_game) +
                " "))
            << result.out;
    }
}

// Every launch jar by every server.jar by the version asked for, and a few with a library gone
// (which a launch jar without the record does not look at).
INSTANTIATE_TEST_SUITE_P(
    Cases, ServerRunOwnershipE2eTest,
    ::testing::Values(OwnershipCase{"NoRecordNoJarSame", Record::missing, ServerJar::absent, false,
                                    false, Outcome::starts},
                      OwnershipCase{"NoRecordNoJarOther", Record::missing, ServerJar::absent, true,
                                    false, Outcome::installs},
                      OwnershipCase{"NoRecordInstalledJarSame", Record::missing,
                                    ServerJar::installed, false, false, Outcome::starts},
                      OwnershipCase{"NoRecordInstalledJarOther", Record::missing,
                                    ServerJar::installed, true, false, Outcome::refuses},
                      OwnershipCase{"NoRecordUsersJarSame", Record::missing, ServerJar::users,
                                    false, false, Outcome::starts},
                      OwnershipCase{"NoRecordUsersJarOther", Record::missing, ServerJar::users,
                                    true, false, Outcome::refuses},
                      OwnershipCase{"NoRecordUsersJarSameLibraryMissing", Record::missing,
                                    ServerJar::users, false, true, Outcome::starts},
                      OwnershipCase{"NoneNoJarSame", Record::none, ServerJar::absent, false, false,
                                    Outcome::starts},
                      OwnershipCase{"NoneNoJarOther", Record::none, ServerJar::absent, true, false,
                                    Outcome::installs},
                      OwnershipCase{"NoneNoJarSameLibraryMissing", Record::none, ServerJar::absent,
                                    false, true, Outcome::installs},
                      OwnershipCase{"NoneInstalledJarSame", Record::none, ServerJar::installed,
                                    false, false, Outcome::starts},
                      OwnershipCase{"NoneInstalledJarOther", Record::none, ServerJar::installed,
                                    true, false, Outcome::refuses},
                      OwnershipCase{"NoneUsersJarSame", Record::none, ServerJar::users, false,
                                    false, Outcome::starts},
                      OwnershipCase{"NoneUsersJarOther", Record::none, ServerJar::users, true,
                                    false, Outcome::refuses},
                      OwnershipCase{"NoneUsersJarSameLibraryMissing", Record::none,
                                    ServerJar::users, false, true, Outcome::refuses},
                      OwnershipCase{"MatchingNoJarSame", Record::matching, ServerJar::absent, false,
                                    false, Outcome::installs},
                      OwnershipCase{"MatchingNoJarOther", Record::matching, ServerJar::absent, true,
                                    false, Outcome::installs},
                      OwnershipCase{"MatchingInstalledJarSame", Record::matching,
                                    ServerJar::installed, false, false, Outcome::starts},
                      OwnershipCase{"MatchingInstalledJarOther", Record::matching,
                                    ServerJar::installed, true, false, Outcome::installs},
                      OwnershipCase{"MatchingInstalledJarSameLibraryMissing", Record::matching,
                                    ServerJar::installed, false, true, Outcome::installs},
                      OwnershipCase{"MatchingUsersJarSame", Record::matching, ServerJar::users,
                                    false, false, Outcome::refuses},
                      OwnershipCase{"MatchingUsersJarOther", Record::matching, ServerJar::users,
                                    true, false, Outcome::refuses},
                      OwnershipCase{"OtherDigestNoJarSame", Record::other_digest, ServerJar::absent,
                                    false, false, Outcome::installs},
                      OwnershipCase{"OtherDigestNoJarOther", Record::other_digest,
                                    ServerJar::absent, true, false, Outcome::installs},
                      OwnershipCase{"OtherDigestInstalledJarSame", Record::other_digest,
                                    ServerJar::installed, false, false, Outcome::refuses},
                      OwnershipCase{"OtherDigestInstalledJarOther", Record::other_digest,
                                    ServerJar::installed, true, false, Outcome::refuses},
                      OwnershipCase{"OtherDigestUsersJarSame", Record::other_digest,
                                    ServerJar::users, false, false, Outcome::refuses},
                      OwnershipCase{"OtherDigestUsersJarOther", Record::other_digest,
                                    ServerJar::users, true, false, Outcome::refuses}),
    [](const auto& info) { return info.param.name; });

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
TEST(ServerRunCheckE2eTest, RunStopsAtTheUsersServerJarAndInstallsWhenItIsMissing) {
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

    // The user's own game jar is neither started beside the launch jar nor replaced.
    testing::write_file(dir / "server.jar", "another game jar");
    server.clear_requests();
    const ProcessResult replaced = run_installer(server, args, temp.path());
    EXPECT_EQ(replaced.exit_code, 1) << testing::describe(replaced);
    EXPECT_EQ(replaced.out, not_recorded_message("fabric-server-launch.jar"));
    EXPECT_FALSE(saw_installation(server)) << "installed over the user's server.jar";
    EXPECT_EQ(testing::read_file(dir / "server.jar"), "another game jar");

    fs::remove(dir / "server.jar");
    server.clear_requests();
    const ProcessResult missing = run_installer(server, args, temp.path());
    EXPECT_EQ(missing.exit_code, 1) << testing::describe(missing);
    EXPECT_TRUE(saw_installation(server)) << "started without server.jar";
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
