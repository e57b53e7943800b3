/*
 * Tests install_task and the version fetching behind it against the client_world fixture server,
 * which records the paths it serves and can be made to fail on one. Arguments are built as the
 * parser would: install_command makes a root with one subcommand holding the default options, and
 * with() replaces one option in it. Each run drains the progress channel after the task returns,
 * so m_notes holds only the last run's notes. WorldInstallTaskTest instead runs the task on a
 * runtime worker against a fuller fixture world, pointing the environment at it for each test and
 * back afterwards.
 */
#include "ui/cli/install_task.hpp"

#include "net/http/http_error.hpp"
#include "runtime/channel.hpp"
#include "runtime/runtime.hpp"
#include "runtime/task.hpp"
#include "support/temp_dir.hpp"
#include "ui/cli/game_version.hpp"
#include "unit/actions_client/client_world.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace velmora::ui::cli {
namespace {

namespace fs = std::filesystem;
using client_world::request_paths;
using client_world::server;

// The root arguments of `<subcommand> -m <version> --dir <dir>` with the parser's defaults.
ParsedArguments install_command(const std::string& subcommand, const std::string& version,
                                const fs::path& dir) {
    // Mirrors the parser's defaults: latest loader of the given type, profile generation on.
    ParsedArguments sub;
    sub.set("minecraft-version", version);
    sub.set("loader-type", std::string("fabric"));
    sub.set("loader-version", std::string("latest"));
    sub.set("dir", dir.string());
    sub.set("generate-profile", true);
    ParsedArguments root;
    root.set_subcommand(subcommand, std::move(sub));
    return root;
}

// Copies the current subcommand's arguments, sets id on the copy and puts it back under the same
// name. root is taken by value, so one base can be varied per case without changing it.
ParsedArguments with(ParsedArguments root, const std::string& id, ArgValue value) {
    ParsedArguments sub = *root.subcommand(root.subcommand_name());
    sub.set(id, std::move(value));
    root.set_subcommand(root.subcommand_name(), std::move(sub));
    return root;
}

class InstallTaskTest : public ::testing::Test {
  protected:
    // Resetting clears requests and faults left by earlier tests. The launcher folder starts with
    // an empty profile list, so any profile write would show as a change.
    void SetUp() override {
        client_world::reset();
        fs::create_directories(m_launcher);
        testing::write_file(m_launcher / "launcher_profiles.json", R"({"profiles":{}})");
    }

