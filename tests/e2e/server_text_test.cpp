/*
 * Checks that version ids from the metadata server that carry terminal control bytes reach the
 * installer's output escaped, never raw. HostileTextTest starts from the fixture world's
 * documents, puts the hostile version at the front of the Fabric loader list or into the version
 * manifest, and routes the changed document on its own FixtureServer. HostileTextListingTest runs
 * the listing commands through pipes, and HostileTextInstallTest runs a client installation on a
 * pseudo terminal with debug log records on. Each test runs once for every entry of
 * k_hostile_texts.
 */
#include "e2e/installer_run.hpp"
#include "support/fixture_server.hpp"
#include "support/pseudo_terminal.hpp"
#include "support/run_process.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace velmora {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using testing::contains;
using testing::FixtureServer;
using testing::has_raw_control;
using testing::ProcessResult;
using testing::ProcessSpec;
using testing::replace_all;
using testing::TempDir;
using testing::with_base_url;
using testing::world_file;

// A version id of the metadata server that would steer a terminal, and how the installer shows
// it.
struct HostileText {
    std::string label;
    std::string text;
    std::string shown;
};

void PrintTo(const HostileText& c, std::ostream* out) {
    *out << c.label;
}

const auto k_hostile_texts =
    ::testing::Values(HostileText{"title_and_clear", "0.16.99\x1b]0;pwned\x07\x1b[2J",
                                  "0.16.99\\u{1b}]0;pwned\\u{7}\\u{1b}[2J"},
                      HostileText{"bell", "0.16.99\x07", "0.16.99\\u{7}"},
                      HostileText{"delete", "0.16.99\x7f", "0.16.99\\u{7f}"},
                      HostileText{"c1_csi", "0.16.99\u009b2J", "0.16.99\\u{9b}2J"},
                      HostileText{"c1_next_line", "0.16.99\u0085x", "0.16.99\\u{85}x"});

class HostileTextTest : public ::testing::TestWithParam<HostileText> {
  protected:
    const std::string& hostile() const { return GetParam().text; }
    const std::string& shown() const { return GetParam().shown; }

    // The Fabric loader list with the hostile version first, so that it is the latest.
    void route_loader_list() {
        auto list = ordered_json::parse(world_file("/v3/versions/fabric-loader/_index.json"));
        // The maven coordinate carries the text as well, so every field a loader entry holds is
        // affected, not only its version.
        list.insert(list.begin(), ordered_json{{"separator", "."},
                                               {"build", 99},
                                               {"maven", "net.fabricmc:fabric-loader:" + hostile()},
                                               {"version", hostile()},
                                               {"stable", true}});
        m_server.route("/v3/versions/fabric-loader", {200, list.dump()});
    }

    // The version manifest after `change`, served as the world serves it.
    void route_manifest(const std::function<void(ordered_json&)>& change) {
        auto manifest = ordered_json::parse(world_file("/mc-versions/version_manifest.json"));
        change(manifest);
        // The base URL marker is replaced after `change` has run, so a URL that `change` sets with
        // the marker gets the real address too.
        m_server.route("/mc-versions/version_manifest.json",
                       {200, with_base_url(manifest.dump(), m_server.base_url())});
    }

    // gtest makes a new fixture for each test, so every test has its own server and directory.
    FixtureServer m_server;
    TempDir m_temp;
};

// The listings, through pipes: what a script or a log file receives.
class HostileTextListingTest : public HostileTextTest {
  protected:
    ProcessResult installer(std::vector<std::string> args) const {
        ProcessSpec spec = testing::installer_spec(m_server, std::move(args));
        // Removes VELMORA_LOG and VELMORA_LOG_STYLE from the child's environment, so the checks
        // below do not depend on the caller's logging settings and stderr is expected to be empty.
        spec.unset_env = {"VELMORA_LOG", "VELMORA_LOG_STYLE"};
        return testing::run_process(spec);
    }
};

TEST_P(HostileTextListingTest, LoaderVersionsShowsTheVersionEscaped) {
    route_loader_list();

    const ProcessResult result = installer({"loader-versions"});

    EXPECT_EQ(result.exit_code, 0) << testing::describe(result);
    // Exact output: the escaped version is named as the latest and again first in the list,
    // followed by the world's versions, each with a trailing space.
    EXPECT_EQ(result.out, "Latest Fabric Loader version: " + shown() +
                              "\nAvailable Fabric Loader versions:\n" + shown() +
                              " 0.16.14 0.16.13 \n");
    EXPECT_EQ(result.err, "");
}

