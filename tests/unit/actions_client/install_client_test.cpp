/*
 * Runs install_client end to end against the process-wide fixture server of client_world and
 * checks the launcher directory it leaves in a temporary directory. Each test starts from a reset
 * world and a launcher holding an unrelated 1.19.4 version and an empty profiles file. It then
 * builds a ClientRequest and inspects the progress notes, the paths the server saw, the tree on
 * disk and the JSON written. Together the tests pin the order of work: launcher directory and id
 * checks come before anything is fetched, and every fetch and the profiles check come before any
 * version file. Version directories are replaced whole, so a failure leaves earlier files byte for
 * byte.
 */
#include "actions/client/client_installer.hpp"

#include "net/http/http_error.hpp"
#include "platform/temp_file.hpp"
#include "support/file_size_limit.hpp"
#include "support/installer_fixtures.hpp"
#include "support/temp_dir.hpp"
#include "unit/actions_client/client_world.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace velmora::actions::client {
namespace {

namespace fs = std::filesystem;
using actions::ProgressMessage;
using client_world::request_paths;
using client_world::server;
using nlohmann::ordered_json;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// The entry is built from the server's base URL, so its launch JSON is fetched from the
// /launch/<id>.json routes of client_world.
net::MinecraftVersion entry(const std::string& id) {
    return testing::release_entry(server().base_url(), id);
}

net::LoaderVersion loader_0_16_9() {
    return testing::fabric_loader("0.16.9", 9);
}

// The entries below `dir` (itself included) that carry a temporary name.
std::vector<std::string> temporaries(const fs::path& dir) {
    // The walk is recursive, so temporaries inside version directories count as well as those at
    // the top. Only the file name is judged.
    std::vector<std::string> found;
    for (const auto& item : fs::recursive_directory_iterator(dir)) {
        if (platform::is_temporary_name(item.path().filename().native())) {
            found.push_back(item.path().string());
        }
    }
    return found;
}

// The vanilla JSON as it should be written: the served one, compact, with the installed id.
std::string expected_vanilla(const std::string& file, const std::string& id) {
    // Parsing and dumping with ordered_json gives the compact form with the served key order.
    // Assigning id keeps its position, so the expected text differs from the served file only in
    // whitespace and in the id.
    auto json = ordered_json::parse(read_file(client_world::k_real + "/mojang/" + file));
    json["id"] = id;
    return json.dump();
}

class InstallClientTest : public ::testing::Test {
  protected:
    // reset() undoes routes and faults left by an earlier test and clears the request log, which
    // is needed because the server lives for the whole process. The 1.19.4 version is an unrelated
    // install every run must leave alone. The profiles file lets the default request reach the
    // end.
    void SetUp() override {
        client_world::reset();
        fs::create_directories(m_launcher / "versions" / "1.19.4");
        write_file(m_launcher / "versions" / "1.19.4" / "1.19.4.json", "{}");
        write_file(m_launcher / "launcher_profiles.json", R"({"profiles":{}})");
    }

    // Only 1.20.1 gets an intermediary here. Other games leave it unset, so a test sets its own,
    // as the b1.7.3 test does.
    ClientRequest request(const std::string& game = "1.20.1") const {
        ClientRequest r;
        r.game_version = entry(game);
        if (game == "1.20.1") {
            r.intermediary =
                net::IntermediaryVersion{"1.20.1", true, "net.fabricmc:intermediary:1.20.1", {}};
        }
        r.loader_version = loader_0_16_9();
        r.launcher_dir = m_launcher;
        return r;
    }

    // A fresh Notes per call means m_notes holds only the notes of the last install.
    Result<void> install(const ClientRequest& r) {
        testing::Notes notes;
        auto result = install_client(notes.sender, r);
        m_notes = notes.take();
        return result;
    }

    fs::path versions() const { return m_launcher / "versions"; }

