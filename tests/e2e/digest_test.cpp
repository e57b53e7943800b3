// Downloaded code is checked before it is published: server.jar against the details document's
// size and SHA-1, a loader library against the size and SHA-1 its entry carries.

#include "e2e/fault_injection_snapshot.hpp"
#include "e2e/installer_run.hpp"
#include "platform/sha1.hpp"
#include "support/fixture_server.hpp"
#include "support/run_process.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::FixtureServer;
using testing::k_error_prefix;
using testing::ProcessResult;
using testing::TempDir;
using testing::Tree;
using testing::world_file;

// Runs the installer's server command for one game version with the loader version fixed, from
// dir's parent, so the working directory is never inside the directory that gets snapshotted.
ProcessResult install(const FixtureServer& server, const std::string& game_version,
                      const fs::path& dir) {
    return testing::run_installer(
        server, {"server", "-m", game_version, "--loader-version", "0.16.14", "-d", dir.string()},
        dir.parent_path());
}

// Builds the "got" and "expected" digests of the messages below, so the installer's reported
// digests must equal this hasher's hex form character for character.
std::string sha1_of(std::string_view bytes) {
    platform::Sha1 hasher;
    hasher.update(bytes);
    return hasher.hex_digest();
}

// Keeps the paths with no '/', the entries directly in the root; Tree keeps its keys sorted, so
// two trees with the same top-level entries give equal vectors.
std::vector<std::string> top_level_names(const Tree& tree) {
    std::vector<std::string> names;
    for (const auto& [path, entry] : tree) {
        if (path.find('/') == std::string::npos) {
            names.push_back(path);
        }
    }
    return names;
}

// The server download of a game version as its details document gives it.
struct ServerDownload {
    std::string path; // URL path on the fixture server
    std::string sha1;
    std::uint64_t size = 0;
};

// Cuts the base-URL marker's length off the front of the world's server URL to get the route path,
// so the URL in the world file must begin with that marker.
ServerDownload server_download(const std::string& game_id) {
    const auto details =
        nlohmann::json::parse(world_file("/mc-versions/details/" + game_id + ".json"));
    const auto& server = details.at("downloads").at("server");
    const std::string url = server.at("url");
    // nlohmann converts sha1 to a string and size to a whole number here; either throws if the
    // document holds another type.
    return {url.substr(std::string(testing::k_base_url_marker).size()), server.at("sha1"),
            server.at("size")};
}

// ---------------------------------------------------------------------------------------------

struct ServerJarCase {
    std::string name;
    // The body served in place of the jar, made from the jar's bytes.
    std::function<std::string(const std::string& jar)> body;
    // Chooses the expected message: a body of another length fails the size check, while one of
    // equal length gets through to the digest check.
    bool size_differs = false;
};

void PrintTo(const ServerJarCase& c, std::ostream* out) {
    *out << c.name;
}

class ServerJarDigestE2eTest : public ::testing::TestWithParam<ServerJarCase> {};