TEST_P(HostileTextListingTest, GameVersionsShowsTheVersionEscaped) {
    // A release of that id in the manifest and in the game list, so that it is listed.
    route_manifest([&](ordered_json& manifest) {
        // Copies the manifest's second entry and changes only its id, so the new entry keeps that
        // entry's type and URLs.
        ordered_json entry = manifest["versions"][1];
        entry["id"] = hostile();
        manifest["versions"].insert(manifest["versions"].begin(), entry);
    });
    auto games = ordered_json::parse(world_file("/v3/versions/game"));
    games.insert(games.begin(),
                 ordered_json{{"version", hostile()}, {"stable", true}, {"environment", "*"}});
    m_server.route("/v3/versions/game", {200, games.dump()});

    const ProcessResult result = installer({"game-versions"});

    EXPECT_EQ(result.exit_code, 0) << testing::describe(result);
    // Only the start of the list is matched, with the escaped id before 1.20.1; has_raw_control
    // then rejects a raw control byte anywhere in the output.
    EXPECT_TRUE(contains(result.out, "Available Minecraft versions:\n\n" + shown() + " 1.20.1 "))
        << result.out;
    EXPECT_FALSE(has_raw_control(result.out)) << result.out;
    EXPECT_EQ(result.err, "");
}

INSTANTIATE_TEST_SUITE_P(Texts, HostileTextListingTest, k_hostile_texts,
                         [](const auto& info) { return info.param.label; });

// An installation on a terminal, with the log records on: the hostile loader version is the
// latest, and the game's launch JSON is asked for under a URL that holds it.
class HostileTextInstallTest : public HostileTextTest {};

TEST_P(HostileTextInstallTest, NotesReportAndLogRecordsShowTheTextEscaped) {
    route_loader_list();
    // Serves the 0.16.14 profile under the hostile version's URL, so the installation gets as far
    // as the game's launch JSON.
    m_server.route(
        "/v3/versions/fabric-loader/1.20.1/" + hostile() + "/profile/json",
        {200, with_base_url(world_file("/v3/versions/fabric-loader/1.20.1/0.16.14/profile/json"),
                            m_server.base_url())});
    // Nothing is routed under this path, so the test expects its request to fail with an error
    // that names the URL, text included.
    const std::string launch_json_url = "/mc-versions/launch/" + hostile() + ".json";
    route_manifest([&](ordered_json& manifest) {
        for (auto& entry : manifest["versions"]) {
            if (entry["id"] == "1.20.1") {
                entry["url"] = testing::k_base_url_marker + launch_json_url;
            }
        }
    });
    const fs::path launcher = m_temp / "launcher";
    // A launcher directory with an empty profile list for the client installation to write into.
    testing::write_file(launcher / "launcher_profiles.json", R"({"profiles": {}})");
    auto env = m_server.env();
    env.emplace_back("VELMORA_LOG", "debug");
    // Debug records with no styling, so the GET record can be matched as plain text.
    env.emplace_back("VELMORA_LOG_STYLE", "never");

    testing::TerminalProcess program(
        ProcessSpec{.program = VELMORA_INSTALLER_BIN,
                    .args = {"client", "-m", "1.20.1", "-d", launcher.string()},
                    .env = env,
                    .cwd = m_temp.path()},
        200);
    // Waits up to three minutes for the installer to end on the terminal.
    const int status = program.finish(std::chrono::minutes(3));
    // The terminal ends each line with "\r\n".
    const std::string screen = replace_all(program.screen(), "\r\n", "\n");

    EXPECT_EQ(status, 1) << screen;
    // The installation note comes after the bar's line clear and shows the version escaped.
    EXPECT_TRUE(contains(screen, "\x1b[2KInstalling client for 1.20.1 using Fabric Loader " +
                                     shown() + " to " + launcher.string() + "\n"))
        << screen;
    const std::string shown_url = m_server.base_url() + "/mc-versions/launch/" + shown() + ".json";
    // The debug record of the request shows the URL escaped as well.
    EXPECT_TRUE(contains(screen, "[http] [debug] GET " + shown_url + " -> ")) << screen;
    EXPECT_TRUE(contains(screen, testing::k_error_prefix)) << screen;
    // Searching only after the error prefix makes sure that the URL in the error itself is
    // escaped, not only the one in the log record.
    EXPECT_TRUE(
        contains(screen.substr(screen.find(testing::k_error_prefix)), "url: \"" + shown_url + "\""))
        << screen;
    // Of the bytes that steer the terminal only the bar's own remain: its clearing and colours.
    std::string rest = screen;
    for (const std::string own : {"\r\x1b[2K", "\x1b[32m", "\x1b[36m", "\x1b[0m"}) {
        rest = replace_all(rest, own, "");
    }
    // Any other raw control byte left, including one from the hostile text, fails the test.
    EXPECT_FALSE(has_raw_control(rest)) << screen;
}

INSTANTIATE_TEST_SUITE_P(Texts, HostileTextInstallTest, k_hostile_texts,
                         [](const auto& info) { return info.param.label; });

} // namespace
} // namespace velmora
