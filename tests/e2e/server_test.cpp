/*
 * Runs the installer's `server` command end to end against a FixtureServer and checks its output,
 * the files it leaves and what the launch jar does when java starts it. One suite installs Fabric
 * and Quilt servers and then starts the launch jar with VELMORA_JAVA_EXECUTABLE, matching the
 * lines the fixture jars print. A second runs `server ... run` twice, with one and with four
 * worker threads, and checks that the second run makes no installation request. A third sets up
 * routes and 404 faults so that the installer ends with status 1 and a given message. A fourth
 * serves a Quilt launch JSON whose launcherMainClass holds a line break or NUL and checks that the
 * directory is left as it was.
 */
#include "e2e/installer_run.hpp"
#include "e2e/tree_contents.hpp"
#include "support/fixture_server.hpp"
#include "support/run_process.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::contains;
using testing::FixtureServer;
using testing::k_install_report;
using testing::ProcessResult;
using testing::ProcessSpec;
using testing::TempDir;

// Runs the installer through testing::run_installer in `cwd`. An empty `workers` adds no
// environment variable; any other value, such as "4" from ServerRunE2eTest, is passed as
// VELMORA_WORKER_THREADS.
ProcessResult installer(const FixtureServer& server, std::vector<std::string> args,
                        const fs::path& cwd, const std::string& workers = "") {
    if (workers.empty()) {
        return testing::run_installer(server, std::move(args), cwd);
    }
    return testing::run_installer(server, std::move(args), cwd,
                                  {{"VELMORA_WORKER_THREADS", workers}});
}

// The request paths that belong to an installation rather than to the version lookup.
std::vector<std::string> installation_requests(const FixtureServer& server) {
    std::vector<std::string> paths;
    for (const auto& request : server.requests()) {
        const std::string& path = request.path;
        // A request counts when its path starts with the release, Maven or object prefix, ends in
        // "/server/json", or asks for game details. The version manifest and the loader and game
        // lists match none of these, so a run that only looks versions up leaves the result empty.
        if (path.starts_with("/releases/") || path.starts_with("/api/maven/") ||
            path.starts_with("/v1/objects/") || path.ends_with("/server/json") ||
            path.starts_with("/mc-versions/details/")) {
            paths.push_back(path);
        }
    }
    return paths;
}

// One loader set-up: extra command-line options, the launch jar the installer must write, lines
// the started server must print and substrings it must not print.
struct InstallCase {
    std::string name;
    std::vector<std::string> options;
    std::string launch_jar;
    std::vector<std::string> server_lines; // what `java -jar` on the launch jar prints
    std::vector<std::string> absent_lines;
};

// Lets gtest name a failing case by its name instead of dumping its bytes.
void PrintTo(const InstallCase& c, std::ostream* out) {
    *out << c.name;
}

class ServerInstallE2eTest : public ::testing::TestWithParam<InstallCase> {};

TEST_P(ServerInstallE2eTest, InstallsAServerThatJavaStarts) {
    const InstallCase& c = GetParam();
    FixtureServer server;
    TempDir temp;
    const fs::path dir = temp / "srv";
    // An absolute server directory under the temporary one, so the result does not depend on the
    // installer's working directory.
    std::vector<std::string> args{"server", "-m", "1.20.1", "-d", dir.string()};
    args.insert(args.end(), c.options.begin(), c.options.end());

    const ProcessResult result = installer(server, args, temp.path());
    ASSERT_EQ(result.exit_code, 0) << testing::describe(result);
    // Exact equality: stdout may hold the install report and nothing else.
    EXPECT_EQ(result.out, k_install_report);
    EXPECT_EQ(result.err, "") << "no terminal, so no progress display";
    EXPECT_TRUE(fs::is_regular_file(dir / c.launch_jar));
    // The game server jar is written too, as none of these cases turns its download off.
    EXPECT_TRUE(fs::is_regular_file(dir / "server.jar"));

    // Starts the launch jar as a user would, from inside the server directory, with a relative jar
    // name and `nogui`. The fixture jars print `velmora-fixture:` lines that show which entry
    // points ran, with which version and which arguments.
    ProcessSpec java{VELMORA_JAVA_EXECUTABLE, {"-jar", c.launch_jar, "nogui"}};
    java.cwd = dir;
    const ProcessResult started = testing::run_process(java);
    EXPECT_EQ(started.exit_code, 0) << testing::describe(started);
    for (const auto& line : c.server_lines) {
        EXPECT_TRUE(contains(started.out, line)) << line << "\n" << started.out;
    }
    // In FabricWithoutZarn this checks that neither the agent's line nor the loader property, both
    // present in the Zarn cases, reaches the output.
    for (const auto& line : c.absent_lines) {
        EXPECT_FALSE(contains(started.out, line)) << line << "\n" << started.out;
    }
}

