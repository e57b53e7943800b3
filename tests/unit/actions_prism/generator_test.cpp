// The generator run in this process against the fixture world: its progress notes, the
// requests it makes, what it leaves on disk and how it fails.

#include "actions/prism_pack/generator.hpp"

#include "platform/zip_archive.hpp"
#include "support/file_size_limit.hpp"
#include "support/fixture_server.hpp"
#include "support/installer_fixtures.hpp"
#include "support/temp_dir.hpp"
#include "json/parse_value.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace velmora::actions::prism_pack {
namespace {

namespace fs = std::filesystem;
using testing::FixtureResponse;
using testing::FixtureServer;
using testing::TempDir;

// Notes as plain pairs, which the test framework prints readably.
using Note = std::pair<float, std::string>;

// Wraps a body in an otherwise default FixtureResponse, so a route can answer with canned JSON.
FixtureResponse json_answer(std::string body) {
    FixtureResponse response;
    response.body = std::move(body);
    return response;
}

// A failed open is recorded as a non-fatal failure and gives an empty list, so the caller's own
// comparison fails too instead of the test stopping here.
std::vector<std::string> archive_names(const fs::path& path) {
    auto archive = platform::ZipArchive::open_file(path);
    EXPECT_TRUE(archive.has_value()) << archive.error();
    std::vector<std::string> names;
    if (!archive) {
        return names;
    }
    for (std::uint64_t i = 0; i < archive->size(); ++i) {
        names.push_back(archive->entry(i).value().name);
    }
    return names;
}

// Returns every path below base, relative to it, with forward slashes and a trailing slash on
// directories, sorted so the order does not depend on the walk. For example, a base holding
// patches/a.json gives "patches/" and "patches/a.json". An empty result means nothing was left on
// disk.
std::vector<std::string> files_below(const fs::path& base) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(base)) {
        names.push_back(fs::relative(entry.path(), base).generic_string() +
                        (entry.is_directory() ? "/" : ""));
    }
    std::sort(names.begin(), names.end());
    return names;
}

class GeneratorTest : public ::testing::Test {
  protected:
    // Clearing both display variables makes any clipboard copy in these tests fail, which the
    // tests that set copy_output_path rely on.
    void SetUp() override {
        // The HTTP client is process-wide and takes its hosts and trust from the environment.
        testing::export_server_environment(m_server);
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
    }

    std::string base() const { return m_server.base_url(); }

    // The game version comes from the fixture server's version list. The optional intermediary's
    // maven coordinate ends in the game id, which the generator checks, and output goes to the
    // fixture's temporary directory.
    InstanceRequest request(const std::string& game, bool with_intermediary = true) const {
        InstanceRequest request;
        request.game_version = testing::release_entry(base() + "/mc-versions", game);
        if (with_intermediary) {
            request.intermediary = net::IntermediaryVersion{
                game, true, "net.velmoramc:dorvent-intermediary:" + game, net::Environment::Any};
        }
        request.loader_version = testing::fabric_loader("0.16.14", 14);
        request.output_dir = m_dir.path();
        return request;
    }

    // Runs the generator and collects every note it sent.
    Result<void> generate(const InstanceRequest& request) {
        // m_notes is refilled from this run alone, even when the run fails, so checks on the last
        // note see only this call.
        testing::Notes notes;
        auto result = generate_instance(notes.sender, request);
        m_notes.clear();
        for (auto& note : notes.take()) {
            m_notes.emplace_back(note.fraction, std::move(note.text));
        }
        return result;
    }

    std::vector<std::string> requested_paths() const { return testing::request_paths(m_server); }

    // Counts requested paths that contain the fragment anywhere; for example, "/api/maven" matches
    // every maven request.
    std::size_t count_requests(const std::string& fragment) const {
        const auto paths = requested_paths();
        return static_cast<std::size_t>(
            std::count_if(paths.begin(), paths.end(),
                          [&](const auto& p) { return p.find(fragment) != std::string::npos; }));
    }

    // The world's launch JSON of 1.20.1 with its LWJGL artifact URL replaced.
    std::string launch_json_with_lwjgl_url(const std::string& url) const {
        // Starts from the world's raw launch JSON, swaps in the new artifact URL for
        // org.lwjgl:lwjgl:3.3.1, dumps it, and then replaces the {{BASE_URL}} placeholders, just
        // as the server would have.
        auto text = testing::read_file(FixtureServer::world_source_dir() +
                                       "/mc-versions/launch/1.20.1.json");
        auto document = json::parse_value(text).value();
        for (auto& library : document["libraries"]) {
            if (library["name"] == "org.lwjgl:lwjgl:3.3.1") {
                library["artifact"]["url"] = url;
            }
        }
        std::string body = document.dump();
        // Each pass searches from the start and replaces the 12 characters of "{{BASE_URL}}"; the
        // loop ends because base() itself never contains the placeholder.
        for (std::size_t at; (at = body.find("{{BASE_URL}}")) != std::string::npos;) {
            body.replace(at, 12, base());
        }
        return body;
    }

