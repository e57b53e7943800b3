/*
 * Exercises the net services against one local fixture server: generation-aware version lists,
 * loader and vanilla launch JSON, the version manifest and details, Maven lookups and the lwjgl
 * search. Each fixture test routes paths to canned replies, calls one fetch function, then checks
 * both the parsed result and the exact request paths the server logged. SetUp clears recorded
 * requests and faults before every test, but not routes. The server's environment is exported
 * once, on first use of server(), before any HTTP call reads it.
 */
#include "net/http/http_error.hpp"
#include "net/manifest/manifest.hpp"
#include "net/maven/maven.hpp"
#include "net/meta/loader_launch_json.hpp"
#include "net/meta/meta.hpp"
#include "support/fixture_server.hpp"
#include "support/record_printers.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace velmora::net {
namespace {

using testing::FixtureResponse;
using testing::FixtureServer;

// One server for the process: the HTTP client is process-wide and trusts the certificate
// that SSL_CERT_FILE names when it is first used.
FixtureServer& server() {
    // A function-local static built by a lambda, so the server starts and its variables are
    // exported only on the first call, in whichever test runs first.
    static FixtureServer* instance = [] {
        auto* created = new FixtureServer(FixtureServer::Options{.with_world = false});
        // setenv's last argument 1 overwrites any value already set for the same name.
        for (const auto& [name, value] : created->env()) {
            ::setenv(name.c_str(), value.c_str(), 1);
        }
        return created;
    }();
    return *instance;
}

// Paths of the requests recorded since the last clear, in the order requests() returns them; tests
// compare the whole vector, so both count and order are checked.
std::vector<std::string> request_paths() {
    std::vector<std::string> paths;
    for (const auto& request : server().requests()) {
        paths.push_back(request.path);
    }
    return paths;
}

class ServicesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        server().clear_requests();
        server().clear_faults();
    }
};

// Latest generation 3, stable generation 1; the tests expect a missing generation to resolve to 1,
// the stable one, never to 3.
constexpr const char* k_generations =
    R"({"latestIntermediaryGeneration":3,"stableIntermediaryGeneration":1})";

// nullopt gives the path without a generation segment, and any given number inserts genN; the 0
// case shows an explicit zero is not treated as absent.
TEST_F(ServicesTest, VersionListsUseTheGenerationSegment) {
    struct Case {
        Generation generation;
        std::string path;
    };
    for (const Case& c : std::vector<Case>{{std::nullopt, "/v3/versions/game"},
                                           {2U, "/v3/versions/gen2/game"},
                                           {0U, "/v3/versions/gen0/game"}}) {
        // Cleared on each pass so request_paths holds only this case's single request.
        server().clear_requests();
        server().route(c.path,
                       {.body = R"([{"version":"1.20.1","stable":true,"environment":"*"}])"});
        auto versions = fetch_game_versions(c.generation);
        ASSERT_TRUE(versions) << versions.error();
        EXPECT_EQ(versions->at(0).version, "1.20.1");
        EXPECT_EQ(request_paths(), std::vector<std::string>{c.path});
    }
}

TEST_F(ServicesTest, GenerationLibrariesPathEndsWithTheGameVersion) {
    server().route("/v3/versions/gen2/libraries/1.12.2", {.body = "[]"});
    auto libraries = fetch_generation_libraries(2U, "1.12.2");
    ASSERT_TRUE(libraries) << libraries.error();
    EXPECT_TRUE(libraries->empty());
    EXPECT_EQ(request_paths(), std::vector<std::string>{"/v3/versions/gen2/libraries/1.12.2"});
}

// With no generation, a 500 from the fabric-loader list ends the call: the error names the failing
// path and quilt-loader is never requested, so the lists are fetched in turn and stop at the first
// failure.
TEST_F(ServicesTest, LoaderVersionsStopAfterAFailedFabricList) {
    server().route("/v3/versions/fabric-loader", {.status = 500, .body = "<html>oops</html>"});
    server().route("/v3/versions/quilt-loader", {.body = "[]"});
    auto versions = fetch_loader_versions(std::nullopt);
    ASSERT_FALSE(versions);
    EXPECT_NE(versions.error().find("/v3/versions/fabric-loader"), std::string::npos)
        << versions.error();
    EXPECT_EQ(request_paths(), std::vector<std::string>{"/v3/versions/fabric-loader"});
}

