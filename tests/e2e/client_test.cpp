/*
 * Runs the installer binary end to end against a local fixture server and checks what its client
 * command leaves in a launcher directory: the version JSONs, the agent jar, launcher_profiles.json
 * and the printed output. Each test gets a fresh temporary directory whose .minecraft folder is
 * seeded with the real profiles fixture, and the installer runs with that temporary directory as
 * its working directory. Helpers rebuild the expected vanilla JSON and reread the profiles file.
 * JSON is compared through ordered_json dumps, so key order counts and whitespace does not.
 * Failure tests snapshot the tree before a run and require it unchanged afterwards.
 */
#include "e2e/installer_run.hpp"
#include "e2e/tree_contents.hpp"
#include "net/http/http_client.hpp"
#include "net/http/http_error.hpp"
#include "net/records/records.hpp"
#include "support/fixture_server.hpp"
#include "support/json_keys.hpp"
#include "support/real_fixtures.hpp"
#include "support/run_process.hpp"
#include "support/temp_dir.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velmora {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using testing::FixtureServer;
using ::testing::HasSubstr;
using testing::is_profile_date_time;
using testing::k_install_report;
using testing::k_real_launcher_profiles;
using testing::keys_of;
using testing::ProcessResult;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Fixture shared by the client tests; m_launcher is built from m_dir, so m_dir must stay declared
// before it for the path to be valid when it is initialized.
class ClientInstallTest : public ::testing::Test {
  protected:
    // Every test starts with a launcher directory holding the real profiles file, so an install
    // has an existing document to merge into.
    void SetUp() override {
        fs::create_directories(m_launcher);
        write_file(m_launcher / "launcher_profiles.json", read_file(k_real_launcher_profiles));
    }

    // The temporary directory is the working directory, so a relative -d is resolved inside it.
    ProcessResult installer(std::vector<std::string> args) const {
        return testing::run_installer(m_server, std::move(args), m_dir.path());
    }

    fs::path versions() const { return m_launcher / "versions"; }

    // The world's vanilla launch JSON of `game` as the installer must write it.
    std::string expected_vanilla(const std::string& game, const std::string& id) const {
        // The fixture launch JSON holds a placeholder where the server's address goes, because the
        // port is only known once the server runs.
        std::string text =
            read_file(FixtureServer::world_source_dir() + "/mc-versions/launch/" + game + ".json");
        // Twelve is the length of the placeholder; the search restarts at the replacement's start
        // and replaces each occurrence in turn.
        for (std::size_t at = 0; (at = text.find("{{BASE_URL}}", at)) != std::string::npos;) {
            text.replace(at, 12, m_server.base_url());
        }
        // Parsing into ordered_json keeps the fixture's key order, and dump() gives the compact
        // form, so the result matches the installer's output byte for byte only if the installer
        // writes compact JSON in that same order.
        auto json = ordered_json::parse(text);
        json["id"] = id;
        return json.dump();
    }

    ordered_json profiles() const {
        return ordered_json::parse(read_file(m_launcher / "launcher_profiles.json"));
    }

    FixtureServer m_server;
    TempDir m_dir;
    fs::path m_launcher = m_dir / ".minecraft";
};

