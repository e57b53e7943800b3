/*
 * Tests install_task and the fetching of supported versions against the client fixture world. Each
 * request is built with the command line's defaults and run, then judged by an Outcome (failure
 * text or installed_now) and by the progress notes drained from an unbounded channel after the
 * task returns. InstallTaskTest calls the task on the test thread after resetting the world and
 * writing a launcher profile file. WorldInstallTaskTest spawns it on a two-worker runtime against
 * a FixtureServer of its own, pointing the environment at that server for the test and back at the
 * shared one afterwards.
 */
#include "install/install_task.hpp"

#include "install/game_version.hpp"
#include "net/http/http_error.hpp"
#include "runtime/channel.hpp"
#include "runtime/runtime.hpp"
#include "runtime/task.hpp"
#include "support/temp_dir.hpp"
#include "unit/actions_client/client_world.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace velmora::install {
namespace {

namespace fs = std::filesystem;
using client_world::request_paths;
using client_world::server;

// What `-m <version> --dir <dir>` gives with the command line's defaults.
CommonArgs common_args(const std::string& version, const fs::path& dir) {
    // The defaults: Fabric with "latest" as the loader version; callers change fields afterwards
    // for the other cases.
    return CommonArgs{.minecraft_version = version,
                      .loader_type = net::LoaderType::Fabric,
                      .loader_version = "latest",
                      .dir = dir};
}

// `request` with its common arguments changed by `change`.
template <class Change> InstallRequest with(InstallRequest request, Change change) {
    // Every alternative of the request variant has a `common` member, so one generic lambda
    // changes any branch.
    std::visit([&](auto& args) { change(args.common); }, request);
    return request;
}

// The outcome as the front end sees it: the failure message, or whether an installation was
// made.
struct Outcome {
    std::string failure;
    bool installed_now = false;

    bool operator==(const Outcome&) const = default;
};

Outcome installed() {
    return Outcome{"", true};
}
Outcome failure(std::string message) {
    return Outcome{std::move(message), false};
}

// Success keeps only installed_now and failure keeps only the message, so comparisons ignore
// everything else in Installed.
Outcome outcome_of(const Result<Installed>& result) {
    return result ? Outcome{"", result->installed_now} : failure(result.error());
}

class InstallTaskTest : public ::testing::Test {
  protected:
    // Each test starts from a reset world and an existing launcher directory whose profile list is
    // empty; the first test checks that this file is left byte for byte unchanged.
    void SetUp() override {
        client_world::reset();
        fs::create_directories(m_launcher);
        testing::write_file(m_launcher / "launcher_profiles.json", R"({"profiles":{}})");
    }

    // The task runs to its end on this thread before any note is read, so all its notes sit in the
    // channel until the loop drains them; clearing first keeps each run's notes separate.
    Outcome run(InstallRequest request) {
        auto [sender, receiver] = runtime::unbounded_channel<actions::ProgressMessage>();
        Outcome outcome = outcome_of(install_task(std::move(request), std::move(sender)));
        m_notes.clear();
        while (auto message = receiver.try_recv()) {
            m_notes.push_back(*message);
        }
        return outcome;
    }

