/*
 * Tests the server command together with other processes: the exit status of the server that `run`
 * starts, the JVM arguments it receives, installations running at the same time, the directory
 * lock, leftover temporary files and a failed download. Runs go through run_installer against a
 * FixtureServer; runs that overlap use std::async or LiveProcess, and faults on the server fail or
 * hold single downloads to set up the timing a test needs. The launch jar's manifest, read through
 * read_manifest_attribute, tells which game version an installation wrote.
 */
#include "actions/server/jar_manifest.hpp"
#include "e2e/installer_run.hpp"
#include "support/fixture_server.hpp"
#include "support/held_lock.hpp"
#include "support/live_process.hpp"
#include "support/run_process.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::contains;
using testing::FixtureServer;
using testing::ProcessResult;
using testing::TempDir;
using testing::world_file;

const std::string k_completion = "Installation complete!\n";

using testing::run_installer;

// The URL path of the world's server jar of `game_id`, as its details document names it.
std::string server_jar_path(const std::string& game_id) {
    // Reads the details document from the fixture world. Its server URL starts with the base URL
    // marker, and cutting that off leaves the path the FixtureServer is asked for.
    const auto details =
        nlohmann::json::parse(world_file("/mc-versions/details/" + game_id + ".json"));
    const std::string url = details["downloads"]["server"]["url"];
    return url.substr(std::string(testing::k_base_url_marker).size());
}

std::string recorded_version(const fs::path& launch_jar) {
    const auto version = actions::server::read_manifest_attribute(launch_jar, "Minecraft-Version");
    // An unreadable manifest gives a text that matches no version, so comparisons fail with the
    // reason in view.
    return version ? *version : "(unreadable: " + version.error() + ")";
}

// A stand-in for java that ignores its arguments and ends as `tail` says.
fs::path write_fake_java(const fs::path& dir, const std::string& tail) {
    const fs::path script = dir / "fake-java";
    testing::write_file(script, "#!/bin/sh\n" + tail + "\n");
    // owner_all makes the script executable, so the installer can run it as its java.
    fs::permissions(script, fs::perms::owner_all);
    return script;
}

// A shell tail for the script given as --java, and the status the installer must end with.
struct ExitCase {
    std::string name;
    std::string tail;
    int status;
};

void PrintTo(const ExitCase& c, std::ostream* out) {
    *out << c.name;
}

class ServerRunStatusE2eTest : public ::testing::TestWithParam<ExitCase> {};

TEST_P(ServerRunStatusE2eTest, RunEndsWithTheServersStatusAfterTheReport) {
    const ExitCase& c = GetParam();
    FixtureServer server;
    TempDir temp;
    const fs::path java = write_fake_java(temp.path(), c.tail);
    const ProcessResult result = run_installer(
        server,
        {"server", "-m", "1.20.1", "-d", "srv", "--exclude-zarn", "run", "--java", java.string()},
        temp.path());
    // The server's status becomes the installer's own, and the report comes before anything else
    // in stdout.
    EXPECT_EQ(result.exit_code, c.status) << testing::describe(result);
    EXPECT_TRUE(result.out.starts_with(k_completion)) << result.out;
    EXPECT_EQ(result.err, "");
}

// A server ended by a signal gives 128 plus the signal number, as a shell reports it: 143 for TERM
// and 137 for KILL. `$$` is the script's own process.
INSTANTIATE_TEST_SUITE_P(Servers, ServerRunStatusE2eTest,
                         ::testing::Values(ExitCase{"ExitsWithZero", "exit 0", 0},
                                           ExitCase{"ExitsWithSeven", "exit 7", 7},
                                           ExitCase{"EndedByTerm", "kill -TERM $$", 128 + 15},
                                           ExitCase{"EndedByKill", "kill -KILL $$", 128 + 9}),
                         [](const auto& info) { return info.param.name; });

TEST(ServerRunStatusE2e, ThePresentInstallationsServerStatusIsPassedOnToo) {
    FixtureServer server;
    TempDir temp;
    const fs::path java = write_fake_java(temp.path(), "exit 42");
    const std::vector<std::string> args{"server", "-m",  "1.20.1", "-d",
                                        "srv",    "run", "--java", java.string()};
    const ProcessResult first = run_installer(server, args, temp.path());
    ASSERT_EQ(first.exit_code, 42) << testing::describe(first);
    // The second run finds the installation present and prints nothing, yet still passes on the
    // server's status 42.
    const ProcessResult second = run_installer(server, args, temp.path());
    EXPECT_EQ(second.exit_code, 42) << testing::describe(second);
    EXPECT_EQ(second.out, "");
}