TEST_F(ClientInstallTest, InstallsBothVersionsTheAgentAndANewProfile) {
    // With no --loader-version given, the default loader from the fixture world is expected, which
    // gives the loader id below.
    const auto result = installer({"client", "-m", "1.20.1", "-d", m_launcher.string()});
    ASSERT_EQ(result.exit_code, 0) << describe(result);
    EXPECT_EQ(result.out, k_install_report);

    const std::string loader_id = "fabric-loader-0.17.0-beta.1-1.20.1";
    // Exactly these five entries may appear: the renamed vanilla version and the loader version
    // with its agent jar, and nothing else under versions.
    EXPECT_EQ(
        testing::tree_listing(versions()),
        (std::vector<std::string>{"1.20.1-gen1/", "1.20.1-gen1/1.20.1-gen1.json", loader_id + "/",
                                  loader_id + "/" + loader_id + ".json", loader_id + "/zarn.jar"}));
    EXPECT_EQ(read_file(versions() / "1.20.1-gen1" / "1.20.1-gen1.json"),
              expected_vanilla("1.20.1", "1.20.1-gen1"));
    EXPECT_EQ(read_file(versions() / loader_id / "zarn.jar"),
              read_file(FixtureServer::world_build_dir() +
                        "/releases/net/velmoramc/zarn/0.3.1/zarn-0.3.1.jar"));

    const std::string loader_text = read_file(versions() / loader_id / (loader_id + ".json"));
    const auto loader = ordered_json::parse(loader_text);
    // The loader file must already be in compact form, since reparsing and dumping it gives back
    // the same text.
    EXPECT_EQ(loader_text, loader.dump());
    EXPECT_EQ(loader["id"], loader_id);
    EXPECT_EQ(loader["inheritsFrom"], "1.20.1-gen1");
    // The JVM arguments are the agent with its absolute path, as the installer spells paths,
    // followed by the emulation property.
    EXPECT_EQ(loader["arguments"]["jvm"],
              (ordered_json{"-javaagent:" +
                                testing::installer_path_text(versions() / loader_id / "zarn.jar"),
                            "-DFabricMcEmu= net.minecraft.client.main.Main "}));

    const auto document = profiles();
    const std::string name = "Velmora Gen1 Fabric 1.20.1";
    // ordered_json keeps insertion order, so a new profile must be appended after the user's
    // existing ones.
    ASSERT_EQ(keys_of(document["profiles"]).back(), name);
    const auto& profile = document["profiles"][name];
    // The profile's keys must appear in exactly this order.
    EXPECT_EQ(keys_of(profile), (std::vector<std::string>{"name", "type", "created", "lastUsed",
                                                          "icon", "lastVersionId"}));
    EXPECT_EQ(profile["name"], name);
    EXPECT_EQ(profile["type"], "custom");
    EXPECT_EQ(profile["lastVersionId"], loader_id);
    EXPECT_TRUE(is_profile_date_time(profile["created"])) << profile["created"];
    EXPECT_TRUE(is_profile_date_time(profile["lastUsed"])) << profile["lastUsed"];
    const std::string icon = profile["icon"];
    // The icon's expected length is derived from the PNG shipped in the source tree.
    const std::size_t png_size =
        fs::file_size(std::string(VELMORA_SOURCE_DIR) + "/resources/icon/velmora.png");
    // The icon is a data URL; the prefix checks that the encoded bytes start like a PNG.
    EXPECT_TRUE(icon.starts_with("data:image/png;base64,iVBORw0KGgo"));
    // Unpadded base64 is expected, so the last character is never '='.
    EXPECT_NE(icon.back(), '=');
    // 22 is the length of the "data:image/png;base64," prefix, and unpadded base64 of n bytes
    // takes ceil(4n/3) characters, written (4n+2)/3; for example, a 10-byte file gives 22 + 42/3 =
    // 36.
    EXPECT_EQ(icon.size(), 22 + (4 * png_size + 2) / 3);

    // The rest of the user's file is kept, in its order.
    auto rest = document;
    // Removing the added profile must give back the original document exactly, key order included.
    rest["profiles"].erase(name);
    EXPECT_EQ(rest.dump(), ordered_json::parse(read_file(k_real_launcher_profiles)).dump());
}

TEST_F(ClientInstallTest, SecondRunOnlyPointsTheProfileAtTheNewVersion) {
    // The first run installs the default loader and creates the profile that the second run then
    // updates.
    ASSERT_EQ(installer({"client", "-m", "1.20.1", "-d", m_launcher.string()}).exit_code, 0);
    auto first = profiles();
    const auto second_run = installer(
        {"client", "-m", "1.20.1", "--loader-version", "0.16.14", "-d", m_launcher.string()});
    ASSERT_EQ(second_run.exit_code, 0) << describe(second_run);
    EXPECT_EQ(second_run.out, k_install_report);
    // The whole document after the second run must equal the first one with only lastVersionId
    // changed, so created, lastUsed, icon and the key order stay as the first run wrote them.
    first["profiles"]["Velmora Gen1 Fabric 1.20.1"]["lastVersionId"] =
        "fabric-loader-0.16.14-1.20.1";
    EXPECT_EQ(profiles().dump(), first.dump());
    // The new loader version is installed beside the old one rather than replacing it.
    EXPECT_TRUE(fs::exists(versions() / "fabric-loader-0.16.14-1.20.1" /
                           "fabric-loader-0.16.14-1.20.1.json"));
}