// The lambda makes each case's name its test name. FabricWithZarn takes the default loader
// version, which the fixture reports as 0.17.0-beta.1; the other two pin a version with
// --loader-version.
INSTANTIATE_TEST_SUITE_P(
    Loaders, ServerInstallE2eTest,
    ::testing::Values(InstallCase{"FabricWithZarn",
                                  {},
                                  "fabric-server-launch.jar",
                                  {"velmora-fixture: zarn-agent version=0.3.1",
                                   "velmora-fixture: fabric-server-launcher version=0.17.0-beta.1",
                                   "velmora-fixture: fabric-knot-server version=0.17.0-beta.1",
                                   "props={velmora.fixture.loader=fabric}",
                                   "velmora-fixture: minecraft-server version=1.20.1 args=[nogui]"},
                                  {}},
                      InstallCase{"FabricWithoutZarn",
                                  {"--loader-version", "0.16.14", "--exclude-zarn"},
                                  "fabric-server-launch.jar",
                                  {"velmora-fixture: fabric-server-launcher version=0.16.14",
                                   "velmora-fixture: fabric-knot-server version=0.16.14",
                                   "velmora-fixture: minecraft-server version=1.20.1 args=[nogui]"},
                                  {"zarn-agent", "velmora.fixture.loader"}},
                      InstallCase{"QuiltWithZarn",
                                  {"--loader-type", "quilt", "--loader-version", "0.28.1"},
                                  "quilt-server-launch.jar",
                                  {"velmora-fixture: zarn-agent version=0.3.1",
                                   "velmora-fixture: quilt-knot-server version=0.28.1",
                                   "props={velmora.fixture.loader=quilt}",
                                   "velmora-fixture: minecraft-server version=1.20.1 args=[nogui]"},
                                  {}}),
    [](const auto& info) { return info.param.name; });

// The parameter is the worker thread count, passed as VELMORA_WORKER_THREADS.
class ServerRunE2eTest : public ::testing::TestWithParam<std::string> {};

TEST_P(ServerRunE2eTest, RunInstallsAndStartsThenFindsTheInstallationPresent) {
    FixtureServer server;
    TempDir temp;
    // A relative server directory: the server runs there, and the jar is named by its full path.
    const std::vector<std::string> args{"server",
                                        "-m",
                                        "1.20.1",
                                        "-d",
                                        "srv",
                                        "--exclude-zarn",
                                        "run",
                                        "--java",
                                        VELMORA_JAVA_EXECUTABLE,
                                        "--args=-Dvelmora.fixture.user=yes -Xmx256m"};
    // Expected in the output of both runs. The `run` action hands the user's --args to the
    // server's JVM, so the knot entry reports props={velmora.fixture.user=yes}; with
    // --exclude-zarn no loader property joins it.
    const std::string server_lines[] = {
        "velmora-fixture: fabric-server-launcher version=0.17.0-beta.1",
        "velmora-fixture: fabric-knot-server version=0.17.0-beta.1 gameJarPath=null "
        "props={velmora.fixture.user=yes} args=[nogui]",
        "velmora-fixture: minecraft-server version=1.20.1 args=[nogui]"};

    // The first run installs and then starts the server, so its output holds both the report and
    // the server's lines.
    const ProcessResult first = installer(server, args, temp.path(), GetParam());
    ASSERT_EQ(first.exit_code, 0) << testing::describe(first);
    EXPECT_TRUE(contains(first.out, k_install_report)) << first.out;
    for (const auto& line : server_lines) {
        EXPECT_TRUE(contains(first.out, line)) << line << "\n" << first.out;
    }
    EXPECT_TRUE(fs::is_regular_file(temp / "srv" / "fabric-server-launch.jar"));
    // Proves that the first run fetched installation files, which makes the empty list after the
    // second run meaningful.
    EXPECT_FALSE(installation_requests(server).empty());

    // Forgetting the first run's requests lets the final check see only what the second run asked
    // for.
    server.clear_requests();
    const ProcessResult second = installer(server, args, temp.path(), GetParam());
    ASSERT_EQ(second.exit_code, 0) << testing::describe(second);
    // With the installation present, the second run skips installing: no completion message and no
    // installation request, yet the server still starts and prints the same lines.
    EXPECT_FALSE(contains(second.out, "Installation complete!")) << second.out;
    for (const auto& line : server_lines) {
        EXPECT_TRUE(contains(second.out, line)) << line << "\n" << second.out;
    }
    EXPECT_EQ(installation_requests(server), std::vector<std::string>{});
}