    FixtureServer m_server;
    TempDir m_dir;
    std::vector<Note> m_notes;
};

TEST_F(GeneratorTest, ArchiveWithoutGenerationSendsEveryNoteAndUsesPlainPaths) {
    const auto result = generate(request("1.20.1"));
    ASSERT_TRUE(result.has_value()) << result.error();
    // In archive mode the 0.65 note reads "Generating instance zip..." and an extra 0.75 note adds
    // library components; directory mode sends "Generating output files..." at 0.65 instead.
    const std::vector<Note> expected{
        {0.1F, "Generating MMC/Prism instance for 1.20.1 using Fabric Loader 0.16.14 to " +
                   m_dir.path().string()},
        {0.2F, "Fetching version information..."},
        {0.4F, "Transforming templates..."},
        {0.5F, "Fetching library information..."},
        {0.6F, "Found 2 library upgrade patches"},
        {0.65F, "Generating instance zip..."},
        {0.75F, "Adding library components..."},
        {1.0F, "Done!"},
    };
    EXPECT_EQ(m_notes, expected);

    // The stable generation names the instance; every request goes without a generation.
    const fs::path archive = m_dir / "Velmora Gen1 Fabric 1.20.1.zip";
    ASSERT_TRUE(fs::is_regular_file(archive));
    EXPECT_EQ(count_requests("/gen"), 0U);
    // Each lookup is made exactly once, so a repeated or extra request would fail the count.
    EXPECT_EQ(count_requests("/v3/versions/fabric-loader/1.20.1/0.16.14/profile/json"), 1U);
    EXPECT_EQ(count_requests("/api/maven/latest/version/releases/net/velmoramc/zarn"), 1U);
    // mmc-pack.json is the last entry, which later tests use as the sign that an archive is
    // complete.
    EXPECT_EQ(archive_names(archive),
              (std::vector<std::string>{
                  "instance.cfg", "velmora.png", "patches/", "patches/net.minecraft.json",
                  "patches/net.fabricmc.intermediary.json", "patches/org.lwjgl.lwjgl.json",
                  "patches/net.velmoramc.dorvent-compat.json", "patches/net.velmoramc.zarn.json",
                  "mmc-pack.json"}));
}

TEST_F(GeneratorTest, DirectoryWithGenerationAndWithoutZarn) {
    auto req = request("1.12.2");
    // Generation 2 shows both in the instance name ("Gen2") and in the loader profile path
    // ("/v3/versions/gen2/...").
    req.generation = 2;
    req.generate_archive = false;
    req.include_zarn = false;
    req.loader_type = net::LoaderType::Quilt;
    req.loader_version = {"0.28.1", true, "org.quiltmc:quilt-loader:0.28.1", ".", 0};
    // The gen2 coordinate still ends in the game id 1.12.2, so the generator's coordinate check
    // passes.
    req.intermediary->maven = "net.velmoramc:dorvent-intermediary-gen2:1.12.2";
    const auto result = generate(req);
    ASSERT_TRUE(result.has_value()) << result.error();
    // Directory mode also sends eight notes, with directory wording where archive mode differs.
    ASSERT_EQ(m_notes.size(), 8U);
    EXPECT_EQ(m_notes[0].second,
              "Generating MMC/Prism instance for 1.12.2 using Quilt Loader 0.28.1 to " +
                  m_dir.path().string());
    EXPECT_EQ(m_notes[5], (Note{0.65F, "Generating output files..."}));

    const fs::path instance = m_dir / "Velmora Gen2 Quilt 1.12.2";
    EXPECT_EQ(
        files_below(instance),
        (std::vector<std::string>{
            "instance.cfg", "mmc-pack.json", "patches/", "patches/net.fabricmc.intermediary.json",
            "patches/net.minecraft.json", "patches/net.velmoramc.dorvent-compat.json",
            "patches/org.lwjgl.json", "patches/org.lwjgl.lwjgl.lwjgl.json", "velmora.png"}));
    // Without zarn no maven lookup is made, and the generation is given directly, so the
    // generations list is not requested.
    EXPECT_EQ(count_requests("/api/maven"), 0U);
    EXPECT_EQ(count_requests("/v3/versions/intermediary_generations"), 0U);
    EXPECT_EQ(count_requests("/v3/versions/gen2/quilt-loader/1.12.2/0.28.1/profile/json"), 1U);
    // The intermediary patch carries the coordinate from the request, not one built by the
    // generator.
    EXPECT_NE(testing::read_file(instance / "patches/net.fabricmc.intermediary.json")
                  .find("net.velmoramc:dorvent-intermediary-gen2:1.12.2"),
              std::string::npos);
}