struct JvmArgsCase {
    std::string name;
    std::vector<std::string> options;
    std::string props; // what the loader's server entry reports as the fixture properties
};

void PrintTo(const JvmArgsCase& c, std::ostream* out) {
    *out << c.name;
}

class ServerRunJvmArgsE2eTest : public ::testing::TestWithParam<JvmArgsCase> {};

TEST_P(ServerRunJvmArgsE2eTest, TheUsersJvmArgumentsReachTheServersJvm) {
    const JvmArgsCase& c = GetParam();
    FixtureServer server;
    TempDir temp;
    std::vector<std::string> args{"server", "-m", "1.20.1", "-d", "srv"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    // The user's --args set the fixture loader property to "mine"; which value the server reports
    // shows the order of the JVM's arguments.
    args.insert(args.end(),
                {"run", "--java", VELMORA_JAVA_EXECUTABLE,
                 "--args=-Dvelmora.fixture.user=1 -Dvelmora.fixture.loader=mine -Xmx64m"});
    const ProcessResult result = run_installer(server, args, temp.path());
    ASSERT_EQ(result.exit_code, 0) << testing::describe(result);
    // The game jar path varies between runs, so only the text around it is matched.
    EXPECT_TRUE(contains(result.out, "velmora-fixture: fabric-knot-server version=0.17.0-beta.1 "
                                     "gameJarPath=") &&
                contains(result.out, " props=" + c.props + " args=[nogui]"))
        << result.out;
    EXPECT_TRUE(contains(result.out, "velmora-fixture: minecraft-server version=1.20.1"))
        << result.out;
}

INSTANTIATE_TEST_SUITE_P(
    SetUps, ServerRunJvmArgsE2eTest,
    ::testing::Values(
        // The loader's own arguments come after the user's, so its loader property wins.
        JvmArgsCase{"WithZarn", {}, "{velmora.fixture.loader=fabric, velmora.fixture.user=1}"},
        JvmArgsCase{"WithoutZarn",
                    {"--exclude-zarn"},
                    "{velmora.fixture.loader=mine, velmora.fixture.user=1}"}),
    [](const auto& info) { return info.param.name; });

// Two installations of different versions into one directory at the same time, repeated for eight
// rounds so that a bad interleaving has several chances to show.
TEST(ServerTogetherE2e, TwoInstallsOfDifferentVersionsLeaveAMatchingPair) {
    FixtureServer server;
    const std::vector<std::string> versions{"1.20.1", "1.16.5"};
    std::vector<std::string> served;
    for (const auto& version : versions) {
        served.push_back(world_file(server_jar_path(version)));
    }
    // The two server jars must differ, or the pair check could not tell whose server.jar remained.
    ASSERT_NE(served[0], served[1]);

    constexpr int k_rounds = 8;
    for (int round = 0; round < k_rounds; ++round) {
        TempDir temp;
        const fs::path dir = temp / "srv";
        server.clear_requests();
        std::vector<std::future<ProcessResult>> runs;
        for (const auto& version : versions) {
            // Each run has its own thread and installer process; `version` is copied into the
            // lambda, as the loop's reference moves on.
            runs.push_back(std::async(std::launch::async, [&server, &temp, &dir, version] {
                return run_installer(server, {"server", "-m", version, "-d", dir.string()},
                                     temp.path());
            }));
        }
        for (auto& run : runs) {
            const ProcessResult result = run.get();
            EXPECT_EQ(result.exit_code, 0) << "round " << round << testing::describe(result);
        }
        const std::string recorded = recorded_version(dir / "fabric-server-launch.jar");
        const std::string server_jar = testing::read_file(dir / "server.jar");
        bool matches = false;
        for (std::size_t i = 0; i < versions.size(); ++i) {
            // Passes only when the launch jar and server.jar come from the same version, whichever
            // run finished last.
            matches = matches || (recorded == versions[i] && server_jar == served[i]);
        }
        EXPECT_TRUE(matches) << "round " << round << ": the launch jar records " << recorded;

        // One installation after the other: the second asks for its loader's server document
        // only once the first has fetched its server.jar.
        std::vector<std::size_t> json_at(versions.size(), SIZE_MAX);
        std::vector<std::size_t> jar_at(versions.size(), SIZE_MAX);
        const auto requests = server.requests();
        for (std::size_t at = 0; at < requests.size(); ++at) {
            for (std::size_t i = 0; i < versions.size(); ++i) {
                const std::string& path = requests[at].path;
                if (contains(path, "/fabric-loader/" + versions[i] + "/") &&
                    path.ends_with("/server/json")) {
                    json_at[i] = std::min(json_at[i], at);
                }
                if (path == server_jar_path(versions[i])) {
                    jar_at[i] = std::min(jar_at[i], at);
                }
            }
        }
        // The installation whose server JSON was asked for first counts as first. With json_at {3,
        // 10} and jar_at {7, 15}, first is 0 and 7 < 10 passes; a jar_at[0] of 12 would show
        // overlap.
        const std::size_t first = json_at[0] < json_at[1] ? 0 : 1;
        EXPECT_LT(jar_at[first], json_at[1 - first])
            << "round " << round << ": the installations overlapped";
    }
}

TEST(ServerTogetherE2e, AServerInstallWaitsForTheDirectorysLock) {
    FixtureServer server;
    TempDir temp;
    const fs::path dir = temp / "srv";
    fs::create_directories(dir);
    // Holds the lock on the server directory that the installer must wait for.
    testing::HeldDirectoryLock held(dir);
    ASSERT_TRUE(held.locked());

    auto run = std::async(std::launch::async, [&] {
        return run_installer(server, {"server", "-m", "1.20.1", "-d", dir.string()}, temp.path());
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool waited = false;
    // Polls every 5 ms until some process waits for the lock, the run ends or 60 seconds pass. If
    // the run ends first, `waited` stays false and the checks below fail.
    while (!waited && std::chrono::steady_clock::now() < deadline &&
           run.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
        waited = testing::someone_waits_for_lock(dir);
    }
    // Checked while the lock is still held: nothing may be installed yet.
    EXPECT_FALSE(fs::exists(dir / "fabric-server-launch.jar")) << "installed under the lock";
    held.release();

    const ProcessResult result = run.get();
    EXPECT_TRUE(waited) << "no installer waited for the lock";
    EXPECT_EQ(result.exit_code, 0) << testing::describe(result);
    // Once released, the run completes and writes a launch jar for 1.20.1.
    EXPECT_EQ(recorded_version(dir / "fabric-server-launch.jar"), "1.20.1");
}

// Names of a leading dot, the file name, twelve hex digits and ".tmp" must be removed, including a
// directory of that form with a file inside; notes.tmp and a name with four hex digits must be
// kept.
TEST(ServerTogetherE2e, TemporariesLeftByAKilledRunAreRemoved) {
    FixtureServer server;
    TempDir temp;
    const fs::path dir = temp / "srv";
    const std::vector<fs::path> stale{
        dir / ".server.jar.0123456789ab.tmp", dir / "libraries" / ".x.jar.00000000beef.tmp",
        dir / "libraries" / "org" / "ow2" / "asm" / ".asm-9.8.jar.abcdefabcdef.tmp",
        dir / "libraries" / "net" / ".tree.0123456789ab.tmp" / "inner.jar"};
    const std::vector<fs::path> kept{dir / "libraries" / "notes.tmp",
                                     dir / "libraries" / "org" / ".asm.jar.0123.tmp"};
    for (const auto& path : stale) {
        testing::write_file(path, "partial");
    }
    for (const auto& path : kept) {
        testing::write_file(path, "mine");
    }

    const ProcessResult result =
        run_installer(server, {"server", "-m", "1.20.1", "-d", dir.string()}, temp.path());
    ASSERT_EQ(result.exit_code, 0) << testing::describe(result);
    for (const auto& path : stale) {
        EXPECT_FALSE(fs::exists(path)) << path;
    }
    // The stale directory itself is gone, not only the file in it.
    EXPECT_FALSE(fs::exists(dir / "libraries" / "net" / ".tree.0123456789ab.tmp"));
    for (const auto& path : kept) {
        EXPECT_TRUE(fs::exists(path)) << path;
    }
}

// The temporary files for a file named `name` anywhere below `dir` (a download's body goes to
// one as it arrives).
std::vector<fs::path> temporaries_for(const fs::path& dir, const std::string& name) {
    std::vector<fs::path> found;
    std::error_code error;
    // Errors end the walk instead of throwing, so a missing or vanishing directory gives what was
    // found until then.
    for (fs::recursive_directory_iterator it(dir, error), end; !error && it != end;
         it.increment(error)) {
        const std::string file = it->path().filename().string();
        // Matches "." + name + "." at the start and ".tmp" at the end, as the sweep test's stale
        // names are built.
        if (file.starts_with("." + name + ".") && file.ends_with(".tmp")) {
            found.push_back(it->path());
        }
    }
    return found;
}

// Two server directories whose libraries are links to one shared directory, as a user may set
// them up to share downloads. Each run locks its own directory only, so the second one starts
// while the first is downloading into the shared one: its sweep of leftovers must leave that
// download alone, and still remove what no run holds.
TEST(ServerTogetherE2e, ARunLeavesAnotherRunsDownloadInASharedLibrariesDirectory) {
    FixtureServer server;
    TempDir temp;
    // A library jar that an installation downloads, as a first run asks for it.
    const ProcessResult probe = run_installer(
        server, {"server", "-m", "1.20.1", "-d", (temp / "probe").string()}, temp.path());
    ASSERT_EQ(probe.exit_code, 0) << testing::describe(probe);
    std::optional<std::string> library;
    for (const auto& request : server.requests()) {
        if (request.path.ends_with(".jar") && request.path != server_jar_path("1.20.1") &&
            !contains(request.path, "zarn")) {
            library = request.path;
        }
    }
    ASSERT_TRUE(library.has_value());
    const std::string name = fs::path(*library).filename().string();

    const fs::path shared = temp / "shared";
    const std::vector<fs::path> stale{shared / ".x.jar.00000000beef.tmp",
                                      shared / "net" / ".tree.0123456789ab.tmp" / "inner.jar"};
    for (const auto& path : stale) {
        testing::write_file(path, "partial");
    }
    // Both server directories get a `libraries` link to the shared directory.
    for (const std::string dir : {"a", "b"}) {
        fs::create_directories(temp / dir);
        fs::create_directory_symlink(shared, temp / dir / "libraries");
    }

    // The first download of that library stops partway through its body and waits, so run `a`
    // keeps its temporary file open until release_held.
    server.fault(*library, testing::Fault{.kind = testing::FaultKind::HoldDuringBody, .times = 1});
    testing::LiveProcess first(testing::installer_spec(
        server, {"server", "-m", "1.20.1", "-d", (temp / "a").string()}, temp.path()));
    // Waits until run `a`'s temporary file for the library shows up in the shared directory.
    ASSERT_TRUE(testing::eventually([&] { return !temporaries_for(shared, name).empty(); }));
    const std::vector<fs::path> downloading = temporaries_for(shared, name);

    // Run `b` uses another server directory, so it takes another lock and runs while `a` is held.
    const ProcessResult second = run_installer(
        server,
        {"server", "-m", "1.20.1", "-d", (temp / "b").string(), "--download-minecraft", "false"},
        temp.path());
    EXPECT_EQ(second.exit_code, 0) << testing::describe(second);
    // The held download's temporary file is still there, unchanged, while the stale ones are gone.
    EXPECT_EQ(temporaries_for(shared, name), downloading) << "the download in progress was removed";
    for (const auto& path : stale) {
        EXPECT_FALSE(fs::exists(path)) << path;
    }
    EXPECT_FALSE(fs::exists(shared / "net" / ".tree.0123456789ab.tmp"));

    server.release_held();
    const ProcessResult result = first.wait(std::chrono::minutes(5));
    EXPECT_EQ(result.exit_code, 0) << testing::describe(result);
    EXPECT_EQ(recorded_version(temp / "a" / "fabric-server-launch.jar"), "1.20.1");
    // After release, run `a` finishes and its temporary file has been renamed or removed.
    EXPECT_EQ(temporaries_for(shared, name), std::vector<fs::path>{});
}

TEST(ServerTogetherE2e, AFailedServerJarDownloadLeavesTheOlderPair) {
    FixtureServer server;
    TempDir temp;
    const fs::path dir = temp / "srv";
    const ProcessResult older =
        run_installer(server, {"server", "-m", "1.16.5", "-d", dir.string()}, temp.path());
    ASSERT_EQ(older.exit_code, 0) << testing::describe(older);
    const std::string server_jar = testing::read_file(dir / "server.jar");
    const std::string launch_jar = testing::read_file(dir / "fabric-server-launch.jar");

    testing::Fault fault{testing::FaultKind::Status};
    fault.status = 500;
    // Only the 1.20.1 server jar fails, with status 500; the 1.16.5 installation before it is
    // unaffected.
    server.fault(server_jar_path("1.20.1"), fault);
    const ProcessResult failed =
        run_installer(server, {"server", "-m", "1.20.1", "-d", dir.string()}, temp.path());
    EXPECT_EQ(failed.exit_code, 1) << testing::describe(failed);
    // Both files keep the older version's bytes, so the directory still holds a launch jar and
    // server.jar that belong together.
    EXPECT_EQ(testing::read_file(dir / "server.jar"), server_jar);
    EXPECT_EQ(testing::read_file(dir / "fabric-server-launch.jar"), launch_jar);
    std::vector<std::string> left;
    // No hidden entry, such as a temporary file, may remain at the directory's top level.
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().filename().native().starts_with(".")) {
            left.push_back(entry.path().filename().string());
        }
    }
    EXPECT_EQ(left, std::vector<std::string>{});
}

} // namespace
} // namespace velmora