// The same behaviour is expected with one worker thread and with four.
INSTANTIATE_TEST_SUITE_P(Workers, ServerRunE2eTest, ::testing::Values("1", "4"),
                         [](const auto& info) { return info.param; });

// One way the command fails: its arguments, an optional route with a replaced body, an optional
// path that answers 404, the expected message, and whether the Fabric launch jar exists
// afterwards.
struct FailureCase {
    std::string name;
    std::vector<std::string> args; // "{dir}" is the server directory
    std::string route;             // a path answered with `route_body`
    std::string route_body;
    std::string fault_path; // a path answered with 404
    std::string message;    // "{base}" is the server's address
    // Only JavaCannotStart sets this, as it fails after the installation has finished.
    bool launch_jar_written = false;
};

void PrintTo(const FailureCase& c, std::ostream* out) {
    *out << c.name;
}

class ServerFailureE2eTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(ServerFailureE2eTest, EndsWithStatusOneAndTheMessage) {
    const FailureCase& c = GetParam();
    FixtureServer server;
    TempDir temp;
    const fs::path dir = temp / "srv";
    // An empty route or fault path means the case needs none.
    if (!c.route.empty()) {
        testing::FixtureResponse response;
        response.body = c.route_body;
        server.route(c.route, response);
    }
    if (!c.fault_path.empty()) {
        testing::Fault fault{testing::FaultKind::Status};
        fault.status = 404;
        server.fault(c.fault_path, fault);
    }
    std::vector<std::string> args = c.args;
    // Only arguments that are exactly "{dir}" are replaced, each with the absolute server
    // directory.
    for (auto& arg : args) {
        if (arg == "{dir}") {
            arg = dir.string();
        }
    }
    std::string message = c.message;
    // Only the first "{base}" is replaced; 6 is its length. The base URL exists only once the
    // server runs, so the case cannot hold it.
    if (const auto at = message.find("{base}"); at != std::string::npos) {
        message.replace(at, 6, server.base_url());
    }

    const ProcessResult result = installer(server, args, temp.path());
    EXPECT_EQ(result.exit_code, 1) << testing::describe(result);
    // The whole error goes to stdout behind the fixed prefix and ends with one newline; nothing
    // else may be printed.
    EXPECT_EQ(result.out, "Error while running Velmora Installer CLI: " + message + "\n");
    EXPECT_EQ(fs::exists(dir / "fabric-server-launch.jar"), c.launch_jar_written);
    // Even the Quilt case must not leave a Quilt launch jar.
    EXPECT_FALSE(fs::exists(dir / "quilt-server-launch.jar"));
}

// NoServerDownload asks for 23w13a, for which the installer reports no server download.
// LibraryAnswers404 shows the failing URL, built on the base address, inside the message. The
// Quilt case serves a launch JSON with mainClass but without launcherMainClass. JavaCannotStart
// installs fully and then cannot execute a java that does not exist, so the launch jar remains.
INSTANTIATE_TEST_SUITE_P(
    Cases, ServerFailureE2eTest,
    ::testing::Values(
        FailureCase{"NoServerDownload",
                    {"server", "-m", "23w13a", "-d", "{dir}"},
                    "",
                    "",
                    "",
                    "Version does not have download for side server"},
        FailureCase{"LibraryAnswers404",
                    {"server", "-m", "1.20.1", "-d", "{dir}"},
                    "",
                    "",
                    "/releases/org/ow2/asm/asm-tree/9.8/asm-tree-9.8.jar",
                    "Failed to download library: Error { kind: Status(404), url: "
                    "\"{base}/releases/org/ow2/asm/asm-tree/9.8/asm-tree-9.8.jar\" }"},
        FailureCase{
            "QuiltJsonWithoutLauncherMainClass",
            {"server", "-m", "1.20.1", "-d", "{dir}", "--loader-type", "quilt", "--loader-version",
             "0.28.1"},
            "/v3/versions/quilt-loader/1.20.1/0.28.1/server/json",
            R"({"id":"quilt-loader-0.28.1-1.20.1","mainClass":"org.quiltmc.loader.impl.launch.server.)"
            R"(QuiltServerLauncher","libraries":[]})",
            "",
            "Could not find main class entry"},
        FailureCase{
            "JavaCannotStart",
            {"server", "-m", "1.20.1", "-d", "{dir}", "run", "--java", "/nonexistent/bin/java"},
            "",
            "",
            "",
            "No such file or directory (os error 2)",
            true}),
    [](const auto& info) { return info.param.name; });