TEST_F(ClientInstallTest, GenerationAndQuiltOnAOneSidedVersion) {
    const auto result = installer({"client", "--gen", "2", "-m", "b1.7.3", "--loader-type", "QUILT",
                                   "--loader-version", "0.28.1", "-d", m_launcher.string()});
    ASSERT_EQ(result.exit_code, 0) << describe(result);
    // A non-default generation is announced on its own line before the usual report.
    EXPECT_EQ(result.out, std::string("Using Intermediary Generation: 2\n") + k_install_report);

    // The loader JSON is asked for under the client intermediary's name; it inherits from the
    // plain-id vanilla version written beside it.
    const std::string loader_id = "quilt-loader-0.28.1-b1.7.3-client";
    // The vanilla id carries the generation suffix, here gen2.
    EXPECT_EQ(read_file(versions() / "b1.7.3-gen2" / "b1.7.3-gen2.json"),
              expected_vanilla("b1.7.3", "b1.7.3-gen2"));
    const auto loader =
        ordered_json::parse(read_file(versions() / loader_id / (loader_id + ".json")));
    EXPECT_EQ(loader["inheritsFrom"], "b1.7.3-gen2");
    const ordered_json arguments{
        {"game", ordered_json::array()},
        {"jvm", ordered_json::array({"-javaagent:" + testing::installer_path_text(
                                                         versions() / loader_id / "zarn.jar")})}};
    // Unlike the Fabric case, the game list is empty and the JVM list holds only the agent, with
    // no emulation property.
    EXPECT_EQ(loader["arguments"].dump(), arguments.dump());
    // The profile name spells the generation and the loader type from the given arguments.
    EXPECT_EQ(profiles()["profiles"]["Velmora Gen2 Quilt b1.7.3"]["lastVersionId"], loader_id);
}

TEST_F(ClientInstallTest, FailuresArePrintedWithStatusOneAndWriteNothing) {
    struct Case {
        std::string name;
        std::vector<std::string> args;
        std::string message;
    };
    const std::string dir = m_launcher.string();
    // The path is never created, so it reliably names a directory that does not exist.
    const std::string missing = (m_dir / "no-such-launcher").string();
    const std::vector<Case> cases{
        {"missing directory",
         {"client", "-m", "1.20.1", "-d", missing},
         "The directory " + missing +
             " does not exist. Make sure you selected the correct folder and that you have started "
             "the game at "
             "least once before."},
        {"not supported",
         {"client", "-m", "1.5.2", "-d", dir},
         "Could not find Minecraft version 1.5.2 among supported versions!"},
        {"server only",
         {"client", "-m", "a1.0.4", "-d", dir},
         "Cannot install a1.0.4 for the client! This version is server-only!"},
        {"unknown loader version",
         {"client", "-m", "1.20.1", "--loader-version", "0.16", "-d", dir},
         "Could not find loader version: 0.16"},
    };
    // All cases share one launcher, so a single snapshot serves every case: a failed run must not
    // add, remove or alter anything.
    const auto before = testing::tree_listing(m_dir.path());
    const std::string profiles_before = read_file(m_launcher / "launcher_profiles.json");
    for (const auto& c : cases) {
        const auto result = installer(c.args);
        // Failures exit with status 1 and print on standard output behind the CLI's error prefix.
        EXPECT_EQ(result.exit_code, 1) << c.name << "\n" << describe(result);
        EXPECT_EQ(result.out, "Error while running Velmora Installer CLI: " + c.message + "\n")
            << c.name;
        EXPECT_EQ(testing::tree_listing(m_dir.path()), before) << c.name;
        EXPECT_EQ(read_file(m_launcher / "launcher_profiles.json"), profiles_before) << c.name;
    }
}

