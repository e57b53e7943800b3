/*
 * Examines the canned world that the fixture server serves by default, and the jars inside it.
 * Every world path answers with JSON or a jar, and manifests and details link only to documents
 * the server really has. Every loader launch JSON and library the installer would request can be
 * downloaded. FixtureWorld shares one server per suite, built in SetUpTestSuite and deleted in
 * TearDownTestSuite, and its helpers turn absolute URLs back into world paths for lookup.
 * FixtureJars runs fetched jars with Java to check the launch chain they print, and a last test
 * compares the world on disk with a salted copy whose jars must all differ.
 */
#include "raw_tls_client.hpp"
#include "support/fixture_server.hpp"
#include "support/run_process.hpp"
#include "support/temp_dir.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#ifndef VELMORA_JAVA_EXECUTABLE
// Fallback when the build names no Java executable.
#define VELMORA_JAVA_EXECUTABLE "java"
#endif

namespace velmora::testing {
namespace {

using nlohmann::ordered_json;

// Turns a Maven coordinate group:artifact:version[:classifier] into its repository path; for
// example "a.b:c:1.0:x" becomes "a/b/c/1.0/c-1.0-x.jar". A coordinate with fewer than three parts
// makes at() throw.
std::string maven_jar_path(const std::string& coordinate) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const auto colon = coordinate.find(':', start);
        // When no colon is left, colon is npos and the subtraction wraps, so substr takes the rest
        // of the string.
        parts.push_back(coordinate.substr(start, colon - start));
        if (colon == std::string::npos) {
            break;
        }
        start = colon + 1;
    }
    std::string group = parts.at(0);
    std::replace(group.begin(), group.end(), '.', '/');
    const std::string& artifact = parts.at(1);
    const std::string& version = parts.at(2);
    const std::string classifier = parts.size() > 3 ? "-" + parts[3] : "";
    return group + "/" + artifact + "/" + version + "/" + artifact + "-" + version + classifier +
           ".jar";
}

// SHA-1 of the bytes through OpenSSL's one-shot EVP_Digest; each digest byte becomes two
// lower-case hex digits, 40 characters in all.
std::string sha1_hex(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha1(), nullptr);
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        hex += fmt::format("{:02x}", digest[i]);
    }
    return hex;
}

// Jars are ZIP archives, and a body counts as one when it starts with the four signature bytes,
// which JSON text never does.
bool is_zip(const std::string& bytes) {
    return bytes.starts_with(std::string("PK\x03\x04", 4));
}

class FixtureWorld : public ::testing::Test {
  protected:
    // SetUpTestSuite runs once per suite, so FixtureJars, which inherits it, builds its own server
    // for its suite.
    static void SetUpTestSuite() { s_server = new FixtureServer(); }
    static void TearDownTestSuite() {
        delete s_server;
        s_server = nullptr;
    }

    static const FixtureServer& server() { return *s_server; }

    // World paths may hold spaces (a real game version id); on the wire they are "%20".
    static RawResponse get(const std::string& path) {
        std::string target;
        // Only spaces are escaped; every other character goes out unchanged.
        for (const char c : path) {
            target += c == ' ' ? std::string("%20") : std::string(1, c);
        }
        return raw_get(s_server->base_url(), s_server->cert_file(), target);
    }

    static ordered_json get_json(const std::string& path) {
        const RawResponse response = get(path);
        // A non-200 status is reported with the path, but parsing still runs and throws if the
        // body is not JSON.
        EXPECT_EQ(response.status, 200) << path;
        return ordered_json::parse(response.body);
    }

    // The world path of a URL on this server, or nothing when it points elsewhere.
    static std::optional<std::string> path_of(const std::string& url) {
        const std::string base = s_server->base_url();
        // The slash after the base keeps a longer port with the same digits, or the bare base,
        // from counting as this server; base + "/mc-versions/a.json" yields "/mc-versions/a.json".
        if (!url.starts_with(base + "/")) {
            return std::nullopt;
        }
        return url.substr(base.size());
    }

    // Whether the world has a document at `path`, given as world path or as URL path ("%20").
    static bool serves(std::string path) {
        // The list is read once, from whichever server is current at the first call, and kept for
        // the process; binary_search needs it sorted, which the first test checks.
        static const std::vector<std::string> paths = s_server->world_paths();
        // Each "%20" becomes a space again, the form world_paths() uses.
        for (std::size_t at = 0; (at = path.find("%20", at)) != std::string::npos;) {
            path.replace(at, 3, " ");
        }
        return std::binary_search(paths.begin(), paths.end(), path);
    }