TEST_F(GeneratorTest, MissingOutputDirectoryIsCreated) {
    auto req = request("1.20.1");
    // Two missing levels of the output directory are created before the archive is written.
    req.output_dir = m_dir / "new" / "nested";
    ASSERT_TRUE(generate(req).has_value());
    EXPECT_TRUE(fs::is_regular_file(m_dir / "new/nested/Velmora Gen1 Fabric 1.20.1.zip"));
}

TEST_F(GeneratorTest, ExistingInstanceDirectoryFailsBeforeTheLibraryRequests) {
    const fs::path instance = m_dir / "Velmora Gen1 Fabric 1.20.1";
    testing::write_file(instance / "keep.txt", "mine");
    auto req = request("1.20.1");
    req.generate_archive = false;
    const auto result = generate(req);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "Instance already exists");
    // The existing directory and its file are left exactly as they were.
    EXPECT_EQ(files_below(instance), std::vector<std::string>{"keep.txt"});
    EXPECT_EQ(testing::read_file(instance / "keep.txt"), "mine");
    // Only the loader launch JSON's own request for the generation libraries was made.
    EXPECT_EQ(count_requests("/v3/versions/libraries/1.20.1"), 1U);
    EXPECT_EQ(count_requests("/api/maven"), 0U);
    // Only the notes at 0.1, 0.2 and 0.4 were sent, so the failure comes before "Fetching library
    // information...".
    EXPECT_EQ(m_notes.size(), 3U);
}

TEST_F(GeneratorTest, GameVersionWithoutIntermediaryAsksForTheLoaderByItsId) {
    auto req = request("23w13a", false);
    req.generate_archive = false;
    ASSERT_TRUE(generate(req).has_value());
    const fs::path instance = m_dir / "Velmora Gen1 Fabric 23w13a";
    EXPECT_FALSE(fs::exists(instance / "patches/net.fabricmc.intermediary.json"));
    // Without an intermediary, the loader profile is requested under the bare game id, even for a
    // snapshot id.
    EXPECT_EQ(count_requests("/v3/versions/fabric-loader/23w13a/0.16.14/profile/json"), 1U);
    const auto pack = json::parse_value(testing::read_file(instance / "mmc-pack.json")).value();
    // The pack lists four components, the loader at index 2, with keys in sorted order.
    ASSERT_EQ(pack["components"].size(), 4U);
    EXPECT_EQ(pack["components"][2].dump(),
              R"({"cachedName":"Fabric Loader","cachedVersion":"0.16.14",)"
              R"("uid":"net.fabricmc.fabric-loader","version":"0.16.14"})");
    EXPECT_EQ(m_notes[4].second, "Found 0 library upgrade patches");
}

TEST_F(GeneratorTest, LwjglPatchOnlyForArtifactsOutsideTheGameLibraryRepository) {
    struct Case {
        std::string url;
        bool patch;
    };
    // A URL counts as the repository only when it starts with the base followed by a slash;
    // "base0/..." or the bare base both get a patch.
    const std::vector<Case> cases{
        {base() + "/org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1.jar", false},
        {base() + "/", false},
        // Same leading characters, another host: not the repository.
        {base() + "0/org/lwjgl/lwjgl-3.3.1.jar", true},
        {base() + ".example.net/lwjgl.jar", true},
        {base(), true},
        {"", true},
        {"https://elsewhere.example/org/lwjgl/lwjgl-3.3.1.jar", true},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // The route is replaced in each case, so each run fetches its own altered launch JSON.
        m_server.route("/mc-versions/launch/1.20.1.json",
                       json_answer(launch_json_with_lwjgl_url(cases[i].url)));
        auto req = request("1.20.1");
        req.generate_archive = false;
        // Each case writes to its own directory, because a leftover instance from the previous
        // case would make the run fail as already existing.
        req.output_dir = m_dir / std::to_string(i);
        ASSERT_TRUE(generate(req).has_value()) << cases[i].url;
        const fs::path patch =
            req.output_dir / "Velmora Gen1 Fabric 1.20.1/patches/org.lwjgl3.json";
        EXPECT_EQ(fs::exists(patch), cases[i].patch) << cases[i].url;
        if (cases[i].patch) {
            EXPECT_EQ(testing::read_file(patch),
                      R"({"formatVersion":1,"name":"LWJGL 3","type":"release",)"
                      R"("uid":"org.lwjgl3","version":"3.3.1"})");
        }
    }
}