    // m_launcher is initialised from m_dir, so m_dir must stay declared first. The launcher
    // directory itself is created only by SetUp.
    TempDir m_dir;
    fs::path m_launcher = m_dir / ".minecraft";
    std::vector<ProgressMessage> m_notes;
};

// No generation is given, so the stable generation 1 served at
// /v3/versions/intermediary_generations names the vanilla copy 1.20.1-gen1. The loader version
// then inherits from that renamed id. Progress rises from 0.2 to 1.0 in steps of 0.2.
TEST_F(InstallClientTest, DefaultRunWritesBothVersionsTheAgentAndTheProfile) {
    ASSERT_TRUE(install(request()));

    const std::string launcher = m_launcher.string();
    EXPECT_EQ(m_notes,
              (std::vector<ProgressMessage>{
                  {0.2F, "Installing client for 1.20.1 using Fabric Loader 0.16.9 to " + launcher},
                  {0.4F, "Fetching launch jsons..."},
                  {0.6F, "Setting up destination..."},
                  {0.8F, "Creating Files..."},
                  {1.0F, "Done!"}}));

    const std::string loader_id = "fabric-loader-0.16.9-1.20.1";
    // The full listing also shows that no temporary and no other directory remains beside the two
    // new versions.
    EXPECT_EQ(
        testing::tree_listing(versions()),
        (std::vector<std::string>{"1.19.4/", "1.19.4/1.19.4.json", "1.20.1-gen1/",
                                  "1.20.1-gen1/1.20.1-gen1.json", loader_id + "/",
                                  loader_id + "/" + loader_id + ".json", loader_id + "/zarn.jar"}));
    // The vanilla copy is the served Mojang JSON, compact, with only its id changed.
    EXPECT_EQ(read_file(versions() / "1.20.1-gen1" / "1.20.1-gen1.json"),
              expected_vanilla("mojang-version-1.20.1.json", "1.20.1-gen1"));
    EXPECT_EQ(read_file(versions() / loader_id / "zarn.jar"), client_world::zarn_jar());

    const std::string loader_text = read_file(versions() / loader_id / (loader_id + ".json"));
    const auto loader = ordered_json::parse(loader_text);
    // A compact write has exactly the text that dump() of its own parse gives.
    EXPECT_EQ(loader_text, loader.dump()); // compact
    EXPECT_EQ(loader["inheritsFrom"], "1.20.1-gen1");
    // The agent argument is the absolute path of the jar inside the loader's own version
    // directory. It is placed ahead of the jvm argument the loader JSON already carried.
    EXPECT_EQ(loader["arguments"]["jvm"],
              (ordered_json{"-javaagent:" + (versions() / loader_id / "zarn.jar").string(),
                            "-DFabricMcEmu= net.minecraft.client.main.Main "}));

    const auto profiles = ordered_json::parse(read_file(m_launcher / "launcher_profiles.json"));
    // The profile is keyed by a name built from generation, loader and game, and points at the
    // loader version, not the vanilla copy.
    EXPECT_EQ(profiles["profiles"]["Velmora Gen1 Fabric 1.20.1"]["lastVersionId"], loader_id);

    // Without a generation the stable one is asked for (also by the fetches themselves).
    const auto paths = request_paths();
    EXPECT_NE(std::find(paths.begin(), paths.end(), "/v3/versions/intermediary_generations"),
              paths.end());
}

// With generation 2 given, the exact request list has no intermediary_generations call, and every
// metadata path goes under /gen2, which route_world serves like the plain paths. Quilt picks the
// quilt-loader route and the word Quilt in the profile name. The list also shows that no
// game-version, intermediary or loader list is fetched.
TEST_F(InstallClientTest, GivenGenerationNamesTheProfileAndAsksNoStableGeneration) {
    auto r = request();
    r.generation = 2U;
    r.loader_type = net::LoaderType::Quilt;
    ASSERT_TRUE(install(r));
    EXPECT_EQ(request_paths(),
              (std::vector<std::string>{"/launch/1.20.1.json",
                                        "/v3/versions/gen2/quilt-loader/1.20.1/0.16.9/profile/json",
                                        "/v3/versions/gen2/libraries/1.20.1",
                                        "/api/maven/latest/file/releases/net/velmoramc/zarn"}));
    EXPECT_TRUE(fs::exists(versions() / "1.20.1-gen2" / "1.20.1-gen2.json"));
    const auto profiles = ordered_json::parse(read_file(m_launcher / "launcher_profiles.json"));
    EXPECT_EQ(profiles["profiles"]["Velmora Gen2 Quilt 1.20.1"]["lastVersionId"],
              "quilt-loader-0.16.9-1.20.1");
}

// The served JSON is tab-indented and has no arguments at all. The installer adds arguments
// holding only jvm as the last key and keeps id first. The directory and file are named after the
// served id, not after the loader and game that were asked for.
TEST_F(InstallClientTest, LoaderJsonWithoutArgumentsGetsTheAgentAsItsLastKey) {
    // A real, tab-indented profile JSON with "arguments" holding only "game".
    const std::string iris =
        read_file(client_world::k_real +
                  "/fabric-meta/third-party-profile-json.iris-fabric-loader-0.11.7-1.17.1.json");
    auto without_arguments = ordered_json::parse(iris);
    without_arguments.erase("arguments");
    server().route("/v3/versions/fabric-loader/1.20.1/0.16.9/profile/json",
                   client_world::answer(without_arguments.dump(1, '\t')));
    ASSERT_TRUE(install(request()));
    const std::string id = "iris-fabric-loader-0.11.7-1.17.1";
    auto written = ordered_json::parse(read_file(versions() / id / (id + ".json")));
    EXPECT_EQ(written.items().begin().key(), "id");
    EXPECT_EQ((--written.end()).key(), "arguments");
    const ordered_json expected{{"jvm", {"-javaagent:" + (versions() / id / "zarn.jar").string()}}};
    EXPECT_EQ(written["arguments"].dump(), expected.dump());
}

// Turning the agent off means no request under /api/maven, no jar, and arguments exactly as
// served.
TEST_F(InstallClientTest, WithoutZarnNothingOfTheAgentIsFetchedOrWritten) {
    const std::string iris =
        read_file(client_world::k_real +
                  "/fabric-meta/third-party-profile-json.iris-fabric-loader-0.11.7-1.17.1.json");
    server().route("/v3/versions/fabric-loader/1.20.1/0.16.9/profile/json",
                   client_world::answer(iris));
    auto r = request();
    r.include_zarn = false;
    ASSERT_TRUE(install(r));
    for (const auto& path : request_paths()) {
        EXPECT_FALSE(path.starts_with("/api/maven")) << path;
    }
    const std::string id = "iris-fabric-loader-0.11.7-1.17.1";
    EXPECT_FALSE(fs::exists(versions() / id / "zarn.jar"));
    auto expected = ordered_json::parse(iris);
    EXPECT_EQ(ordered_json::parse(read_file(versions() / id / (id + ".json")))["arguments"],
              expected["arguments"]);
}

// Stale files and a longer old JSON are gone, which shows each target directory is replaced rather
// than written into. A shorter JSON overwritten in place would have kept the old tail. The
// unrelated 1.19.4 stays byte for byte.
TEST_F(InstallClientTest, EarlierDirectoriesOfBothIdsAreReplacedWhole) {
    const std::string loader_id = "fabric-loader-0.16.9-1.20.1";
    write_file(versions() / loader_id / "old-natives" / "lib.so", "old");
    write_file(versions() / loader_id / (loader_id + ".json"),
               "old json, much longer than the new one would be");
    write_file(versions() / "1.20.1-gen1" / "stale.txt", "old");
    ASSERT_TRUE(install(request()));
    EXPECT_EQ(testing::tree_listing(versions() / loader_id),
              (std::vector<std::string>{loader_id + ".json", "zarn.jar"}));
    EXPECT_EQ(testing::tree_listing(versions() / "1.20.1-gen1"),
              std::vector<std::string>{"1.20.1-gen1.json"});
    EXPECT_EQ(read_file(versions() / "1.19.4" / "1.19.4.json"), "{}");
}

// With generate_profile off, a missing profiles file is no error, and Done is still the last note.
TEST_F(InstallClientTest, WithoutProfileNoProfilesFileIsNeeded) {
    fs::remove(m_launcher / "launcher_profiles.json");
    auto r = request();
    r.generate_profile = false;
    ASSERT_TRUE(install(r));
    EXPECT_FALSE(fs::exists(m_launcher / "launcher_profiles.json"));
    EXPECT_EQ(m_notes.back(), (ProgressMessage{1.0F, "Done!"}));
}

// The profiles file is checked after the 0.8 note, yet the whole temporary tree is unchanged. So
// no version directory was written before the check, and Done is never sent.
TEST_F(InstallClientTest, ProfileFailureComesBeforeAnyVersionFileAndWithoutDone) {
    fs::remove(m_launcher / "launcher_profiles.json");
    const auto before = testing::tree_listing(m_dir.path());
    auto result = install(request());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Could not find a launcher_profiles json!");
    EXPECT_EQ(testing::tree_listing(m_dir.path()), before);
    EXPECT_EQ(m_notes.back(), (ProgressMessage{0.8F, "Creating Files..."}));
}

// The launcher directory is checked first: no note is sent and no request is made.
TEST_F(InstallClientTest, MissingLauncherDirectoryStopsBeforeAnyRequest) {
    auto r = request();
    r.launcher_dir = m_dir / "nowhere";
    auto result = install(r);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(),
              "The directory " + (m_dir / "nowhere").string() +
                  " does not exist. Make sure you selected the correct folder and that you "
                  "have started the game at least once before.");
    // Notes and requests both empty show the check ran before the first progress note.
    EXPECT_TRUE(m_notes.empty());
    EXPECT_TRUE(request_paths().empty());
}