TEST_F(ClientInstallTest, AProfilesFileThatCannotBeUpdatedFailsBeforeAnythingIsWritten) {
    struct Case {
        std::string name;
        // The empty string writes no file at all, which is how the "missing" case gets none.
        std::optional<std::string> profiles; // launcher_profiles.json; none: a directory there
        std::string message;
    };
    const std::vector<Case> cases{
        {"missing", "", "Could not find a launcher_profiles json!"},
        {"a directory", std::nullopt, "Failed to read launcher_profiles.json"},
        {"not UTF-8", "{\"profiles\":{\"a\":\"\xFF\"}}", "Failed to read launcher_profiles.json"},
        {"not JSON", "{\"profiles\": {", "Failed to parse launcher_profiles.json json"},
        {"profiles an array", R"({"profiles":[]})", "\"profiles\" field must be an object"},
        {"the profile a string", R"({"profiles":{"Velmora Gen1 Fabric 1.20.1":"mine"}})",
         "Cannot update profile of name Velmora Gen1 Fabric 1.20.1 because it is not an object!"},
    };
    // Each case gets its own directory, because the inputs differ and a stray write must not leak
    // into the next case.
    for (const auto& c : cases) {
        TempDir dir;
        const fs::path launcher = dir / ".minecraft";
        // An earlier vanilla JSON with known content shows whether the installer overwrote
        // anything before it failed.
        write_file(launcher / "versions" / "1.20.1-gen1" / "1.20.1-gen1.json", "earlier");
        if (!c.profiles) {
            fs::create_directories(launcher / "launcher_profiles.json");
        } else if (!c.profiles->empty()) {
            write_file(launcher / "launcher_profiles.json", *c.profiles);
        }
        // tree_contents records file contents as well as names, so a rewritten file is caught too.
        const auto before = testing::tree_contents(dir.path());

        const auto result = testing::run_installer(
            m_server, {"client", "-m", "1.20.1", "-d", launcher.string()}, dir.path());
        EXPECT_EQ(result.exit_code, 1) << c.name << "\n" << describe(result);
        EXPECT_EQ(result.out, std::string(testing::k_error_prefix) + c.message + "\n") << c.name;
        EXPECT_EQ(testing::tree_contents(dir.path()), before) << c.name;
    }
}

TEST_F(ClientInstallTest, ServerFailuresArePrintedWithStatusOne) {
    const std::string game_url = m_server.base_url() + "/v3/versions/game";
    // The game version list answers with HTTP 500.
    m_server.fault("/v3/versions/game", {testing::FaultKind::Status, 500});
    auto result = installer({"client", "-m", "1.20.1", "-d", m_launcher.string()});
    EXPECT_EQ(result.exit_code, 1) << describe(result);
    // The expected text comes from HttpError's own describe(), so the test follows its wording
    // instead of copying it.
    const net::HttpError status{net::HttpError::Kind::Status, game_url, 500L, std::nullopt};
    EXPECT_EQ(result.out, "Error while running Velmora Installer CLI: " + status.describe() + "\n");

    const std::string intermediary_url = m_server.base_url() + "/v3/versions/intermediary";
    // Clearing the first fault lets the run get past the game list and reach the intermediary
    // request.
    m_server.clear_faults();
    m_server.fault("/v3/versions/intermediary", {testing::FaultKind::InvalidJson});
    result = installer({"client", "-m", "1.20.1", "-d", m_launcher.string()});
    EXPECT_EQ(result.exit_code, 1) << describe(result);
    // The reader's own account of the body the fault sends.
    const auto read_error =
        net::parse_document<std::vector<net::IntermediaryVersion>>(R"({"oops": )").error();
    EXPECT_EQ(result.out, "Error while running Velmora Installer CLI: " +
                              net::decode_error(intermediary_url, read_error).describe() + "\n");
    // Neither failed run got far enough to create the versions directory.
    EXPECT_FALSE(fs::exists(versions()));
}