    static FixtureServer* s_server;
};

// Set by each suite's setup, and null between suites.
FixtureServer* FixtureWorld::s_server = nullptr;

TEST_F(FixtureWorld, EveryPathAnswersAndEveryTextIsJsonPointingAtTheServer) {
    const std::vector<std::string> paths = server().world_paths();
    ASSERT_GT(paths.size(), 300u);
    EXPECT_TRUE(std::is_sorted(paths.begin(), paths.end()));
    std::size_t jars = 0;
    for (const auto& path : paths) {
        SCOPED_TRACE(path);
        const RawResponse response = get(path);
        ASSERT_EQ(response.status, 200);
        ASSERT_TRUE(response.complete);
        // Jars are told apart by their bytes rather than their path and must carry the archive
        // content type; every other body must be JSON with no unfilled {{BASE_URL}} placeholder
        // and none of the outside hosts checked below.
        if (is_zip(response.body)) {
            EXPECT_EQ(response.header("content-type"), "application/java-archive");
            ++jars;
            continue;
        }
        EXPECT_EQ(response.header("content-type"), "application/json");
        EXPECT_EQ(response.body.find("{{BASE_URL}}"), std::string::npos);
        EXPECT_EQ(response.body.find("mojang.com"), std::string::npos);
        EXPECT_EQ(response.body.find("libraries.minecraft.net"), std::string::npos);
        EXPECT_TRUE(ordered_json::accept(response.body));
    }
    EXPECT_GT(jars, 40u);
}

TEST_F(FixtureWorld, WorldOfADifferentServerNamesThatServer) {
    FixtureServer other;
    const RawResponse response =
        raw_get(other.base_url(), other.cert_file(), "/mc-versions/version_manifest.json");
    const auto manifest = ordered_json::parse(response.body);
    // The world's URLs are filled in per server, so the first version's URL starts with this other
    // server's base, not the suite server's.
    EXPECT_TRUE(manifest["versions"][0]["url"].get<std::string>().starts_with(other.base_url()));
    EXPECT_NE(other.base_url(), server().base_url());
}

TEST_F(FixtureWorld, WithoutWorldNothingIsServed) {
    FixtureServer::Options options;
    options.with_world = false;
    FixtureServer empty(options);
    EXPECT_TRUE(empty.world_paths().empty());
    // A world path that answers on a default server gets 404 here.
    EXPECT_EQ(raw_get(empty.base_url(), empty.cert_file(), "/v3/versions/game").status, 404);
}

TEST_F(FixtureWorld, ManifestsHaveEveryLatestKeyAndServedDocuments) {
    const std::vector<std::string> latest_keys{"old_alpha", "classic_server", "alpha_server",
                                               "old_beta",  "snapshot",       "release",
                                               "pending"};
    for (const std::string path :
         {"/mc-versions/version_manifest.json", "/mc-versions/gen1/version_manifest.json",
          "/mc-versions/gen2/version_manifest.json"}) {
        SCOPED_TRACE(path);
        const ordered_json manifest = get_json(path);
        std::vector<std::string> keys;
        for (const auto& item : manifest["latest"].items()) {
            keys.push_back(item.key());
        }
        // ordered_json keeps the document's key order, so the latest keys must appear in exactly
        // this order.
        EXPECT_EQ(keys, latest_keys);
        for (const auto& entry : manifest["versions"]) {
            const std::string id = entry["id"];
            SCOPED_TRACE(id);
            const auto launch = path_of(entry["url"]);
            const auto details = path_of(entry["details"]);
            // Both URLs must point at this server; the launch document must then exist and name
            // the same id, and the details path must be one the world serves.
            ASSERT_TRUE(launch && details);
            EXPECT_TRUE(serves(*launch));
            const ordered_json vanilla = get_json(*launch);
            EXPECT_EQ(vanilla["id"], id);
            EXPECT_TRUE(vanilla["downloads"]["client"].is_object());
            EXPECT_TRUE(vanilla["libraries"].is_array());
            EXPECT_TRUE(serves(*details));
        }
    }
}

// A game id and whether its details offer a server download.
struct DownloadCase {
    std::string id;
    bool has_server;
};