// The result is keyed by LoaderType, and an empty list for one loader is a success, not an error.
TEST_F(ServicesTest, LoaderVersionsHoldBothLists) {
    server().route(
        "/v3/versions/gen1/fabric-loader",
        {.body =
             R"([{"version":"0.16.14","stable":true,"maven":"m","separator":".","build":14}])"});
    server().route("/v3/versions/gen1/quilt-loader", {.body = "[]"});
    auto versions = fetch_loader_versions(1U);
    ASSERT_TRUE(versions) << versions.error();
    EXPECT_EQ(versions->at(LoaderType::Fabric).at(0).version, "0.16.14");
    EXPECT_TRUE(versions->at(LoaderType::Quilt).empty());
}

// Mixes an intermediary entry, a hashed entry, an ordinary library, a non-string name and a
// non-object element, to show which entries get rewritten and which pass through.
constexpr const char* k_profile = R"({
  "id": "fabric-loader-0.16.5-1.12.2",
  "inheritsFrom": "1.12.2",
  "mainClass": "net.fabricmc.loader.impl.launch.knot.KnotClient",
  "libraries": [
    {"name": "net.fabricmc:intermediary:1.12.2", "url": "https://maven.fabricmc.net/"},
    {"name": "org.quiltmc:hashed:1.12.2"},
    {"name": "net.fabricmc:fabric-loader:0.16.5", "url": "https://maven.fabricmc.net/"},
    {"name": 7},
    "not an object"
  ]
})";

// GameSide::Client selects the profile/json endpoint. Expected: inheritsFrom gains the -gen2
// suffix, the intermediary and hashed entries both become the dorvent-intermediary coordinate at
// the fixture's /releases/ URL, malformed entries stay as they are, and the generation's library
// list is appended last.
TEST_F(ServicesTest, LoaderLaunchJsonIsPreparedForTheInstallation) {
    server().route("/v3/versions/gen2/fabric-loader/1.12.2-client/0.16.5/profile/json",
                   {.body = k_profile});
    server().route("/v3/versions/gen2/libraries/1.12.2-client",
                   {.body = R"([{"name":"org.ow2.asm:asm:9.6","url":"https://repo/"}])"});
    LoaderVersion loader{.version = "0.16.5"};
    // The first version (1.12.2-client) is used in the loader and library paths, the second
    // (1.12.2) in the rewritten coordinates and inheritsFrom.
    auto result = fetch_loader_launch_json("1.12.2-client", "1.12.2", LoaderType::Fabric, loader,
                                           2U, GameSide::Client);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->id, "fabric-loader-0.16.5-1.12.2");
    const std::string releases = server().base_url() + "/releases/";
    nlohmann::ordered_json expected = nlohmann::ordered_json::parse(R"({
      "id": "fabric-loader-0.16.5-1.12.2",
      "inheritsFrom": "1.12.2-gen2",
      "mainClass": "net.fabricmc.loader.impl.launch.knot.KnotClient",
      "libraries": [
        {"name": "net.velmoramc:dorvent-intermediary:1.12.2", "url": "RELEASES"},
        {"name": "net.velmoramc:dorvent-intermediary:1.12.2", "url": "RELEASES"},
        {"name": "net.fabricmc:fabric-loader:0.16.5", "url": "https://maven.fabricmc.net/"},
        {"name": 7},
        "not an object",
        {"name": "org.ow2.asm:asm:9.6", "url": "https://repo/"}
      ]
    })");
    // The releases URL contains the fixture's port, so it is filled in after parsing rather than
    // written into the literal.
    expected["libraries"][0]["url"] = releases;
    expected["libraries"][1]["url"] = releases;
    // Comparing dump() of ordered_json checks key order as well as content.
    EXPECT_EQ(result->json.dump(), expected.dump());
    // No stable-generation request: the generation was given.
    EXPECT_EQ(request_paths().size(), 2U);
}