    testing::TempDir m_dir;
    fs::path m_launcher = m_dir / ".minecraft";
    std::vector<actions::ProgressMessage> m_notes;
};

// Seven notes: the two "Not ..." notes at 0.0 come from the task before the installer's own, which
// start at 0.2 and end with "Done!" at 1.0; "latest" resolves to loader 0.16.9 here.
TEST_F(InstallTaskTest, ClientSendsItsOwnNotesFirstThenTheInstallersNotes) {
    ClientArgs arguments{.common = common_args("1.20.1", m_launcher), .generate_profile = false};
    arguments.common.exclude_zarn = true;
    ASSERT_EQ(run(arguments), installed());
    ASSERT_EQ(m_notes.size(), 7U);
    EXPECT_EQ(m_notes[0], (actions::ProgressMessage{0.0F, "Not generating profile entry."}));
    EXPECT_EQ(m_notes[1], (actions::ProgressMessage{0.0F, "Not installing Zarn."}));
    EXPECT_EQ(m_notes[2].fraction, 0.2F);
    EXPECT_EQ(m_notes[6], (actions::ProgressMessage{1.0F, "Done!"}));
    EXPECT_EQ(testing::read_file(m_launcher / "launcher_profiles.json"), R"({"profiles":{}})");
    EXPECT_FALSE(fs::exists(m_launcher / "versions" / "fabric-loader-0.16.9-1.20.1" / "zarn.jar"));
    EXPECT_TRUE(fs::exists(m_launcher / "versions" / "fabric-loader-0.16.9-1.20.1"));
}

TEST_F(InstallTaskTest, LoaderTypeSelectsThatLoader) {
    ClientArgs arguments{.common = common_args("1.20.1", m_launcher)};
    arguments.common.loader_type = net::LoaderType::Quilt;
    arguments.common.loader_version = "0.16.8";
    ASSERT_EQ(run(arguments), installed());
    EXPECT_TRUE(fs::exists(m_launcher / "versions" / "quilt-loader-0.16.8-1.20.1" /
                           "quilt-loader-0.16.8-1.20.1.json"));
}

// Every case fails before the installer starts, so no note is sent and no versions directory
// appears; "version before loader type" shows the game version is checked ahead of a missing
// loader type.
TEST_F(InstallTaskTest, FailuresBeforeTheInstallerSendNothingAndWriteNothing) {
    struct Case {
        std::string name;
        InstallRequest arguments;
        std::string message;
    };
    const auto client = [&](const std::string& version) {
        return ClientArgs{.common = common_args(version, m_launcher)};
    };
    const auto loader_version = [](std::string version) {
        return [version](CommonArgs& common) { common.loader_version = version; };
    };
    const auto no_loader_type = [](CommonArgs& common) { common.loader_type = std::nullopt; };
    const std::vector<Case> cases{
        {"unknown loader version", with(client("1.20.1"), loader_version("9.9.9")),
         "Could not find loader version: 9.9.9"},
        {"unsupported loader type", with(client("1.20.1"), no_loader_type),
         "Unsupported loader type!"},
        // The version is looked at before the loader type.
        {"version before loader type", with(client("23w31a"), no_loader_type),
         "Could not find Minecraft version 23w31a among supported versions!"},
        {"server-only version", client("a1.0.4"),
         "Cannot install a1.0.4 for the client! This version is server-only!"},
        {"server-only version as prism", PrismArgs{.common = common_args("a1.0.4", m_dir.path())},
         "Cannot install a1.0.4 for the client! This version is server-only!"},
        {"server branch loader version",
         with(ServerArgs{.common = common_args("b1.7.3", m_dir / "server")},
              loader_version("0.16.10")),
         "Could not find loader version: 0.16.10"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run(c.arguments), failure(c.message)) << c.name;
        EXPECT_TRUE(m_notes.empty()) << c.name;
        EXPECT_FALSE(fs::exists(m_launcher / "versions")) << c.name;
    }
}

// With no version given, the task still fetches the manifest, intermediary list and game list in
// that order before failing, so a 503 on the game list then surfaces as that request's HttpError
// text instead.
TEST_F(InstallTaskTest, MissingGameVersionFailsAfterTheRequests) {
    ClientArgs root{.common = {.loader_type = net::LoaderType::Fabric,
                               .loader_version = "latest",
                               .dir = m_launcher}};
    EXPECT_EQ(run(root),
              failure("No Minecraft version given! Use -m/--minecraft-version to choose one."));
    EXPECT_EQ(request_paths(),
              (std::vector<std::string>{"/mc-versions/version_manifest.json",
                                        "/v3/versions/intermediary", "/v3/versions/game"}));

    // A failing request is reported in its place.
    server().fault("/v3/versions/game", client_world::status_fault(503));
    const net::HttpError expected{net::HttpError::Kind::Status,
                                  server().base_url() + "/v3/versions/game", 503L, std::nullopt};
    EXPECT_EQ(run(root), failure(expected.describe()));
}

// Even with the default Fabric loader type, a 500 on the Quilt loader list ends the task with that
// error and writes no versions directory.
TEST_F(InstallTaskTest, LoaderListFailureEndsTheTask) {
    server().fault("/v3/versions/quilt-loader", client_world::status_fault(500));
    const net::HttpError expected{net::HttpError::Kind::Status,
                                  server().base_url() + "/v3/versions/quilt-loader", 500L,
                                  std::nullopt};
    EXPECT_EQ(run(ClientArgs{.common = common_args("1.20.1", m_launcher)}),
              failure(expected.describe()));
    EXPECT_FALSE(fs::exists(m_launcher / "versions"));
}

// Runs the task as the front end does, on a worker of a runtime, against the whole fixture world
// (with its server JSONs, jars and instance documents).
class WorldInstallTaskTest : public ::testing::Test {
  protected:
    // setenv overwrites, so this test's server replaces the shared server's hosts and trust;
    // TearDown puts the shared server back for later tests that use server().
    void SetUp() override { point_at(m_world); }
    void TearDown() override { point_at(server()); }