TEST_F(FixtureWorld, DetailsServeARealServerJarExceptFor23w13a) {
    const std::vector<DownloadCase> cases{{"1.20.2-rc1", true}, {"1.20.1", true}, {"23w13a", false},
                                          {"1.16.5", true},     {"1.12.2", true}, {"1.5.2", true},
                                          {"b1.7.3", true},     {"a1.0.4", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const ordered_json details = get_json("/mc-versions/details/" + c.id + ".json");
        EXPECT_TRUE(details["normalizedVersion"].is_string());
        EXPECT_TRUE(details["downloads"]["client"].is_object());
        // contains() is checked both ways: 23w13a must have no server entry, and every other id
        // must have one.
        EXPECT_EQ(details["downloads"].contains("server"), c.has_server);
        if (!c.has_server) {
            continue;
        }
        const auto& server_download = details["downloads"]["server"];
        const auto path = path_of(server_download["url"]);
        ASSERT_TRUE(path);
        const RawResponse jar = get(*path);
        EXPECT_TRUE(is_zip(jar.body));
        // Size and digest in the details must match the bytes actually served at the download URL.
        EXPECT_EQ(server_download["size"], jar.body.size());
        EXPECT_EQ(server_download["sha1"], sha1_hex(jar.body));
    }
}

// An intermediary list path and the exact versions it must list, in order.
struct SideCase {
    std::string path;
    std::vector<std::string> versions;
};

TEST_F(FixtureWorld, IntermediariesHaveTheSideOnlyCases) {
    // The gen2 list lacks a1.0.4-server, the only difference among the three lists.
    const std::vector<SideCase> cases{
        {"/v3/versions/intermediary",
         {"1.20.2-rc1", "1.20.1", "1.16.5", "1.14 Pre-Release 5", "1.12.2", "b1.7.3-client",
          "b1.7.3-server", "a1.0.4-server"}},
        {"/v3/versions/gen1/intermediary",
         {"1.20.2-rc1", "1.20.1", "1.16.5", "1.14 Pre-Release 5", "1.12.2", "b1.7.3-client",
          "b1.7.3-server", "a1.0.4-server"}},
        {"/v3/versions/gen2/intermediary",
         {"1.20.2-rc1", "1.20.1", "1.16.5", "1.14 Pre-Release 5", "1.12.2", "b1.7.3-client",
          "b1.7.3-server"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        std::vector<std::string> versions;
        for (const auto& entry : get_json(c.path)) {
            const std::string version = entry["version"];
            versions.push_back(version);
            // The maven coordinate ends with ":" and the version, as instances expect.
            EXPECT_TRUE(entry["maven"].get<std::string>().ends_with(":" + version));
            const std::string environment = entry["environment"];
            // The environment follows the version's suffix: -client gives client, -server gives
            // server, anything else *; b1.7.3-server must say server.
            EXPECT_EQ(environment, version.ends_with("-client")   ? "client"
                                   : version.ends_with("-server") ? "server"
                                                                  : "*");
        }
        EXPECT_EQ(versions, c.versions);
    }
}

// What the installer asks for: every loader launch JSON of every request name, loader version
// and generation exists, and every library it names (with intermediary renamed as the installer
// does) and every generation library can be downloaded from the repository.
TEST_F(FixtureWorld, EveryLoaderLaunchJsonAndItsLibrariesAreServed) {
    // The empty prefix is the default generation; gen1 and gen2 have their own paths for lists,
    // libraries and loader JSONs.
    for (const std::string prefix : {"", "/gen1", "/gen2"}) {
        SCOPED_TRACE("generation path '" + prefix + "'");
        std::set<std::string> request_names;
        // Request names are every intermediary version plus every manifest id that is also in the
        // game list, kept as a set so duplicates collapse.
        for (const auto& entry : get_json("/v3/versions" + prefix + "/intermediary")) {
            request_names.insert(entry["version"].get<std::string>());
        }
        // The default generation's manifest sits outside any generation folder.
        const std::string manifest_path = prefix.empty()
                                              ? "/mc-versions/version_manifest.json"
                                              : "/mc-versions" + prefix + "/version_manifest.json";
        std::set<std::string> game_list;
        // The game list has one path for all generations, so every pass fetches the same document.
        for (const auto& entry : get_json("/v3/versions/game")) {
            game_list.insert(entry["version"].get<std::string>());
        }
        const ordered_json manifest = get_json(manifest_path);
        for (const auto& entry : manifest["versions"]) {
            if (game_list.count(entry["id"]) != 0) {
                request_names.insert(entry["id"].get<std::string>());
            }
        }
        // 23w13a must be among the names even though it has no server download.
        EXPECT_EQ(request_names.count("23w13a"), 1u);
        for (const std::string loader : {"fabric", "quilt"}) {
            const ordered_json versions =
                get_json("/v3/versions" + prefix + "/" + loader + "-loader");
            // Each loader list must hold exactly three versions, and each one is paired with every
            // request name.
            ASSERT_EQ(versions.size(), 3u);
            for (const auto& name : request_names) {
                const ordered_json generation_libraries =
                    get_json("/v3/versions" + prefix + "/libraries/" + name);
                for (const auto& library : generation_libraries) {
                    // Generation libraries must name the server's repository root and exist there
                    // as jars.
                    EXPECT_EQ(library["url"], server().base_url() + "/releases/");
                    EXPECT_TRUE(serves("/releases/" + maven_jar_path(library["name"])))
                        << library["name"];
                }
                for (const auto& version : versions) {
                    // Both the profile and the server form of each launch JSON must be served.
                    for (const std::string form : {"profile", "server"}) {
                        const std::string path =
                            "/v3/versions" + prefix + "/" + loader + "-loader/" + name + "/" +
                            version["version"].get<std::string>() + "/" + form + "/json";
                        SCOPED_TRACE(path);
                        ASSERT_TRUE(serves(path));
                        const ordered_json document = get_json(path);
                        EXPECT_TRUE(document["id"].is_string());
                        // A server downloads these and the generation libraries side by side
                        // into one folder: no two may share a file.
                        std::set<std::string> jar_paths;
                        // The set starts with the generation libraries' jar paths, so insert()
                        // returning false for a document library means two jars would share a
                        // file.
                        for (const auto& library : generation_libraries) {
                            jar_paths.insert(maven_jar_path(library["name"]));
                        }
                        for (const auto& library : document["libraries"]) {
                            EXPECT_TRUE(jar_paths.insert(maven_jar_path(library["name"])).second)
                                << library["name"];
                        }
                        for (const auto& library : document["libraries"]) {
                            // Intermediary libraries are requested under another group and
                            // artifact, keeping the version and anything after it;
                            // "net.fabricmc:intermediary:1.20.1" becomes
                            // "net.velmoramc:dorvent-intermediary:1.20.1".
                            std::string library_name = library["name"];
                            for (const std::string prefix_name :
                                 {"net.fabricmc:intermediary", "org.quiltmc:hashed"}) {
                                if (library_name.starts_with(prefix_name)) {
                                    library_name = "net.velmoramc:dorvent-intermediary" +
                                                   library_name.substr(prefix_name.size());
                                }
                            }
                            EXPECT_EQ(library["url"], server().base_url() + "/releases/");
                            EXPECT_TRUE(serves("/releases/" + maven_jar_path(library_name)))
                                << library_name;
                        }
                    }
                }
            }
        }
    }
}

// A server launch JSON, the key holding its main class, the class expected there, and a library
// that must be listed.
struct ServerJsonCase {
    std::string path;
    std::string main_key;
    std::string main_class;
    std::string loader_library;
};

TEST_F(FixtureWorld, ServerLaunchJsonsNameTheKnotServerClasses) {
    // The two documents keep the main class under different keys: mainClass in the first,
    // launcherMainClass in the second.
    const std::vector<ServerJsonCase> cases{
        {"/v3/versions/fabric-loader/1.20.1/0.16.14/server/json", "mainClass",
         "net.fabricmc.loader.impl.launch.knot.KnotServer", "net.fabricmc:fabric-loader:0.16.14"},
        {"/v3/versions/gen2/quilt-loader/1.12.2/0.28.1/server/json", "launcherMainClass",
         "org.quiltmc.loader.impl.launch.knot.KnotServer", "org.quiltmc:quilt-loader:0.28.1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const ordered_json document = get_json(c.path);
        EXPECT_EQ(document[c.main_key], c.main_class);
        bool found = false;
        for (const auto& library : document["libraries"]) {
            // found stays true once any library matches, so the order of libraries does not
            // matter.
            found = found || library["name"] == c.loader_library;
        }
        EXPECT_TRUE(found);
    }
}

TEST_F(FixtureWorld, ZarnIsServedByTheLatestApiAndTheRepository) {
    const ordered_json version = get_json("/api/maven/latest/version/releases/net/velmoramc/zarn");
    // Compared as parsed JSON, so the answer's whitespace does not matter.
    EXPECT_EQ(version, ordered_json::parse(R"({"isSnapshot": false, "version": "0.3.1"})"));
    const RawResponse latest = get("/api/maven/latest/file/releases/net/velmoramc/zarn");
    const RawResponse released = get("/releases/net/velmoramc/zarn/0.3.1/zarn-0.3.1.jar");
    EXPECT_TRUE(is_zip(latest.body));
    // The latest-file endpoint must return the same bytes as the 0.3.1 jar in the repository.
    EXPECT_EQ(latest.body, released.body);
}

// Runs Java in `dir` and returns the result.
ProcessResult java(const TempDir& dir, std::vector<std::string> args) {
    // The child runs with `dir` as its working directory, so relative names such as server.jar
    // resolve there, and it is stopped after three minutes.
    return run_process({VELMORA_JAVA_EXECUTABLE,
                        std::move(args),
                        {},
                        {},
                        dir.path(),
                        {},
                        std::chrono::minutes(3)});
}

// Adds a temporary directory per test, into which jars are fetched and from which java() runs
// them.
class FixtureJars : public FixtureWorld {
  protected:
    void fetch(const std::string& path, const std::string& name) {
        const RawResponse response = get(path);
        // ASSERT in a void helper returns only from the helper, so the test goes on and fails
        // later on the missing file.
        ASSERT_EQ(response.status, 200) << path;
        write_file(m_dir / name, response.body);
    }

    void fetch_server_jar(const std::string& game) {
        const ordered_json details = get_json("/mc-versions/details/" + game + ".json");
        // The server jar's URL comes from the game's details and is fetched from this server as
        // server.jar.
        fetch(*path_of(details["downloads"]["server"]["url"]), "server.jar");
    }

    TempDir m_dir;
};

TEST_F(FixtureJars, FabricLauncherRunsKnotServerWhichRunsTheGame) {
    fetch("/releases/net/fabricmc/fabric-loader/0.16.14/fabric-loader-0.16.14.jar",
          "fabric-loader.jar");
    fetch_server_jar("1.20.1");
    // The props directory is on the class path, so the launcher finds its properties file there as
    // a resource and hands control to the class it names.
    write_file(m_dir / "props/fabric-server-launch.properties",
               "launch.mainClass=net.fabricmc.loader.impl.launch.knot.KnotServer\n");
    const ProcessResult result =
        java(m_dir, {"-Dfabric.gameJarPath=server.jar", "-Dvelmora.fixture.loader=fabric", "-cp",
                     "fabric-loader.jar:props",
                     "net.fabricmc.loader.launch.server.FabricServerLauncher", "nogui"});
    EXPECT_EQ(result.exit_code, 0) << describe(result);
    // Each stage prints one line: the launcher, then the knot server with the system property it
    // was given, then the game server, with nogui passed all the way through.
    EXPECT_EQ(result.out,
              "velmora-fixture: fabric-server-launcher version=0.16.14 gameJarPath=server.jar "
              "args=[nogui]\n"
              "velmora-fixture: fabric-knot-server version=0.16.14 gameJarPath=server.jar "
              "props={velmora.fixture.loader=fabric} args=[nogui]\n"
              "velmora-fixture: minecraft-server version=1.20.1 args=[nogui]\n");
}

TEST_F(FixtureJars, FabricLoaderJarNamesItsLauncherAsMainClass) {
    fetch("/releases/net/fabricmc/fabric-loader/0.16.13/fabric-loader-0.16.13.jar",
          "fabric-loader.jar");
    // `java -jar` runs the jar's Main-Class; without a properties file it stops after its line.
    const ProcessResult result = java(m_dir, {"-jar", "fabric-loader.jar", "a", "b"});
    EXPECT_EQ(result.exit_code, 0) << describe(result);
    // gameJarPath=null because no -Dfabric.gameJarPath was given; both arguments reach the
    // launcher unchanged.
    EXPECT_EQ(result.out, "velmora-fixture: fabric-server-launcher version=0.16.13 "
                          "gameJarPath=null args=[a, b]\n");
}

TEST_F(FixtureJars, ZarnAgentRunsBeforeQuiltKnotServer) {
    fetch("/api/maven/latest/file/releases/net/velmoramc/zarn", "zarn.jar");
    fetch("/releases/org/quiltmc/quilt-loader/0.28.1/quilt-loader-0.28.1.jar", "quilt-loader.jar");
    fetch_server_jar("b1.7.3");
    // The agent's line comes first, before the main class runs, and the text after '=' reaches it
    // as its options.
    const ProcessResult result = java(
        m_dir, {"-javaagent:zarn.jar=hello", "-Dloader.gameJarPath=server.jar", "-cp",
                "quilt-loader.jar", "org.quiltmc.loader.impl.launch.knot.KnotServer", "nogui"});
    EXPECT_EQ(result.exit_code, 0) << describe(result);
    EXPECT_EQ(result.out,
              "velmora-fixture: zarn-agent version=0.3.1 options=hello\n"
              "velmora-fixture: quilt-knot-server version=0.28.1 gameJarPath=server.jar props={} "
              "args=[nogui]\n"
              "velmora-fixture: minecraft-server version=b1.7.3 args=[nogui]\n");
}

TEST_F(FixtureJars, KnotServerWithoutGameJarFailsWithStatus3) {
    fetch("/releases/org/quiltmc/quilt-loader/0.29.0-beta.3/quilt-loader-0.29.0-beta.3.jar",
          "quilt-loader.jar");
    const ProcessResult result = java(m_dir, {"-jar", "quilt-loader.jar", "nogui"});
    // Without a game jar path the knot server looks for server.jar in the working directory, finds
    // none, and exits with status 3 after its second line.
    EXPECT_EQ(result.exit_code, 3) << describe(result);
    EXPECT_EQ(result.out,
              "velmora-fixture: quilt-knot-server version=0.29.0-beta.3 gameJarPath=null props={} "
              "args=[nogui]\n"
              "velmora-fixture: quilt-knot-server no game jar at server.jar\n");
}

TEST_F(FixtureJars, ServerJarRunsOnItsOwn) {
    fetch_server_jar("1.12.2");
    // The server jar alone, run with -jar, prints its version line and exits 0.
    const ProcessResult result = java(m_dir, {"-jar", "server.jar", "nogui"});
    EXPECT_EQ(result.exit_code, 0) << describe(result);
    EXPECT_EQ(result.out, "velmora-fixture: minecraft-server version=1.12.2 args=[nogui]\n");
}

// Every file of a built world by its path below `root`.
std::map<std::string, std::string> world_files(const std::filesystem::path& root) {
    // Keys are generic paths relative to root, such as "mc-versions/details/1.20.1.json", and
    // values are whole file contents; directories are skipped.
    std::map<std::string, std::string> files;
    for (const auto& item : std::filesystem::recursive_directory_iterator(root)) {
        if (item.is_regular_file()) {
            files[item.path().lexically_relative(root).generic_string()] = read_file(item.path());
        }
    }
    return files;
}

// The salted world, against which the suites that download jars run a second time, must differ
// from the world in the bytes and size of every jar, or those runs would prove nothing.
TEST(SaltedWorld, EveryJarHasOtherBytesAndTheDetailsNameThem) {
    const auto world = world_files(VELMORA_FIXTURE_WORLD_DIR);
    const auto salted = world_files(VELMORA_SALTED_WORLD_DIR);
    std::size_t world_jars = 0;
    for (const auto& [path, bytes] : world) {
        SCOPED_TRACE(path);
        if (is_zip(bytes)) {
            ++world_jars;
            // A server jar's path holds its digest, so the salted one lives elsewhere.
            const auto other = salted.find(path);
            // A jar at the same path in both worlds must differ in size, and a server jar must not
            // keep its path at all.
            if (other != salted.end()) {
                EXPECT_FALSE(path.starts_with("v1/objects/"));
                EXPECT_NE(other->second.size(), bytes.size());
            }
            continue;
        }
        // Every non-jar document must exist in the salted world under the same path.
        ASSERT_TRUE(salted.contains(path));
        // The documents that describe jars by digest and size differ too: the details name the
        // server jar, a server's loader launch JSON gives its libraries' digests.
        const bool names_a_server_jar = path.starts_with("mc-versions/details/") &&
                                        bytes.find("server.jar") != std::string::npos;
        const bool describes_libraries = path.ends_with("/server/json");
        // Text files stay byte-identical except the details that name a server jar and the server
        // launch JSONs, which must change; an unchanged server/json fails this check.
        EXPECT_EQ(salted.at(path) == bytes, !names_a_server_jar && !describes_libraries);
    }
    // The salted world must hold as many jars as the original, so no jar is dropped even where its
    // path moved.
    EXPECT_EQ(std::count_if(salted.begin(), salted.end(),
                            [](const auto& file) { return is_zip(file.second); }),
              static_cast<std::ptrdiff_t>(world_jars));
    EXPECT_GT(world_jars, 40u);
}

} // namespace
} // namespace velmora::testing
