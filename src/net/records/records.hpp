#pragma once

#include "json/read_error.hpp"
#include "json/rfc3339.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::net {

// The side a game or intermediary version exists for: "*" (Any), "client" or "server".
enum class Environment : std::uint8_t { Any = 0, Client = 1, Server = 2 };

// One entry of the metadata server's game versions list.
struct GameVersion {
    std::string version;
    bool stable = false;
    Environment environment = Environment::Any;

    bool operator==(const GameVersion&) const = default;
};

// One entry of the metadata server's intermediary versions list. `version` is the game version
// id, or that id with "-client"/"-server" for a one-sided version.
struct IntermediaryVersion {
    std::string version;
    bool stable = false;
    std::string maven;
    Environment environment = Environment::Any;

    bool operator==(const IntermediaryVersion&) const = default;
};

// One entry of a loader versions list; "latest" selects the first entry of the list.
struct LoaderVersion {
    std::string version;
    bool stable = false;
    std::string maven;
    std::string separator;
    std::int32_t build = 0;

    bool operator==(const LoaderVersion&) const = default;
};

// The metadata server's newest and stable intermediary generations.
struct IntermediaryGenerations {
    std::uint32_t latest_intermediary_generation = 0;
    std::uint32_t stable_intermediary_generation = 0;

    bool operator==(const IntermediaryGenerations&) const = default;
};

// One library of a generation's library list: a maven coordinate and its repository base URL.
struct MavenLibrary {
    std::string name;
    std::string url;

    bool operator==(const MavenLibrary&) const = default;
};

// The maven repository's latest version of one artifact.
struct MavenVersion {
    bool is_snapshot = false;
    std::string version;

    bool operator==(const MavenVersion&) const = default;
};

// The newest version id of each version type named in a version manifest.
struct LatestVersions {
    std::string old_alpha;
    std::string classic_server;
    std::string alpha_server;
    std::string old_beta;
    std::string snapshot;
    std::string release;
    std::string pending;

    bool operator==(const LatestVersions&) const = default;
};

// One entry of a version manifest: its id and type, the URL of its launch JSON, its release
// time and the URL of its details document.
struct MinecraftVersion {
    std::string id;
    std::string type;
    std::string url;
    json::DateTimeUtc release_time;
    std::string details;

    bool operator==(const MinecraftVersion&) const = default;
};

// The mirror's version manifest, entries in the manifest's order.
struct VersionManifest {
    LatestVersions latest;
    std::vector<MinecraftVersion> versions;

    bool operator==(const VersionManifest&) const = default;
};

// One downloadable file of a version: its SHA-1 (40 hexadecimal digits, checked when read), its
// size in bytes and its URL.
struct VersionDownload {
    std::string sha1;
    std::uint32_t size = 0;
    std::string url;

    bool operator==(const VersionDownload&) const = default;
};

// The client and server downloads of a version, each possibly absent.
struct VersionDownloads {
    std::optional<VersionDownload> client;
    std::optional<VersionDownload> server;

    bool operator==(const VersionDownloads&) const = default;
};

// A version's details document. `libraries` is held whole (keys in document order) and not
// interpreted; absent or null gives none.
struct VersionDetails {
    std::optional<nlohmann::ordered_json> libraries;
    std::string normalized_version;
    VersionDownloads downloads;

    bool operator==(const VersionDetails&) const = default;
};

// Reads a whole body (UTF-8 JSON text) as one document of the services: a list of GameVersion,
// IntermediaryVersion, LoaderVersion or MavenLibrary, an IntermediaryGenerations, a
// MavenVersion, a VersionManifest or a VersionDetails. Gives the reading failure with its line
// and column otherwise. Unknown keys are skipped, duplicate keys and missing required keys fail,
// and a record may also be written as an array of its values.
template <class Document>
std::expected<Document, json::ReadError> parse_document(std::string_view body);

// Whether `text` is a SHA-1 digest as documents give one: exactly 40 hexadecimal digits, either
// case.
bool is_sha1_digest(std::string_view text);

// The library as a JSON object with exactly the members "name" then "url".
nlohmann::ordered_json to_json(const MavenLibrary& library);

} // namespace velmora::net