// A regular file passes the existence check but fails once directories are created under it, after
// the 0.8 note. The operating system's error text is returned as it is, and the file keeps its
// content.
TEST_F(InstallClientTest, LauncherDirectoryThatIsAFileFailsWhenCreatingDirectories) {
    write_file(m_dir / "plain-file", "x");
    auto r = request();
    r.launcher_dir = m_dir / "plain-file";
    auto result = install(r);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Not a directory (os error 20)");
    EXPECT_EQ(m_notes.back().fraction, 0.8F);
    EXPECT_EQ(read_file(m_dir / "plain-file"), "x");
}

// Each served loader id that is not a plain directory name fails with the check_version_id
// message. The earlier keep.txt files and the unchanged tree show nothing was deleted or replaced.
// The route is overwritten on each pass, so every install sees only that pass's id.
TEST_F(InstallClientTest, IdsThatLeaveTheVersionsDirectoryAreRefusedBeforeAnyChange) {
    const std::string loader_id = "fabric-loader-0.16.9-1.20.1";
    write_file(versions() / loader_id / "keep.txt", "mine");
    write_file(versions() / "1.20.1-gen1" / "keep.txt", "mine");
    const auto before = testing::tree_listing(m_dir.path());
    for (const std::string id : {"..", "../../outside", "/tmp/abs", "", ".", "a\\b"}) {
        server().route("/v3/versions/fabric-loader/1.20.1/0.16.9/profile/json",
                       client_world::answer(
                           ordered_json{{"id", id}, {"libraries", ordered_json::array()}}.dump()));
        auto result = install(request());
        ASSERT_FALSE(result) << id;
        EXPECT_EQ(result.error(), "Refusing to install the version id \"" + id +
                                      "\": it is not a plain directory name");
        EXPECT_EQ(testing::tree_listing(m_dir.path()), before) << id;
    }
}