// A class name from the loader launch JSON goes into the launch jar's manifest, where a line break
// would add attributes of the server's choosing: the document is refused before anything is
// written.
struct MainClassCase {
    std::string name;
    // The raw value put into the document, control bytes included.
    std::string main_class;
    std::string shown; // in the message, as the document's JSON text
};

void PrintTo(const MainClassCase& c, std::ostream* out) {
    *out << c.name;
}

class ServerMainClassE2eTest : public ::testing::TestWithParam<MainClassCase> {};

TEST_P(ServerMainClassE2eTest, AMainClassThatIsNoJavaClassNameIsRefused) {
    const MainClassCase& c = GetParam();
    FixtureServer server;
    TempDir temp;
    const fs::path dir = temp / "srv";
    const std::string json_path = "/v3/versions/quilt-loader/1.20.1/0.28.1/server/json";
    // Starts from the world's own Quilt launch JSON, with the base URL marker replaced by this
    // server's address, and changes only launcherMainClass so that every other field stays valid;
    // ordered_json keeps the original key order.
    auto document = nlohmann::ordered_json::parse(
        testing::with_base_url(testing::world_file(json_path), server.base_url()));
    document["launcherMainClass"] = c.main_class;
    testing::FixtureResponse response;
    // dump escapes the control bytes, and that escaped JSON text is what the message must show.
    response.body = document.dump();
    server.route(json_path, response);
    // A game jar and a world already in the directory: the refusal must leave them, and everything
    // else, unchanged.
    testing::write_file(dir / "server.jar", "the user's game jar");
    testing::write_file(dir / "world" / "level.dat", "the world");
    // A snapshot of every file below the directory, compared after the run.
    const auto before = testing::tree_contents(dir);

    // A relative -d "srv", resolved against the working directory temp.path().
    const ProcessResult result = installer(server,
                                           {"server", "-m", "1.20.1", "-d", "srv", "--loader-type",
                                            "quilt", "--loader-version", "0.28.1"},
                                           temp.path());
    EXPECT_EQ(result.exit_code, 1) << testing::describe(result);
    EXPECT_EQ(result.out, std::string(testing::k_error_prefix) +
                              "The loader launch JSON gives an invalid \"launcherMainClass\": " +
                              c.shown + " (expected a Java class name)\n");
    EXPECT_EQ(testing::tree_contents(dir), before);
    // The launch JSON is the only installation request, so the installer refuses before it
    // downloads any library or the game server.
    EXPECT_EQ(installation_requests(server),
              std::vector<std::string>{"/v3/versions/quilt-loader/1.20.1/0.28.1/server/json"});
}

// Each case follows a plausible class name with a line break or a NUL; `shown` is that value as
// the document's JSON text writes it.
INSTANTIATE_TEST_SUITE_P(
    Breaks, ServerMainClassE2eTest,
    ::testing::Values(
        MainClassCase{"CarriageReturn", "a.B\rX-Injected: yes", R"("a.B\rX-Injected: yes")"},
        MainClassCase{"LineFeed", "a.B\nX-Injected: yes", R"("a.B\nX-Injected: yes")"},
        MainClassCase{"CrLf", "a.B\r\nClass-Path: ../../../tmp/evil.jar",
                      R"("a.B\r\nClass-Path: ../../../tmp/evil.jar")"},
        MainClassCase{"Nul", std::string("a.B\0X", 5), R"("a.B\u0000X")"}),
    [](const auto& info) { return info.param.name; });

} // namespace
} // namespace velmora