TEST_F(GeneratorTest, BadNamesFromTheMetadataServerAreRefusedBeforeWriting) {
    struct Case {
        std::string libraries;
        std::string message;
    };
    const std::vector<Case> cases{
        {R"([{"name":"a/../../evil:x:1","url":"u"}])",
         "Refusing the library component id \"a/../../evil.x\": it is not a plain file name and "
         "could lead outside the instance"},
        {R"([{"name":"ok:fine:1","url":"u"},{"name":".::1","url":"u"}])",
         "Refusing the library component id \"..\": it is not a plain file name and could lead "
         "outside the instance"},
        {R"([{"name":"only:one","url":"u"}])",
         "Generation library name \"only:one\" is not a maven coordinate (group:artifact:version)"},
    };
    for (const auto& c : cases) {
        m_server.route("/v3/versions/libraries/1.20.1", json_answer(c.libraries));
        const auto result = generate(request("1.20.1"));
        ASSERT_FALSE(result.has_value()) << c.libraries;
        EXPECT_EQ(result.error(), c.message);
        // The run is refused before anything is written, so not even a temporary is left.
        EXPECT_TRUE(files_below(m_dir.path()).empty());
    }
}

TEST_F(GeneratorTest, GameVersionWithASeparatorIsRefused) {
    auto req = request("1.20.1", false);
    req.game_version.id = "../1.20.1";
    // Were the id sent unencoded, the client would resolve the dot segment and land here.
    m_server.route("/v3/versions/1.20.1/0.16.14/profile/json",
                   json_answer(R"({"id":"x","libraries":[]})"));
    // These routes answer the paths that an unencoded id would reach, so only the name check can
    // make this run fail.
    m_server.route("/v3/versions/1.20.1", json_answer("[]"));
    const auto result = generate(req);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "Refusing the game version \"../1.20.1\": it is not a plain file "
                              "name and could lead outside the instance");
    EXPECT_TRUE(files_below(m_dir.path()).empty());
}