// The game id is checked after the generation suffix is added, so the message shows
// ../../1.20.1-gen1.
TEST_F(InstallClientTest, GameVersionIdThatLeavesTheVersionsDirectoryIsRefused) {
    const auto before = testing::tree_listing(m_dir.path());
    auto r = request();
    r.game_version.id = "../../1.20.1";
    auto result = install(r);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Refusing to install the version id \"../../1.20.1-gen1\": it is not "
                              "a plain directory name");
    EXPECT_EQ(testing::tree_listing(m_dir.path()), before);
}

// For b1.7.3 the intermediary is b1.7.3-client. That name, not the game id, goes into the profile
// JSON path and into the loader id. The vanilla copy is still named from the game id, as
// b1.7.3-gen1.
TEST_F(InstallClientTest, OneSidedVersionAsksForTheLoaderJsonByItsIntermediaryName) {
    auto r = request("b1.7.3");
    r.intermediary = net::IntermediaryVersion{
        "b1.7.3-client", true, "net.fabricmc:intermediary:b1.7.3-client", {}};
    ASSERT_TRUE(install(r));
    const auto paths = request_paths();
    EXPECT_NE(std::find(paths.begin(), paths.end(),
                        "/v3/versions/fabric-loader/b1.7.3-client/0.16.9/profile/json"),
              paths.end());
    EXPECT_EQ(read_file(versions() / "b1.7.3-gen1" / "b1.7.3-gen1.json"),
              expected_vanilla("mojang-version-b1.7.3.json", "b1.7.3-gen1"));
    const std::string loader_id = "fabric-loader-0.16.9-b1.7.3-client";
    const auto loader =
        ordered_json::parse(read_file(versions() / loader_id / (loader_id + ".json")));
    EXPECT_EQ(loader["inheritsFrom"], "b1.7.3-gen1");
}