// Installs 1.16.5, snapshots it, then serves a bad 1.20.1 server jar and installs 1.20.1 into the
// same directory; the failed run must leave the first installation unchanged, byte for byte.
TEST_P(ServerJarDigestE2eTest, AWrongServerJarFailsAndTheEarlierInstallationStays) {
    const ServerJarCase& c = GetParam();
    FixtureServer server;
    TempDir temp;
    const fs::path dir = temp / "srv";
    // An installation of another game version that the failed one must leave as it was.
    const ProcessResult first = install(server, "1.16.5", dir);
    ASSERT_EQ(first.exit_code, 0) << testing::describe(first);
    const Tree before = testing::snapshot(dir);
    ASSERT_EQ(before.count("server.jar"), 1U);
    ASSERT_EQ(before.count("fabric-server-launch.jar"), 1U);

    const ServerDownload download = server_download("1.20.1");
    const std::string jar = world_file(download.path);
    // Guards the fixture: unless the world's jar has the document's size, size_differs would not
    // describe the body the installer sees.
    ASSERT_EQ(jar.size(), download.size);
    const std::string body = c.body(jar);
    // Checks that each case's body really keeps or changes the length, as its size_differs claims.
    ASSERT_EQ(body.size() != jar.size(), c.size_differs);
    // Only this route is overridden; every other request still gets the world's answer.
    server.route(download.path, {200, body, "application/java-archive"});

    const ProcessResult result = install(server, "1.20.1", dir);
    const std::string url = server.base_url() + download.path;
    // For a 1000-byte jar cut to 500 bytes the message reads "expected 1000 bytes, got 500 bytes";
    // with equal sizes it names the document's SHA-1 and the body's.
    const std::string message =
        c.size_differs ? "Download of " + url + " has the wrong size: expected " +
                             std::to_string(download.size) + " bytes, got " +
                             std::to_string(body.size()) + " bytes"
                       : "Download of " + url + " has the wrong SHA-1 digest: expected " +
                             download.sha1 + ", got " + sha1_of(body);
    EXPECT_EQ(result.exit_code, 1) << testing::describe(result);
    // The whole output must be the prefix and this one line, so nothing else may be printed.
    EXPECT_EQ(result.out, k_error_prefix + message + "\n");

    const Tree after = testing::snapshot(dir);
    // No dot-named .tmp or .part file may be left behind by the aborted download.
    EXPECT_EQ(testing::temporary_files(after), std::vector<std::string>{});
    // The same top-level names, so the failed run added no file or directory at the root.
    EXPECT_EQ(top_level_names(after), top_level_names(before));
    ASSERT_EQ(after.count("server.jar"), 1U);
    EXPECT_EQ(after.at("server.jar").bytes, before.at("server.jar").bytes);
    // The launch jar is still the earlier version's: none of 1.20.1 was written.
    ASSERT_EQ(after.count("fabric-server-launch.jar"), 1U);
    EXPECT_EQ(after.at("fabric-server-launch.jar").bytes,
              before.at("fabric-server-launch.jar").bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, ServerJarDigestE2eTest,
    ::testing::Values(
        ServerJarCase{"HtmlPage",
                      [](const std::string&) {
                          // An error page whose length is nothing like the jar's, so the size
                          // check is the one that fails.
                          return std::string("<!DOCTYPE html>\n<html><body><h1>Service "
                                             "unavailable</h1></body></html>\n");
                      },
                      true},
        ServerJarCase{"TruncatedJar",
                      [](const std::string& jar) { return jar.substr(0, jar.size() / 2); }, true},
        // The same size, so only the digest tells it from the real jar.
        ServerJarCase{"TruncatedJarPaddedToTheRightSize",
                      [](const std::string& jar) {
                          // Keeps the first half and fills the rest with zero bytes: a 1001-byte
                          // jar becomes 500 kept bytes plus 501 zeros, 1001 bytes in all.
                          return jar.substr(0, jar.size() / 2) +
                                 std::string(jar.size() - jar.size() / 2, '\0');
                      },
                      false}),
    [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------------------------

struct LibraryCase {
    std::string name;
    // Sets the digest members of the asm library entry; the jar served there is given.
    std::function<void(nlohmann::json& entry, const std::string& jar)> edit;
    // The failure after the report's prefix, given the jar's URL; empty for a successful
    // installation.
    std::function<std::string(const std::string& url, const std::string& jar)> failure;
};

void PrintTo(const LibraryCase& c, std::ostream* out) {
    *out << c.name;
}

class LibraryDigestE2eTest : public ::testing::TestWithParam<LibraryCase> {};

// The library's coordinate as the loader document names it; the route and the installed file below
// share its group/artifact/version layout.
constexpr const char* k_library = "org.ow2.asm:asm:9.8";
constexpr const char* k_library_path = "/releases/org/ow2/asm/asm/9.8/asm-9.8.jar";
constexpr const char* k_library_file = "libraries/org/ow2/asm/asm/9.8/asm-9.8.jar";

// Rewrites the library's entry in the loader document, installs 1.20.1, then expects either the
// jar stored exactly as served or a precise failure with nothing published.
TEST_P(LibraryDigestE2eTest, ALibraryIsCheckedAgainstItsEntry) {
    const LibraryCase& c = GetParam();
    FixtureServer server;
    TempDir temp;
    const fs::path dir = temp / "srv";
    // The served jar is the world's own; the cases compute their digests and sizes from these
    // bytes.
    const std::string jar = world_file(k_library_path);

    // The loader document as the world serves it, with the edited library entry, on every path
    // the installation may ask it under.
    bool edited = false;
    // Both paths are rewritten so the edit holds whichever one the installer asks; with_base_url
    // points the document's URLs at this fixture server.
    for (const std::string prefix : {"/v3/versions", "/v3/versions/gen1"}) {
        const std::string path = prefix + "/fabric-loader/1.20.1/0.16.14/server/json";
        auto document =
            nlohmann::json::parse(testing::with_base_url(world_file(path), server.base_url()));
        for (auto& entry : document.at("libraries")) {
            if (entry.at("name") == k_library) {
                c.edit(entry, jar);
                edited = true;
            }
        }
        server.route(path, {200, document.dump(), "application/json"});
    }
    // Guards that the entry was found; otherwise the case would pass without testing anything.
    ASSERT_TRUE(edited);

    const ProcessResult result = install(server, "1.20.1", dir);
    const Tree after = testing::snapshot(dir);
    EXPECT_EQ(testing::temporary_files(after), std::vector<std::string>{});
    // An empty failure function means the installation is expected to succeed.
    if (!c.failure) {
        EXPECT_EQ(result.exit_code, 0) << testing::describe(result);
        ASSERT_EQ(after.count(k_library_file), 1U);
        EXPECT_EQ(after.at(k_library_file).bytes, jar);
        // The launch jar is there too, so the run went on past the libraries to the end.
        EXPECT_EQ(after.count("fabric-server-launch.jar"), 1U);
        return;
    }
    EXPECT_EQ(result.exit_code, 1) << testing::describe(result);
    // The expected URL is this server's base plus the library's route path.
    EXPECT_EQ(result.out, std::string(k_error_prefix) +
                              c.failure(server.base_url() + k_library_path, jar) + "\n");
    // A failed run publishes none of the library, the launch jar or server.jar.
    EXPECT_EQ(after.count(k_library_file), 0U);
    EXPECT_EQ(after.count("fabric-server-launch.jar"), 0U);
    EXPECT_EQ(after.count("server.jar"), 0U);
}

INSTANTIATE_TEST_SUITE_P(
    Entries, LibraryDigestE2eTest,
    ::testing::Values(
        LibraryCase{"WrongSha1",
                    [](nlohmann::json& entry, const std::string& jar) {
                        // The digest of the jar with one byte added: well formed but wrong, with
                        // the size kept right so that only the digest check can fail.
                        entry["sha1"] = sha1_of(jar + "x");
                        entry["size"] = jar.size();
                    },
                    [](const std::string& url, const std::string& jar) {
                        return "Failed to download library: Download of " + url +
                               " has the wrong SHA-1 digest: expected " + sha1_of(jar + "x") +
                               ", got " + sha1_of(jar);
                    }},
        LibraryCase{"WrongSize",
                    [](nlohmann::json& entry, const std::string& jar) {
                        entry["sha1"] = sha1_of(jar);
                        // Right digest, one byte too many in the size, so the size check fails:
                        // expected n+1 bytes, got n.
                        entry["size"] = jar.size() + 1;
                    },
                    [](const std::string& url, const std::string& jar) {
                        return "Failed to download library: Download of " + url +
                               " has the wrong size: expected " + std::to_string(jar.size() + 1) +
                               " bytes, got " + std::to_string(jar.size()) + " bytes";
                    }},
        LibraryCase{"RightDigestInUpperCase",
                    [](nlohmann::json& entry, const std::string& jar) {
                        // The same digest in upper case; success is expected, so the installer
                        // compares digests without regard to case.
                        std::string digest = sha1_of(jar);
                        for (char& ch : digest) {
                            ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
                        }
                        entry["sha1"] = digest;
                        entry["size"] = jar.size();
                    },
                    {}},
        // A digest that is there must be one: the jar is never stored unchecked.
        LibraryCase{"AnEmptyDigestFailsTheDocument",
                    [](nlohmann::json& entry, const std::string&) { entry["sha1"] = ""; },
                    [](const std::string&, const std::string&) {
                        // The document is refused before any download, so the report comes from
                        // reading the entry, not from a URL.
                        return std::string("The loader launch JSON gives library "
                                           "org.ow2.asm:asm:9.8 an invalid \"sha1\": \"\" "
                                           "(expected 40 hexadecimal digits)");
                    }},
        LibraryCase{"ASizeOfAnotherTypeFailsTheDocument",
                    [](nlohmann::json& entry, const std::string&) { entry["size"] = "12"; },
                    [](const std::string&, const std::string&) {
                        // "12" looks numeric but is a JSON string, and the type alone fails it.
                        return std::string("The loader launch JSON gives library "
                                           "org.ow2.asm:asm:9.8 an invalid \"size\": \"12\" "
                                           "(expected a whole number of bytes)");
                    }},
        // A repository named over plain http is asked over https.
        LibraryCase{"APlainHttpRepositoryIsFetchedOverHttps",
                    [](nlohmann::json& entry, const std::string&) {
                        const std::string url = entry.at("url");
                        entry["url"] = "http" + url.substr(5);
                    },
                    {}}),
    [](const auto& info) { return info.param.name; });

} // namespace
} // namespace velmora