    static void point_at(const testing::FixtureServer& target) {
        for (const auto& [name, value] : target.env()) {
            ::setenv(name.c_str(), value.c_str(), 1);
        }
    }

    // The task runs on a runtime worker; a failure of the spawned task itself is turned into a
    // failure Result carrying its description.
    Result<Installed> run(InstallRequest request) {
        auto [sender, receiver] = runtime::unbounded_channel<actions::ProgressMessage>();
        auto task =
            runtime::spawn([request = std::move(request), sender = std::move(sender)]() mutable {
                return install_task(std::move(request), std::move(sender));
            });
        auto outcome = task.join();
        m_notes.clear();
        while (auto message = receiver.try_recv()) {
            m_notes.push_back(*message);
        }
        return outcome ? *outcome : fail(outcome.error().describe());
    }

    testing::FixtureServer m_world;
    testing::TempDir m_dir;
    std::vector<actions::ProgressMessage> m_notes;
    // Last, so it is stopped first: its shutdown waits for a started server to exit before the
    // server's directory goes away.
    runtime::Runtime m_runtime{2};
};

// With download_minecraft false the launch jar is written but server.jar is not, and the last note
// names this world's latest loader, 0.17.0-beta.1, and the directory.
TEST_F(WorldInstallTaskTest, ServerWithoutGameJarEndsWithTheInstalledNote) {
    const fs::path dir = m_dir / "server";
    ServerArgs arguments{.common = common_args("1.20.1", dir), .download_minecraft = false};
    arguments.common.exclude_zarn = true;
    ASSERT_EQ(outcome_of(run(arguments)), installed()) << m_notes.size();
    ASSERT_GE(m_notes.size(), 2U);
    EXPECT_EQ(m_notes.front(), (actions::ProgressMessage{0.0F, "Not installing Zarn."}));
    EXPECT_EQ(m_notes.back(),
              (actions::ProgressMessage{
                  1.0F, "Installed Velmora Server for Minecraft 1.20.1 using Fabric Loader "
                        "0.17.0-beta.1 to " +
                            dir.string()}));
    EXPECT_TRUE(fs::exists(dir / "fabric-server-launch.jar"));
    EXPECT_FALSE(fs::exists(dir / "server.jar"));
}

// The first pass installs and the second finds the installation present; each hands back a started
// server that exits with code 0. m_notes holds only the second run's notes, so no note at 1.0 is
// expected when nothing was installed.
TEST_F(WorldInstallTaskTest, ServerRunReportsNothingWhenTheInstallationWasPresent) {
    const fs::path dir = m_dir / "server";
    const ServerArgs root{.common = common_args("1.20.1", dir),
                          .run = ServerRunArgs{.java = fs::path("java")}};

    // Each run hands back the server it started, which ends by itself here.
    for (const bool present : {false, true}) {
        const auto outcome = run(root);
        ASSERT_TRUE(outcome) << outcome.error();
        EXPECT_EQ(outcome->installed_now, !present);
        ASSERT_NE(outcome->server, nullptr);
        const auto ended = outcome->server->wait();
        ASSERT_TRUE(ended) << ended.error();
        EXPECT_EQ(ended->code, 0);
    }
    for (const auto& note : m_notes) {
        EXPECT_NE(note.fraction, 1.0F) << note.text;
    }
}

// For Prism the installer's first note comes at 0.1, after the task's own Zarn note.
TEST_F(WorldInstallTaskTest, PrismSendsTheZarnNoteFirst) {
    PrismArgs arguments{.common = common_args("1.20.1", m_dir.path())};
    arguments.common.exclude_zarn = true;
    ASSERT_EQ(outcome_of(run(arguments)), installed());
    ASSERT_GE(m_notes.size(), 2U);
    EXPECT_EQ(m_notes.front(), (actions::ProgressMessage{0.0F, "Not installing Zarn."}));
    EXPECT_EQ(m_notes[1].fraction, 0.1F);
}

// With generation 2, the manifest and intermediary list come from the gen2 paths while the game
// list keeps its plain path; b1.7.3 on the server side resolves to the "b1.7.3-server"
// intermediary.
TEST(FetchSupportedVersionsTest, GenerationSelectsManifestAndIntermediariesButNotTheGameList) {
    client_world::reset();
    auto resolved =
        resolve_game_version(std::uint32_t{2}, std::string("b1.7.3"), net::GameSide::Server);
    ASSERT_TRUE(resolved) << resolved.error();
    EXPECT_EQ(resolved->supported_versions.generation, 2U);
    EXPECT_EQ(resolved->intermediary_version->version, "b1.7.3-server");
    EXPECT_EQ(request_paths(),
              (std::vector<std::string>{"/mc-versions/gen2/version_manifest.json",
                                        "/v3/versions/gen2/intermediary", "/v3/versions/game"}));

    // Without a generation the plain paths are used.
    client_world::reset();
    // Without a generation the plain paths serve, and the ids come back in manifest order.
    auto plain = fetch_supported_versions(std::nullopt);
    ASSERT_TRUE(plain) << plain.error();
    EXPECT_EQ(plain->generation, std::nullopt);
    std::vector<std::string> ids;
    for (const auto& version : plain->minecraft_versions) {
        ids.push_back(version.id);
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"1.20.1", "b1.7.3", "a1.0.4"}));
    EXPECT_EQ(request_paths(),
              (std::vector<std::string>{"/mc-versions/version_manifest.json",
                                        "/v3/versions/intermediary", "/v3/versions/game"}));
}

// A 404 on the manifest ends the fetch with that error's text, and no later request is made.
TEST(FetchSupportedVersionsTest, FirstFailingRequestEndsIt) {
    client_world::reset();
    server().fault("/mc-versions/version_manifest.json", client_world::status_fault(404));
    auto result = fetch_supported_versions(std::nullopt);
    ASSERT_FALSE(result);
    const net::HttpError expected{net::HttpError::Kind::Status,
                                  server().base_url() + "/mc-versions/version_manifest.json", 404L,
                                  std::nullopt};
    EXPECT_EQ(result.error(), expected.describe());
    EXPECT_EQ(request_paths(), std::vector<std::string>{"/mc-versions/version_manifest.json"});
}

} // namespace
} // namespace velmora::install