// Server side uses the server/json endpoint. The rewritten intermediary entry loses md5, sha1,
// sha256, sha512 and size, while the asm entry keeps its sha1 and size.
TEST_F(ServicesTest, ARewrittenIntermediaryEntryDropsTheDigestsOfTheArtifactItReplaced) {
    server().route("/v3/versions/gen1/fabric-loader/1.20.1/0.16.14/server/json", {.body = R"({
      "id": "fabric-loader-0.16.14-1.20.1",
      "libraries": [
        {"name": "net.fabricmc:intermediary:1.20.1", "url": "https://maven.fabricmc.net/",
         "md5": "a", "sha1": "b", "sha256": "c", "sha512": "d", "size": 5},
        {"name": "org.ow2.asm:asm:9.8", "url": "https://maven.fabricmc.net/", "sha1": "e",
         "size": 6}
      ]
    })"});
    server().route("/v3/versions/gen1/libraries/1.20.1", {.body = "[]"});
    auto result =
        fetch_loader_launch_json("1.20.1", "1.20.1", LoaderType::Fabric,
                                 LoaderVersion{.version = "0.16.14"}, 1U, GameSide::Server);
    ASSERT_TRUE(result) << result.error();
    nlohmann::ordered_json expected = nlohmann::ordered_json::parse(R"([
      {"name": "net.velmoramc:dorvent-intermediary:1.20.1", "url": "RELEASES"},
      {"name": "org.ow2.asm:asm:9.8", "url": "https://maven.fabricmc.net/", "sha1": "e",
       "size": 6}
    ])");
    expected[0]["url"] = server().base_url() + "/releases/";
    EXPECT_EQ(result->json["libraries"].dump(), expected.dump());
}

// No generation given, so the stable one (1) is fetched and used for the -gen1 suffix; with no
// libraries key in the loader JSON, libraries ends up null at the end and the fetched library list
// is not added.
TEST_F(ServicesTest, LoaderLaunchJsonWithoutLibrariesGetsNullAndTheStableGeneration) {
    server().route("/v3/versions/quilt-loader/1.20.1/0.26.0/server/json",
                   {.body = R"({"id":"quilt","launcherMainClass":"a.B"})"});
    server().route("/v3/versions/intermediary_generations", {.body = k_generations});
    server().route("/v3/versions/libraries/1.20.1", {.body = R"([{"name":"a:b:1","url":"u"}])"});
    auto result = fetch_loader_launch_json("1.20.1", "1.20.1", LoaderType::Quilt,
                                           {.version = "0.26.0"}, std::nullopt, GameSide::Server);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(
        result->json.dump(),
        R"({"id":"quilt","launcherMainClass":"a.B","inheritsFrom":"1.20.1-gen1","libraries":null})");
    EXPECT_EQ(request_paths(),
              (std::vector<std::string>{"/v3/versions/quilt-loader/1.20.1/0.26.0/server/json",
                                        "/v3/versions/intermediary_generations",
                                        "/v3/versions/libraries/1.20.1"}));
}

// A non-string id fails right after the first request, before the generation or library lists are
// asked for.
TEST_F(ServicesTest, LoaderLaunchJsonWithoutTextIdFailsAtOnce) {
    server().route("/v3/versions/fabric-loader/1.20.1/0.16.14/profile/json",
                   {.body = R"({"id":5})"});
    auto result = fetch_loader_launch_json("1.20.1", "1.20.1", LoaderType::Fabric,
                                           {.version = "0.16.14"}, std::nullopt, GameSide::Client);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Launch Json does not contain 'id' key!");
    EXPECT_EQ(request_paths().size(), 1U);
}

// The id gains the generation suffix, and text is the JSON re-serialised compactly with key order
// and number forms kept (2.5 stays 2.5).
TEST_F(ServicesTest, VanillaLaunchJsonCarriesTheInstalledId) {
    server().route("/v.json", {.body = R"({"id": "1.12.2", "type": "release", "n": [1, 2.5]})"});
    MinecraftVersion entry{.id = "1.12.2", .url = server().base_url() + "/v.json"};
    auto result = fetch_vanilla_launch_json(entry, 2U);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->id, "1.12.2-gen2");
    EXPECT_EQ(result->text, R"({"id":"1.12.2-gen2","type":"release","n":[1,2.5]})");
}

// A top-level array gives the generic manifest error, while a body that is not JSON gives the
// parser's message followed by the body.
TEST_F(ServicesTest, VanillaLaunchJsonFailures) {
    server().route("/array.json", {.body = "[1]"});
    server().route("/page.html", {.body = "<html>", .content_type = "text/html"});
    auto array =
        fetch_vanilla_launch_json({.id = "1", .url = server().base_url() + "/array.json"}, 1U);
    ASSERT_FALSE(array);
    EXPECT_EQ(array.error(), "Error while fetching launch json from manifest");
    auto page =
        fetch_vanilla_launch_json({.id = "1", .url = server().base_url() + "/page.html"}, 1U);
    ASSERT_FALSE(page);
    EXPECT_EQ(page.error(), "expected value at line 1 column 1: <html>");
}