    // install_task runs synchronously here, so every message is already queued when draining
    // starts; try_recv ends the loop at the first empty poll.
    CommandOutcome run(ParsedArguments arguments) {
        auto [sender, receiver] = runtime::unbounded_channel<actions::ProgressMessage>();
        CommandOutcome outcome = install_task(std::move(arguments), std::move(sender));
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

// Both a non-install subcommand and no subcommand at all give success(true) without sending a note
// or making a request.
TEST_F(InstallTaskTest, NoInstallSubcommandReportsNothingAndAsksNothing) {
    ParsedArguments root;
    root.set_subcommand("game-versions", ParsedArguments());
    EXPECT_EQ(run(root), CommandOutcome::success(true));
    EXPECT_EQ(run(ParsedArguments()), CommandOutcome::success(true));
    EXPECT_TRUE(m_notes.empty());
    EXPECT_TRUE(request_paths().empty());
}

// The two skip notes come first at fraction 0, then the installer's notes start at 0.2 and end
// with Done! at 1, seven in all. The directory name shows latest resolved to 0.16.9 here, and the
// profiles file stays unchanged because generation was turned off.
TEST_F(InstallTaskTest, ClientSendsItsOwnNotesFirstThenTheInstallersNotes) {
    auto arguments =
        with(with(install_command("client", "1.20.1", m_launcher), "generate-profile", false),
             "exclude-zarn", true);
    ASSERT_EQ(run(arguments), CommandOutcome::success(false));
    ASSERT_EQ(m_notes.size(), 7U);
    EXPECT_EQ(m_notes[0], (actions::ProgressMessage{0.0F, "Not generating profile entry."}));
    EXPECT_EQ(m_notes[1], (actions::ProgressMessage{0.0F, "Not installing Zarn."}));
    EXPECT_EQ(m_notes[2].fraction, 0.2F);
    EXPECT_EQ(m_notes[6], (actions::ProgressMessage{1.0F, "Done!"}));
    EXPECT_EQ(testing::read_file(m_launcher / "launcher_profiles.json"), R"({"profiles":{}})");
    EXPECT_FALSE(fs::exists(m_launcher / "versions" / "fabric-loader-0.16.9-1.20.1" / "zarn.jar"));
    EXPECT_TRUE(fs::exists(m_launcher / "versions" / "fabric-loader-0.16.9-1.20.1"));
}

// A capitalised loader type still selects that loader, seen in the directory and JSON named after
// it.
TEST_F(InstallTaskTest, LoaderTypeInAnotherCaseSelectsThatLoader) {
    auto arguments = with(
        with(install_command("client", "1.20.1", m_launcher), "loader-type", std::string("Quilt")),
        "loader-version", std::string("0.16.8"));
    ASSERT_EQ(run(arguments), CommandOutcome::success(false));
    EXPECT_TRUE(fs::exists(m_launcher / "versions" / "quilt-loader-0.16.8-1.20.1" /
                           "quilt-loader-0.16.8-1.20.1.json"));
}

// Every case fails while checking the request, so none may send a note or create the versions
// folder.
TEST_F(InstallTaskTest, FailuresBeforeTheInstallerSendNothingAndWriteNothing) {
    struct Case {
        std::string name;
        ParsedArguments arguments;
        std::string message;
    };
    const auto client = [&](const std::string& version) {
        return install_command("client", version, m_launcher);
    };
    const std::vector<Case> cases{
        {"unknown loader version", with(client("1.20.1"), "loader-version", std::string("9.9.9")),
         "Could not find loader version: 9.9.9"},
        {"unsupported loader type", with(client("1.20.1"), "loader-type", std::string("forge")),
         "Unsupported loader type!"},
        // The version is looked at before the loader type.
        {"version before loader type", with(client("23w31a"), "loader-type", std::string("forge")),
         "Could not find Minecraft version 23w31a among supported versions!"},
        {"server-only version", client("a1.0.4"),
         "Cannot install a1.0.4 for the client! This version is server-only!"},
        {"server-only version as prism", install_command("prism", "a1.0.4", m_dir.path()),
         "Cannot install a1.0.4 for the client! This version is server-only!"},
        {"server branch loader version",
         with(install_command("server", "b1.7.3", m_dir / "server"), "loader-version",
              std::string("0.16.10")),
         "Could not find loader version: 0.16.10"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run(c.arguments), CommandOutcome::failure(c.message)) << c.name;
        EXPECT_TRUE(m_notes.empty()) << c.name;
        EXPECT_FALSE(fs::exists(m_launcher / "versions")) << c.name;
    }
}

// With no version given, the task still fetches the manifest, intermediary and game lists in that
// order, and only then fails.
TEST_F(InstallTaskTest, MissingGameVersionFailsAfterTheRequests) {
    ParsedArguments sub;
    sub.set("dir", m_launcher.string());
    ParsedArguments root;
    root.set_subcommand("client", sub);
    EXPECT_EQ(run(root),
              CommandOutcome::failure(
                  "No Minecraft version given! Use -m/--minecraft-version to choose one."));
    EXPECT_EQ(request_paths(),
              (std::vector<std::string>{"/mc-versions/version_manifest.json",
                                        "/v3/versions/intermediary", "/v3/versions/game"}));

    // A failing request is reported in its place.
    server().fault("/v3/versions/game", client_world::status_fault(503));
    // The failure message is the described HTTP error, carrying the full URL and the status.
    const net::HttpError expected{net::HttpError::Kind::Status,
                                  server().base_url() + "/v3/versions/game", 503L, std::nullopt};
    EXPECT_EQ(run(root), CommandOutcome::failure(expected.describe()));
}

// A failing loader-list fetch ends the task with that error before any file is written.
TEST_F(InstallTaskTest, LoaderListFailureEndsTheTask) {
    server().fault("/v3/versions/quilt-loader", client_world::status_fault(500));
    const net::HttpError expected{net::HttpError::Kind::Status,
                                  server().base_url() + "/v3/versions/quilt-loader", 500L,
                                  std::nullopt};
    EXPECT_EQ(run(install_command("client", "1.20.1", m_launcher)),
              CommandOutcome::failure(expected.describe()));
    EXPECT_FALSE(fs::exists(m_launcher / "versions"));
}

// Runs the task as the front end does, on a worker of a runtime, against the whole fixture world
// (with its server JSONs, jars and instance documents).
class WorldInstallTaskTest : public ::testing::Test {
  protected:
    // setenv with overwrite 1 replaces each variable, so SetUp aims the task at this world and
    // TearDown restores the shared server's values for later tests.
    void SetUp() override { point_at(m_world); }
    void TearDown() override { point_at(server()); }

    static void point_at(const testing::FixtureServer& target) {
        for (const auto& [name, value] : target.env()) {
            ::setenv(name.c_str(), value.c_str(), 1);
        }
    }

    // An error from join is turned into a failure outcome carrying its description, so every run
    // yields one type.
    CommandOutcome run(ParsedArguments arguments) {
        auto [sender, receiver] = runtime::unbounded_channel<actions::ProgressMessage>();
        auto task = runtime::spawn(
            [arguments = std::move(arguments), sender = std::move(sender)]() mutable {
                return install_task(std::move(arguments), std::move(sender));
            });
        auto outcome = task.join();
        m_notes.clear();
        while (auto message = receiver.try_recv()) {
            m_notes.push_back(*message);
        }
        return outcome ? *outcome : CommandOutcome::failure(outcome.error().describe());
    }

    testing::FixtureServer m_world;
    testing::TempDir m_dir;
    std::vector<actions::ProgressMessage> m_notes;
    // Last, so it is stopped first: its shutdown waits for a started server to exit before the
    // server's directory goes away.
    runtime::Runtime m_runtime{2};
};

// Without the game download only the launch jar appears. In this world latest picked the beta
// loader, named in the final note at fraction 1.
TEST_F(WorldInstallTaskTest, ServerWithoutGameJarEndsWithTheInstalledNote) {
    const fs::path dir = m_dir / "server";
    auto arguments =
        with(with(install_command("server", "1.20.1", dir), "download-minecraft", false),
             "exclude-zarn", true);
    ASSERT_EQ(run(arguments), CommandOutcome::success(false)) << m_notes.size();
    ASSERT_GE(m_notes.size(), 2U);
    EXPECT_EQ(m_notes.front(), (actions::ProgressMessage{0.0F, "Not installing Zarn."}));
    EXPECT_EQ(
        m_notes.back(),
        (actions::ProgressMessage{1.0F, "Installed Velmora Server for Minecraft 1.20.1 using Fabric Loader "
                               "0.17.0-beta.1 to " +
                                   dir.string()}));
    EXPECT_TRUE(fs::exists(dir / "fabric-server-launch.jar"));
    EXPECT_FALSE(fs::exists(dir / "server.jar"));
}

// The first run installs; the second finds the installation present and has nothing to report.
// Each outcome holds the started server, which must be waited for here. Since m_notes keeps only
// the last run, the check after the loop shows the second run sent no completion note.
TEST_F(WorldInstallTaskTest, ServerRunReportsNothingWhenTheInstallationWasPresent) {
    const fs::path dir = m_dir / "server";
    ParsedArguments run_arguments;
    run_arguments.set("java", std::string("java"));
    ParsedArguments root = install_command("server", "1.20.1", dir);
    ParsedArguments sub = *root.subcommand("server");
    sub.set_subcommand("run", run_arguments);
    root.set_subcommand("server", sub);

    // Each run hands back the server it started, which ends by itself here.
    for (const bool present : {false, true}) {
        const CommandOutcome outcome = run(root);
        ASSERT_FALSE(outcome.is_failure()) << outcome.message();
        EXPECT_EQ(outcome.nothing_to_report(), present);
        ASSERT_NE(outcome.server(), nullptr);
        const auto ended = outcome.server()->wait();
        ASSERT_TRUE(ended) << ended.error();
        EXPECT_EQ(ended->code, 0);
    }
    for (const auto& note : m_notes) {
        EXPECT_NE(note.fraction, 1.0F) << note.text;
    }
}

// The prism installer's own progress begins at 0.1, right after the skip note.
TEST_F(WorldInstallTaskTest, PrismSendsTheZarnNoteFirst) {
    auto arguments = with(install_command("prism", "1.20.1", m_dir.path()), "exclude-zarn", true);
    ASSERT_EQ(run(arguments), CommandOutcome::success(false));
    ASSERT_GE(m_notes.size(), 2U);
    EXPECT_EQ(m_notes.front(), (actions::ProgressMessage{0.0F, "Not installing Zarn."}));
    EXPECT_EQ(m_notes[1].fraction, 0.1F);
}

// Generation 2 prints one line and moves the manifest and intermediary paths to their gen2 forms,
// while the game list keeps its plain path. For the server side, b1.7.3 resolves to the
// b1.7.3-server intermediary.
TEST(FetchSupportedVersionsTest, GenerationSelectsManifestAndIntermediariesButNotTheGameList) {
    client_world::reset();
    ::testing::internal::CaptureStdout();
    ParsedArguments arguments;
    arguments.set("gen", std::uint32_t{2});
    arguments.set("minecraft-version", std::string("b1.7.3"));
    auto resolved = resolve_game_version(arguments, net::GameSide::Server);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Using Intermediary Generation: 2\n");
    ASSERT_TRUE(resolved) << resolved.error();
    EXPECT_EQ(resolved->supported_versions.generation, 2U);
    EXPECT_EQ(resolved->intermediary_version->version, "b1.7.3-server");
    EXPECT_EQ(request_paths(),
              (std::vector<std::string>{"/mc-versions/gen2/version_manifest.json",
                                        "/v3/versions/gen2/intermediary", "/v3/versions/game"}));

    // Without a generation nothing is printed and the plain paths are used.
    client_world::reset();
    ::testing::internal::CaptureStdout();
    // The ids keep the manifest's order.
    auto plain = fetch_supported_versions(std::nullopt);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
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

// The manifest request fails first, so the later two are never made and the error names the
// manifest URL.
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
} // namespace velmora::ui::cli