// Each fetch fails in turn with status 500 on a freshly reset world. The error is the describe()
// text of a status HttpError for the full URL, and the tree is unchanged, so every fetch, the
// stable-generation lookup included, ends before any write.
TEST_F(InstallClientTest, FetchFailuresChangeNothingOnDisk) {
    const std::string loader_id = "fabric-loader-0.16.9-1.20.1";
    write_file(versions() / loader_id / "keep.txt", "mine");
    const auto before = testing::tree_listing(m_dir.path());
    for (const std::string path :
         {"/api/maven/latest/file/releases/net/velmoramc/zarn",
          "/v3/versions/fabric-loader/1.20.1/0.16.9/profile/json", "/launch/1.20.1.json",
          "/v3/versions/intermediary_generations"}) {
        client_world::reset();
        server().fault(path, client_world::status_fault(500));
        auto result = install(request());
        ASSERT_FALSE(result) << path;
        const net::HttpError expected{net::HttpError::Kind::Status, server().base_url() + path,
                                      500L, std::nullopt};
        EXPECT_EQ(result.error(), expected.describe()) << path;
        EXPECT_EQ(testing::tree_listing(m_dir.path()), before) << path;
    }
}

// The agent path comes from the launcher directory with links and ".." resolved, which here is
// m_launcher, while the first note repeats the path as given.
TEST_F(InstallClientTest, AgentPathNamesTheLauncherDirectoryWithItsLinksResolved) {
    // Reached through a link and a "..": the agent path names the real directory, while the
    // note still shows the directory as given.
    fs::create_directory_symlink(m_launcher, m_dir / "link");
    auto r = request();
    r.launcher_dir = m_dir / "link" / ".." / "link";
    ASSERT_TRUE(install(r));
    EXPECT_EQ(m_notes.front().text, "Installing client for 1.20.1 using Fabric Loader 0.16.9 to " +
                                        r.launcher_dir.string());
    const std::string id = "fabric-loader-0.16.9-1.20.1";
    const auto loader = ordered_json::parse(read_file(versions() / id / (id + ".json")));
    EXPECT_EQ(loader["arguments"]["jvm"][0],
              "-javaagent:" + (m_launcher / "versions" / id / "zarn.jar").string());
}

// A launcher directory whose real path has bytes that are not UTF-8 is refused before any note,
// request or change. The message puts U+FFFD in place of each bad byte. The leftover temporary
// inside would be removed by a run that went on, so an unchanged tree also shows that cleanup
// never started.
TEST_F(InstallClientTest, LauncherDirectoryThatIsNotUnicodeIsRefusedBeforeAnyChange) {
    const fs::path bad = m_dir / "mc\xff\xfe";
    fs::create_directories(bad / "versions" / "1.20.1-gen1");
    write_file(bad / "versions" / "1.20.1-gen1" / "1.20.1-gen1.json", "earlier");
    write_file(bad / "versions" / ".1.20.1-gen1.0123456789ab.tmp", "left by a killed run");
    write_file(bad / "launcher_profiles.json", R"({"profiles":{}})");
    fs::create_directory_symlink(bad, m_dir / "plain-link");
    const std::string shown =
        (m_dir / "mc").string() + "\xEF\xBF\xBD\xEF\xBF\xBD"; // U+FFFD for each bad byte
    // Also through a link whose own name is plain: what counts is the real directory.
    for (const fs::path& given : {bad, m_dir / "plain-link"}) {
        // Resetting clears the request log, so the empty request check covers only this attempt.
        client_world::reset();
        const auto before = testing::tree_listing(m_dir.path());
        auto r = request();
        r.launcher_dir = given;
        auto result = install(r);
        ASSERT_FALSE(result) << given;
        EXPECT_EQ(result.error(), "The launcher directory " + shown +
                                      " is not valid Unicode, so the launcher could not read the "
                                      "paths written into it");
        EXPECT_TRUE(m_notes.empty());
        EXPECT_TRUE(request_paths().empty());
        EXPECT_EQ(testing::tree_listing(m_dir.path()), before);
    }
}

