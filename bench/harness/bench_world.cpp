/*
 * Fills a fixture server with benchmark content: files of deterministic noise, and a server world
 * whose Fabric launch JSON gains generated libraries and whose game details point to a generated
 * server jar. read_world_document loads a world document from the world build directory with the
 * server's base URL put in. add_server_world parses and edits that text, routes each generated
 * library and the jar, and then serves the edited documents at their own paths. path_on turns the
 * jar's URL from the details back into a route path.
 */
#include "bench/harness/bench_world.hpp"

#include "platform/sha1.hpp"

#include <cmath>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace velmora::bench {
namespace {

// The two versions name the world documents read below; if no documents exist for this pair,
// add_server_world fails at the first read.
constexpr const char* k_game_version = "1.20.1";
constexpr const char* k_loader_version = "0.16.14";

// `path` is appended to the build directory as plain text, so it must start with '/'. Every
// {{BASE_URL}} in the file becomes `base_url`, so the URLs in the document point at this server.
Result<std::string> read_world_document(const std::string& path, const std::string& base_url) {
    const std::filesystem::path file = testing::FixtureServer::world_build_dir() + path;
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return fail(fmt::format("cannot read the world document {}", file.string()));
    }
    std::ostringstream text;
    text << in.rdbuf();
    std::string body = text.str();
    const std::string marker = "{{BASE_URL}}";
    for (auto at = body.find(marker); at != std::string::npos; at = body.find(marker, at)) {
        body.replace(at, marker.size(), base_url);
        at += base_url.size();
    }
    return body;
}

// The path part of a URL on the fixture server.
Result<std::string> path_on(const std::string& url, const std::string& base_url) {
    if (url.rfind(base_url + "/", 0) != 0) {
        return fail(fmt::format("{} is not on the fixture server", url));
    }
    return url.substr(base_url.size());
}

} // namespace

// Each step yields one 8-byte word. The last word is cut to what is left: a size of 10 takes two
// steps and copies 8 and then 2 bytes. A size of 0 gives an empty string.
std::string noise(std::size_t size, std::uint64_t seed) {
    std::string bytes(size, '\0');
    std::uint64_t state = seed * 0x9E3779B97F4A7C15ULL + 1;
    for (std::size_t at = 0; at < size; at += sizeof state) {
        // xorshift64*: fast and good enough to defeat compression.
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        const std::uint64_t word = state * 0x2545F4914F6CDD1DULL;
        std::memcpy(bytes.data() + at, &word, std::min(sizeof word, size - at));
    }
    return bytes;
}

// File i is seeded with i, so every file has different bytes. The URLs come back in index order,
// with names padded to three digits (file-007.bin).
std::vector<std::string> add_download_files(testing::FixtureServer& server, std::size_t count,
                                            std::size_t size) {
    std::vector<std::string> urls;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string path = fmt::format("/bench/files/file-{:03}.bin", i);
        server.route(path, {200, noise(size, i), "application/octet-stream", {}});
        urls.push_back(server.base_url() + path);
    }
    return urls;
}

Result<ServerWorld> add_server_world(testing::FixtureServer& server, std::size_t library_count,
                                     std::size_t server_jar_size) {
    const std::string base = server.base_url();
    const std::string launch_path = fmt::format("/v3/versions/fabric-loader/{}/{}/server/json",
                                                k_game_version, k_loader_version);
    const auto launch_text = VELMORA_TRY(read_world_document(launch_path, base));
    const std::string details_path = fmt::format("/mc-versions/details/{}.json", k_game_version);
    const auto details_text = VELMORA_TRY(read_world_document(details_path, base));

    // library_bytes starts at 0 and sums the generated libraries only. The world's own libraries
    // are not counted.
    ServerWorld world{k_game_version, k_loader_version, library_count, 0, server_jar_size};
    try {
        auto launch = nlohmann::ordered_json::parse(launch_text);
        auto& libraries = launch.at("libraries");
        const double smallest = 50.0 * k_kib;
        const double largest = 3.0 * k_mib;
        for (std::size_t i = 0; i < library_count; ++i) {
            // Sizes grow geometrically from 50 KiB to 3 MiB: share runs from 0 to 1, and size =
            // smallest × (largest/smallest)^share. With 40 libraries, i=0 gives 51200 bytes and
            // i=39 gives 3145728. With one library, share is 0 and its size is 50 KiB. The cast
            // truncates.
            const double share = library_count > 1 ? double(i) / double(library_count - 1) : 0.0;
            const auto size =
                static_cast<std::size_t>(smallest * std::pow(largest / smallest, share));
            // The route follows the Maven layout of the coordinate added below: group
            // net.velmoramc.bench, artifact bench-lib-NN, version 1.0, under the repository base +
            // "/bench/maven/". Seeds start at 1000 so that they differ from the download files'
            // seeds while fewer than 1000 of those exist.
            const std::string artifact = fmt::format("bench-lib-{:02}", i);
            server.route(
                fmt::format("/bench/maven/net/velmoramc/bench/{0}/1.0/{0}-1.0.jar", artifact),
                {200, noise(size, 1000 + i), "application/java-archive", {}});
            // Appended after the world's own entries in the "libraries" array, so an installation
            // fetches both.
            libraries.push_back({{"name", fmt::format("net.velmoramc.bench:{}:1.0", artifact)},
                                 {"url", base + "/bench/maven/"}});
            world.library_bytes += size;
        }
        // ordered_json keeps the document's key order in the dump.
        server.route(launch_path, {200, launch.dump(2), "application/json", {}});

        // The bulk server.jar, with the size and digest the installer checks it against.
        auto details = nlohmann::ordered_json::parse(details_text);
        // at() throws when a key is missing; the catch below turns that into a failure.
        auto& server_download = details.at("downloads").at("server");
        const std::string jar_url = server_download.at("url");
        const auto jar_path = VELMORA_TRY(path_on(jar_url, base));
        std::string jar = noise(server_jar_size, 7);
        platform::Sha1 digest;
        digest.update(jar);
        // Size and digest are rewritten to match the generated jar, so the installer's check of
        // server.jar passes.
        server_download["size"] = jar.size();
        server_download["sha1"] = digest.hex_digest();
        server.route(jar_path, {200, std::move(jar), "application/java-archive", {}});
        server.route(details_path, {200, details.dump(2), "application/json", {}});
    } catch (const std::exception& error) {
        // Parse errors, missing keys and wrong value types all end up here.
        return fail(
            fmt::format("the world's server documents do not read as expected: {}", error.what()));
    }
    return world;
}

} // namespace velmora::bench