// The manifest entry's server address over plain http: http://127.0.0.1:<port>.
std::string plain_http_base() {
    return "http" + server().base_url().substr(5);
}

// The expected error text: a Builder-kind HttpError for the URL, with the cause passed through
// quote_debug, described and returned as a failed Result.
Result<std::string> builder_failure(const std::string& url, const std::string& cause) {
    return fail(
        HttpError{HttpError::Kind::Builder, url, std::nullopt, quote_debug(cause)}.describe());
}

// Manifest URLs that say http are fetched over https instead, so both requests still reach the
// fixture server and are recorded.
TEST_F(ServicesTest, ManifestEntryUrlsOverPlainHttpAreFetchedOverHttps) {
    server().route("/v.json", {.body = R"({"id": "1.12.2"})"});
    server().route("/details.json",
                   {.body = R"({"normalizedVersion":"1.12.2","downloads":{"client":{"sha1":")" +
                            std::string(40, 'a') + R"(","size":3,"url":"https://c/x.jar"}}})"});
    const MinecraftVersion entry{.id = "1.12.2",
                                 .url = plain_http_base() + "/v.json",
                                 .details = plain_http_base() + "/details.json"};
    auto vanilla = fetch_vanilla_launch_json(entry, 2U);
    ASSERT_TRUE(vanilla) << vanilla.error();
    EXPECT_EQ(vanilla->text, R"({"id":"1.12.2-gen2"})");
    auto details = fetch_version_details(entry);
    ASSERT_TRUE(details) << details.error();
    EXPECT_EQ(details->normalized_version, "1.12.2");
    EXPECT_EQ(request_paths(), (std::vector<std::string>{"/v.json", "/details.json"}));
}

// Any scheme other than https, or none at all, is refused before a request is made, so the server
// logs nothing.
TEST_F(ServicesTest, ManifestEntryUrlsWithoutHttpsOrHostFailNamingThem) {
    const std::string address = server().base_url().substr(8); // 127.0.0.1:<port>
    const MinecraftVersion entry{.id = "1.12.2",
                                 .url = "ftp://" + address + "/v.json",
                                 .details = address + "/details.json"};
    EXPECT_EQ(fetch_vanilla_launch_json(entry, 2U).error(),
              builder_failure(entry.url, "the scheme ftp is not https (a URL from a document is "
                                         "fetched over https only)")
                  .error());
    EXPECT_EQ(fetch_version_details(entry).error(),
              builder_failure(entry.details, "the URL has no scheme (a URL from a document is "
                                             "fetched over https only)")
                  .error());
    EXPECT_EQ(request_paths(), std::vector<std::string>{});
}

// The manifest path carries the generation. generation_version_id appends -genN for a given N, and
// asks the generations endpoint only when none is given, then uses its stable value (1).
TEST_F(ServicesTest, ManifestAndGenerationIds) {
    server().route("/mc-versions/gen2/version_manifest.json",
                   {.body = R"({"latest":{"old_alpha":"a","classic_server":"b","alpha_server":"c",
                     "old_beta":"d","snapshot":"e","release":"f","pending":"g"},"versions":[]})"});
    auto manifest = fetch_version_manifest(2U);
    ASSERT_TRUE(manifest) << manifest.error();
    EXPECT_EQ(manifest->latest.pending, "g");

    server().route("/v3/versions/intermediary_generations", {.body = k_generations});
    EXPECT_EQ(generation_version_id("1.12.2", 2U).value(), "1.12.2-gen2");
    EXPECT_EQ(generation_version_id("1.12.2", std::nullopt).value(), "1.12.2-gen1");
    EXPECT_EQ(request_paths(), (std::vector<std::string>{"/mc-versions/gen2/version_manifest.json",
                                                         "/v3/versions/intermediary_generations"}));
}

// A given generation, 0 included, comes back with no request; only nullopt triggers one fetch of
// the generations list, giving stable 1 rather than latest 3.
TEST_F(ServicesTest, AGivenGenerationIsUsedAndOnlyAMissingOneIsAskedFor) {
    server().route("/v3/versions/intermediary_generations", {.body = k_generations});
    EXPECT_EQ(generation_or_stable(0U).value(), 0U);
    EXPECT_EQ(generation_or_stable(2U).value(), 2U);
    EXPECT_TRUE(request_paths().empty());
    EXPECT_EQ(generation_or_stable(std::nullopt).value(), 1U);
    EXPECT_EQ(request_paths(), std::vector<std::string>{"/v3/versions/intermediary_generations"});
}