// FileSizeLimit is held only while install runs, in its own block. The 262144-byte jar cannot be
// written under the 65536-byte limit. The earlier loader JSON, jar and vanilla JSON keep their
// contents, and the tree, temporaries included, is as before.
TEST_F(InstallClientTest, FailedWriteLeavesTheEarlierVersionsWhole) {
    const std::string loader_id = "fabric-loader-0.16.9-1.20.1";
    write_file(versions() / loader_id / (loader_id + ".json"), "earlier loader");
    write_file(versions() / loader_id / "zarn.jar", "earlier agent");
    write_file(versions() / "1.20.1-gen1" / "1.20.1-gen1.json", "earlier vanilla");
    // An agent jar too large to be written under the limit below.
    server().route("/api/maven/latest/file/releases/net/velmoramc/zarn",
                   client_world::answer(std::string(256 * 1024, 'z'), "application/java-archive"));
    const auto before = testing::tree_listing(m_dir.path());
    Result<void> result;
    {
        testing::FileSizeLimit limit(64 * 1024);
        result = install(request());
    }
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "File too large (os error 27)");
    EXPECT_EQ(testing::tree_listing(m_dir.path()), before);
    EXPECT_EQ(read_file(versions() / loader_id / (loader_id + ".json")), "earlier loader");
    EXPECT_EQ(read_file(versions() / loader_id / "zarn.jar"), "earlier agent");
    EXPECT_EQ(read_file(versions() / "1.20.1-gen1" / "1.20.1-gen1.json"), "earlier vanilla");
}

// Invalid profiles JSON fails before either version is replaced. The earlier directories hold only
// old.txt, no temporary name is left anywhere, and the profiles file keeps its bytes.
TEST_F(InstallClientTest, ProfileFailureLeavesTheEarlierVersionsAndNoTemporaries) {
    const std::string loader_id = "fabric-loader-0.16.9-1.20.1";
    write_file(versions() / loader_id / "old.txt", "earlier");
    write_file(versions() / "1.20.1-gen1" / "old.txt", "earlier");
    write_file(m_launcher / "launcher_profiles.json", "not json");
    auto result = install(request());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Failed to parse launcher_profiles.json json");
    EXPECT_EQ(
        testing::tree_listing(versions()),
        (std::vector<std::string>{"1.19.4/", "1.19.4/1.19.4.json", "1.20.1-gen1/",
                                  "1.20.1-gen1/old.txt", loader_id + "/", loader_id + "/old.txt"}));
    // The walk covers the whole temporary directory, so leftovers beside the profiles file would
    // also be found.
    EXPECT_EQ(temporaries(m_dir.path()), std::vector<std::string>{});
    EXPECT_EQ(read_file(m_launcher / "launcher_profiles.json"), "not json");
}

// Leftovers named as a dot, a target name, a twelve-character tag and .tmp are removed, file or
// directory, when they sit directly in versions or in the launcher directory. .notes.tmp has no
// tag, and the one inside 1.19.4 is a level deeper, so both stay.
TEST_F(InstallClientTest, TemporariesOfAKilledRunAreRemoved) {
    // What a run killed outright leaves: a half-built version, a half-written file, a profiles
    // file being replaced. Names that only look alike stay.
    write_file(versions() / ".1.20.1-gen1.0123456789ab.tmp" / "1.20.1-gen1.json", "half");
    write_file(versions() / ".zarn.jar.abcdef012345.tmp", "half");
    write_file(m_launcher / ".launcher_profiles.json.0a1b2c3d4e5f.tmp", "half");
    write_file(versions() / ".notes.tmp", "mine");
    write_file(versions() / "1.19.4" / ".1.19.4.json.0123456789ab.tmp", "not ours to judge");
    ASSERT_TRUE(install(request()));
    EXPECT_FALSE(fs::exists(versions() / ".1.20.1-gen1.0123456789ab.tmp"));
    EXPECT_FALSE(fs::exists(versions() / ".zarn.jar.abcdef012345.tmp"));
    EXPECT_FALSE(fs::exists(m_launcher / ".launcher_profiles.json.0a1b2c3d4e5f.tmp"));
    EXPECT_EQ(read_file(versions() / ".notes.tmp"), "mine");
    EXPECT_EQ(read_file(versions() / "1.19.4" / ".1.19.4.json.0123456789ab.tmp"),
              "not ours to judge");
}

} // namespace
} // namespace velmora::actions::client