// A profiles file that a run killed during its replacement left aside is the user's only copy:
// the next run puts it back where no profiles file stands and installs into it; where one
// stands (the launcher made a new one), the file aside stays as it is.
TEST_F(ClientInstallTest, AProfilesFileLeftAsideIsPutBackOrLeftAlone) {
    struct Case {
        const char* name;
        std::string file;
        bool standing;
    };
    const Case cases[] = {
        {"put back", "launcher_profiles.json", false},
        {"the Microsoft Store one put back", "launcher_profiles_microsoft_store.json", false},
        {"left alone", "launcher_profiles.json", true},
    };
    const std::string users = read_file(k_real_launcher_profiles);
    const std::string name = "Velmora Gen1 Fabric 1.20.1";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path launcher = dir / ".minecraft";
        // The parked copy is a hidden file named after the profiles file, with a fixed token and a
        // .kept suffix.
        const std::string parked_name = "." + c.file + ".0123456789ab.kept";
        const fs::path parked = launcher / parked_name;
        write_file(parked, users);
        // When standing is set, a launcher-made file occupies the original name, so the parked
        // copy must not replace it.
        if (c.standing) {
            write_file(launcher / c.file, R"({"profiles":{}})");
        }

        const auto result = testing::run_installer(
            m_server, {"client", "-m", "1.20.1", "-d", launcher.string()}, dir.path());
        ASSERT_EQ(result.exit_code, 0) << describe(result);
        EXPECT_EQ(result.out, k_install_report);
        // The installer writes to whichever file name the parked copy belonged to, the Microsoft
        // Store one included.
        auto written = ordered_json::parse(read_file(launcher / c.file));
        EXPECT_EQ(written["profiles"][name]["lastVersionId"], "fabric-loader-0.17.0-beta.1-1.20.1");
        written["profiles"].erase(name);
        if (c.standing) {
            // When a file stands, the profile goes into that file, the parked copy is left byte
            // for byte, and a warning is printed.
            EXPECT_EQ(written.dump(), R"({"profiles":{}})");
            EXPECT_EQ(read_file(parked), users);
            EXPECT_THAT(result.err, HasSubstr("[warning] Left "));
        } else {
            // When no file stands, the user's document is restored with the profile added, and the
            // parked copy is gone.
            EXPECT_EQ(written.dump(), ordered_json::parse(users).dump());
            EXPECT_FALSE(fs::exists(parked));
            EXPECT_THAT(result.err, HasSubstr("[info] Put back "));
        }
        // Both messages name the parked file so the user can find it.
        EXPECT_THAT(result.err, HasSubstr(parked_name));
    }
}

// The system joins a relative directory to the working directory, and the limit on a path's
// length holds for the whole: one whose absolute form is long is written through its long form.
TEST_F(ClientInstallTest, ARelativeDirectoryWhoseAbsoluteFormIsLongInstalls) {
    fs::path relative;
    // Each pass adds "directory" plus a separator, about ten characters, until the absolute form
    // reaches 270 characters while the relative part passed to the installer stays shorter.
    while ((m_dir / relative).string().size() < 270) {
        relative /= "directory";
    }
    relative /= ".minecraft";
    const fs::path launcher = m_dir / relative;
    write_file(launcher / "launcher_profiles.json", read_file(k_real_launcher_profiles));

    // The installer's working directory is m_dir, so this relative path resolves to the long
    // launcher path.
    const auto result = installer({"client", "-m", "1.20.1", "-d", relative.string()});
    ASSERT_EQ(result.exit_code, 0) << describe(result);
    EXPECT_EQ(result.out, k_install_report);
    const std::string loader_id = "fabric-loader-0.17.0-beta.1-1.20.1";
    const auto loader =
        ordered_json::parse(read_file(launcher / "versions" / loader_id / (loader_id + ".json")));
    EXPECT_EQ(loader["arguments"]["jvm"][0],
              "-javaagent:" +
                  testing::installer_path_text(launcher / "versions" / loader_id / "zarn.jar"));
    EXPECT_TRUE(fs::exists(launcher / "versions" / "1.20.1-gen1" / "1.20.1-gen1.json"));
    const auto document = ordered_json::parse(read_file(launcher / "launcher_profiles.json"));
    EXPECT_EQ(document["profiles"]["Velmora Gen1 Fabric 1.20.1"]["lastVersionId"], loader_id);
}

} // namespace
} // namespace velmora