TEST_F(GeneratorTest, DuplicateComponentIdsAreRefusedInBothFormsBeforeAnythingIsWritten) {
    // "g:a:1" and "g:a:2" both turn into the component id "g.a".
    m_server.route("/v3/versions/libraries/1.20.1",
                   json_answer(R"([{"name":"g:a:1","url":"https://one/"},)"
                               R"({"name":"g:a:2","url":"https://two/"}])"));
    for (const bool archive : {true, false}) {
        auto req = request("1.20.1");
        req.generate_archive = archive;
        const auto generated = generate(req);
        ASSERT_FALSE(generated.has_value()) << archive;
        EXPECT_EQ(generated.error(), "Refusing the library component id \"g.a\": the instance "
                                     "already has a component with that id");
        // Nothing is published, and no temporary file stays.
        EXPECT_EQ(files_below(m_dir.path()), std::vector<std::string>{}) << archive;
    }
}

TEST_F(GeneratorTest, AnOlderArchiveIsReplacedOnlyByACompleteOne) {
    const fs::path archive = m_dir / "Velmora Gen1 Fabric 1.20.1.zip";
    testing::write_file(archive, "older archive");
    m_server.route("/v3/versions/libraries/1.20.1",
                   json_answer(R"([{"name":"g:a:1","url":"u"},{"name":"g:a:2","url":"u"}])"));
    // The failed run leaves the older file untouched instead of a partial archive.
    ASSERT_FALSE(generate(request("1.20.1")).has_value());
    EXPECT_EQ(testing::read_file(archive), "older archive");

    m_server.route("/v3/versions/libraries/1.20.1", json_answer("[]"));
    // Once the libraries answer with an empty list, the run replaces the older file with a
    // complete archive and leaves no temporary.
    ASSERT_TRUE(generate(request("1.20.1")).has_value());
    EXPECT_EQ(archive_names(archive).back(), "mmc-pack.json");
    EXPECT_EQ(files_below(m_dir.path()), std::vector<std::string>{archive.filename().string()});
}

TEST_F(GeneratorTest, AnOutputThatCannotBeWrittenFailsBeforeTheClipboardAndTheLastNote) {
    for (const bool archive : {true, false}) {
        auto req = request("1.20.1");
        req.generate_archive = archive;
        req.copy_output_path = true; // no display: reaching the clipboard would fail otherwise
        const fs::path target =
            m_dir / (archive ? "Velmora Gen1 Fabric 1.20.1.zip" : "Velmora Gen1 Fabric 1.20.1");
        {
            // Less than the icon: the archive fails when it is written out on commit, the
            // directory on the icon's file.
            const testing::FileSizeLimit limit(
                fs::file_size(fs::path(VELMORA_SOURCE_DIR) / "resources/icon/velmora.png") / 4);
            const auto result = generate(req);
            ASSERT_FALSE(result.has_value()) << archive;
            EXPECT_EQ(result.error(), "File too large (os error 27)") << archive;
        }
        // The archive fails after the 0.75 note, on commit, and the directory fails after the 0.65
        // note, when the icon is written; neither run reaches the clipboard or "Done!".
        EXPECT_EQ(m_notes.back().first, archive ? 0.75F : 0.65F) << archive;
        EXPECT_EQ(files_below(m_dir.path()), std::vector<std::string>{}) << archive;

        // Nothing was left that stands in the way of the next run.
        req.copy_output_path = false;
        const auto rerun = generate(req);
        ASSERT_TRUE(rerun.has_value()) << rerun.error();
        EXPECT_EQ(m_notes.back(), (Note{1.0F, "Done!"}));
        // The finished target is the first listed name, with a trailing slash in directory mode.
        EXPECT_EQ(files_below(m_dir.path()).front(),
                  target.filename().string() + (archive ? "" : "/"));
        // Removing the target lets the next pass start from an empty directory.
        fs::remove_all(target);
    }
}

TEST_F(GeneratorTest, ADirectoryInPlaceOfTheArchiveFails) {
    // A directory already sits where the archive would go, so placing the archive fails with the
    // system's text.
    fs::create_directories(m_dir / "Velmora Gen1 Fabric 1.20.1.zip");
    const auto result = generate(request("1.20.1"));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "Is a directory (os error 21)");
}

TEST_F(GeneratorTest, ClipboardFailureStillLeavesTheWholeArchive) {
    auto req = request("1.20.1");
    req.copy_output_path = true;
    // With no display set, the copy fails after the archive has been committed.
    const auto result = generate(req);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "Failed to copy profile path");
    // "Done!" is not sent, yet the archive below is complete.
    EXPECT_EQ(m_notes.back().second, "Adding library components...");
    const fs::path archive = m_dir / "Velmora Gen1 Fabric 1.20.1.zip";
    EXPECT_EQ(archive_names(archive).back(), "mmc-pack.json");
}

TEST_F(GeneratorTest, IntermediaryWhoseMavenLacksItsVersionFails) {
    auto req = request("1.20.1");
    // The coordinate ends in "1.20", not the game id "1.20.1", so the run fails before any loader
    // profile request and writes nothing.
    req.intermediary->maven = "net.velmoramc:dorvent-intermediary:1.20";
    const auto result = generate(req);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "Failed to retrieve intermediary maven coordinates");
    EXPECT_EQ(count_requests("/profile/json"), 0U);
    EXPECT_TRUE(files_below(m_dir.path()).empty());
}

TEST_F(GeneratorTest, LaunchJsonWithoutLwjglFails) {
    // The libraries list lacks org.lwjgl:lwjgl, so there is no LWJGL version to find.
    m_server.route("/mc-versions/launch/1.20.1.json",
                   json_answer(R"({"id":"1.20.1","libraries":[{"name":"a:b:1"}]})"));
    const auto result = generate(request("1.20.1"));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "Unable to find lwjgl version for Minecraft 1.20.1");
}

TEST_F(GeneratorTest, LwjglWithoutAVersionFails) {
    m_server.route("/mc-versions/launch/1.20.1.json",
                   json_answer(R"({"id":"1.20.1","libraries":[{"name":"org.lwjgl:lwjgl:"}]})"));
    const auto result = generate(request("1.20.1"));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "The LWJGL library of Minecraft 1.20.1 names no version");
    // Only the notes at 0.1 and 0.2 were sent, so the empty version is caught while the version
    // information is read.
    EXPECT_EQ(m_notes.size(), 2U);
}

} // namespace
} // namespace velmora::actions::prism_pack