// No server is needed: without an intermediary the game id is used, otherwise the intermediary's
// version string replaces it.
TEST(LoaderJsonVersion, TheIntermediaryNameWhenThereIsOne) {
    const MinecraftVersion game{.id = "b1.7.3"};
    EXPECT_EQ(loader_json_version(game, std::nullopt), "b1.7.3");
    EXPECT_EQ(loader_json_version(game, IntermediaryVersion{.version = "b1.7.3-server"}),
              "b1.7.3-server");
}

// The details list only a client download: asking for the client returns its url, and asking for
// the server fails with a message naming the side.
TEST_F(ServicesTest, DownloadForSide) {
    server().route("/details.json",
                   {.body = R"({"normalizedVersion":"1.16.5","downloads":{"client":{"sha1":")" +
                            std::string(40, 'a') + R"(","size":3,"url":"c"}}})"});
    MinecraftVersion entry{.id = "1.16.5", .details = server().base_url() + "/details.json"};
    EXPECT_EQ(version_download_for_side(entry, GameSide::Client).value().url, "c");
    auto server_side = version_download_for_side(entry, GameSide::Server);
    ASSERT_FALSE(server_side);
    EXPECT_EQ(server_side.error(), "Version does not have download for side server");
}

// The artifact name follows releases/net/velmoramc in the API path, and maven_releases_url is the
// fixture base plus /releases with no trailing slash.
TEST_F(ServicesTest, MavenRequests) {
    server().route("/api/maven/latest/version/releases/net/velmoramc/zarn",
                   {.body = R"({"isSnapshot":true,"version":"0.3.1"})"});
    auto version = fetch_latest_maven_version("zarn");
    ASSERT_TRUE(version) << version.error();
    EXPECT_EQ(*version, (MavenVersion{.is_snapshot = true, .version = "0.3.1"}));
    EXPECT_EQ(maven_releases_url(), server().base_url() + "/releases");
}

// The cases cover these rules. An lwjgl artifact under the group org.lwjgl.lwjgl counts and takes
// its URL from artifact.url. A trailing classifier such as natives-windows is dropped from the
// version. The first match wins (3.3.1 before 3.3.3). Entries with no colon, too few parts or that
// are not objects are skipped, and a url only under downloads.artifact leaves the URL empty. An
// uppercase LWJGL does not match, and libraries that is not an array fails.
TEST(FindLwjglVersion, Table) {
    struct Case {
        std::string libraries;
        std::optional<LwjglVersion> expected;
    };
    const std::vector<Case> cases{
        {R"([{"name":"org.lwjgl.lwjgl:lwjgl:2.9.4","artifact":{"url":"https://x/l.jar"}}])",
         LwjglVersion{"2.9.4", "https://x/l.jar"}},
        {R"([{"name":"org.lwjgl:lwjgl-glfw:3.3.3"},{"name":"org.lwjgl:lwjgl:3.3.3:natives-windows"}])",
         LwjglVersion{"3.3.3", ""}},
        {R"([{"name":"org.lwjgl:lwjgl:3.3.1"},{"name":"org.lwjgl:lwjgl:3.3.3"}])",
         LwjglVersion{"3.3.1", ""}},
        {R"([{"name":"nocolon"},{"name":"a:lwjgl"},5,{"name":"org.lwjgl:lwjgl:3.2.2","downloads":{"artifact":{"url":"d"}}}])",
         LwjglVersion{"3.2.2", ""}},
        {R"([{"name":"org.lwjgl:LWJGL:3.3.3"}])", std::nullopt},
        {R"({"name":"x"})", std::nullopt},
    };
    for (const Case& c : cases) {
        // Each case becomes the libraries value of an otherwise empty object.
        nlohmann::ordered_json document{{"libraries", nlohmann::ordered_json::parse(c.libraries)}};
        auto found = find_lwjgl_version(document, "1.8.9");
        if (c.expected) {
            ASSERT_TRUE(found) << c.libraries;
            EXPECT_EQ(*found, *c.expected) << c.libraries;
        } else {
            ASSERT_FALSE(found) << c.libraries;
            EXPECT_EQ(found.error(), "Unable to find lwjgl version for Minecraft 1.8.9");
        }
    }
    // A document that is an array rather than an object also fails.
    EXPECT_FALSE(find_lwjgl_version(nlohmann::ordered_json::array(), "1"));
}

} // namespace
} // namespace velmora::net
