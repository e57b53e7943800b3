#include "net/records/records.hpp"

#include "json/record_reader.hpp"

#include <fmt/format.h>

#include <ostream>

namespace velmora::net {

using json::field;
using json::Reader;
using json::ReadStatus;

namespace {

constexpr std::string_view k_variants = "one of `*`, `client`, `server`";

std::optional<Environment> environment_from(std::string_view text) {
    if (text == "*") {
        return Environment::Any;
    }
    if (text == "client") {
        return Environment::Client;
    }
    if (text == "server") {
        return Environment::Server;
    }
    return std::nullopt;
}

std::unexpected<json::ReadError> unknown_variant(const Reader& reader, std::size_t at,
                                                 std::string_view text) {
    return std::unexpected(
        reader.error_at(at, fmt::format("unknown variant `{}`, expected {}", text, k_variants)));
}

} // namespace

// An environment is a variant name, either as a string or as an object holding the name as
// its only key with a null value.
ReadStatus read_value(Reader& reader, Environment& out) {
    const auto c = reader.peek();
    const std::size_t start = reader.offset();
    if (!c) {
        return std::unexpected(reader.error_at(start, "EOF while parsing a value"));
    }
    if (*c == '"') {
        auto text = reader.read_string();
        if (!text) {
            return std::unexpected(std::move(text).error());
        }
        const auto value = environment_from(*text);
        if (!value) {
            return unknown_variant(reader, start, *text);
        }
        out = *value;
        return {};
    }
    if (*c != '{') {
        return std::unexpected(reader.error_at(start, "expected value"));
    }
    if (auto status = reader.begin_object(); !status) {
        return status;
    }
    auto more = reader.next_member(true);
    if (!more) {
        return std::unexpected(std::move(more).error());
    }
    if (!*more) {
        return std::unexpected(reader.error_at(reader.token_offset(), "expected value"));
    }
    const std::size_t key_start = reader.offset();
    auto key = reader.read_string();
    if (!key) {
        return std::unexpected(std::move(key).error());
    }
    const auto value = environment_from(*key);
    if (!value) {
        return unknown_variant(reader, key_start, *key);
    }
    if (auto status = reader.read_colon(); !status) {
        return status;
    }
    if (reader.peek() == 'n') {
        if (auto status = reader.read_null(); !status) {
            return status;
        }
    } else {
        return json::fail_invalid_type(reader, "unit");
    }
    if (auto status = reader.end_container('}', "expected value"); !status) {
        return status;
    }
    out = *value;
    return {};
}

ReadStatus read_value(Reader& reader, GameVersion& out) {
    return json::read_record(reader, out, "GameVersion", field("version", &GameVersion::version),
                             field("stable", &GameVersion::stable),
                             field("environment", &GameVersion::environment));
}

ReadStatus read_value(Reader& reader, IntermediaryVersion& out) {
    return json::read_record(
        reader, out, "IntermediaryVersion", field("version", &IntermediaryVersion::version),
        field("stable", &IntermediaryVersion::stable), field("maven", &IntermediaryVersion::maven),
        field("environment", &IntermediaryVersion::environment));
}

ReadStatus read_value(Reader& reader, LoaderVersion& out) {
    return json::read_record(
        reader, out, "LoaderVersion", field("version", &LoaderVersion::version),
        field("stable", &LoaderVersion::stable), field("maven", &LoaderVersion::maven),
        field("separator", &LoaderVersion::separator), field("build", &LoaderVersion::build));
}

ReadStatus read_value(Reader& reader, IntermediaryGenerations& out) {
    return json::read_record(reader, out, "IntermediaryGenerations",
                             field("latestIntermediaryGeneration",
                                   &IntermediaryGenerations::latest_intermediary_generation),
                             field("stableIntermediaryGeneration",
                                   &IntermediaryGenerations::stable_intermediary_generation));
}

ReadStatus read_value(Reader& reader, ProfileJsonLibrary& out) {
    return json::read_record(reader, out, "ProfileJsonLibrary",
                             field("name", &ProfileJsonLibrary::name),
                             field("url", &ProfileJsonLibrary::url));
}

ReadStatus read_value(Reader& reader, MavenVersion& out) {
    return json::read_record(reader, out, "MavenVersion",
                             field("isSnapshot", &MavenVersion::is_snapshot),
                             field("version", &MavenVersion::version));
}

ReadStatus read_value(Reader& reader, LatestVersions& out) {
    return json::read_record(
        reader, out, "LatestVersions", field("old_alpha", &LatestVersions::old_alpha),
        field("classic_server", &LatestVersions::classic_server),
        field("alpha_server", &LatestVersions::alpha_server),
        field("old_beta", &LatestVersions::old_beta), field("snapshot", &LatestVersions::snapshot),
        field("release", &LatestVersions::release), field("pending", &LatestVersions::pending));
}

ReadStatus read_value(Reader& reader, MinecraftVersion& out) {
    return json::read_record(reader, out, "MinecraftVersion", field("id", &MinecraftVersion::id),
                             field("type", &MinecraftVersion::type),
                             field("url", &MinecraftVersion::url),
                             field("releaseTime", &MinecraftVersion::release_time),
                             field("details", &MinecraftVersion::details));
}

ReadStatus read_value(Reader& reader, VersionManifest& out) {
    return json::read_record(reader, out, "VersionManifest",
                             field("latest", &VersionManifest::latest),
                             field("versions", &VersionManifest::versions));
}

ReadStatus read_value(Reader& reader, VersionDownload& out) {
    return json::read_record(reader, out, "VersionDownload", field("sha1", &VersionDownload::sha1),
                             field("size", &VersionDownload::size),
                             field("url", &VersionDownload::url));
}

ReadStatus read_value(Reader& reader, VersionDownloads& out) {
    return json::read_record(reader, out, "VersionDownloads",
                             field("client", &VersionDownloads::client),
                             field("server", &VersionDownloads::server));
}

ReadStatus read_value(Reader& reader, VersionDetails& out) {
    return json::read_record(reader, out, "VersionDetails",
                             field("libraries", &VersionDetails::libraries),
                             field("normalizedVersion", &VersionDetails::normalized_version),
                             field("downloads", &VersionDetails::downloads));
}

std::expected<std::vector<GameVersion>, json::ReadError>
parse_game_versions(std::string_view body) {
    return json::read_document<std::vector<GameVersion>>(body);
}

std::expected<std::vector<IntermediaryVersion>, json::ReadError>
parse_intermediary_versions(std::string_view body) {
    return json::read_document<std::vector<IntermediaryVersion>>(body);
}

std::expected<std::vector<LoaderVersion>, json::ReadError>
parse_loader_versions(std::string_view body) {
    return json::read_document<std::vector<LoaderVersion>>(body);
}

std::expected<IntermediaryGenerations, json::ReadError>
parse_intermediary_generations(std::string_view body) {
    return json::read_document<IntermediaryGenerations>(body);
}

std::expected<std::vector<ProfileJsonLibrary>, json::ReadError>
parse_generation_libraries(std::string_view body) {
    return json::read_document<std::vector<ProfileJsonLibrary>>(body);
}

std::expected<MavenVersion, json::ReadError> parse_maven_version(std::string_view body) {
    return json::read_document<MavenVersion>(body);
}

std::expected<VersionManifest, json::ReadError> parse_version_manifest(std::string_view body) {
    return json::read_document<VersionManifest>(body);
}

std::expected<VersionDetails, json::ReadError> parse_version_details(std::string_view body) {
    return json::read_document<VersionDetails>(body);
}

nlohmann::ordered_json to_json(const ProfileJsonLibrary& library) {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["name"] = library.name;
    object["url"] = library.url;
    return object;
}

// Printers: one line per record, texts quoted, so failed comparisons read clearly.

std::ostream& operator<<(std::ostream& out, Environment environment) {
    switch (environment) {
    case Environment::Any:
        return out << "Any";
    case Environment::Client:
        return out << "Client";
    case Environment::Server:
        return out << "Server";
    }
    return out << "Environment(" << static_cast<int>(environment) << ")";
}

namespace {

std::string in_quotes(std::string_view text) {
    return fmt::format("\"{}\"", text);
}

template <class T> void print_optional(std::ostream& out, const std::optional<T>& value) {
    if (value) {
        out << *value;
    } else {
        out << "none";
    }
}

} // namespace

std::ostream& operator<<(std::ostream& out, const GameVersion& value) {
    return out << "GameVersion{version: " << in_quotes(value.version)
               << ", stable: " << value.stable << ", environment: " << value.environment << "}";
}

std::ostream& operator<<(std::ostream& out, const IntermediaryVersion& value) {
    return out << "IntermediaryVersion{version: " << in_quotes(value.version)
               << ", stable: " << value.stable << ", maven: " << in_quotes(value.maven)
               << ", environment: " << value.environment << "}";
}

std::ostream& operator<<(std::ostream& out, const LoaderVersion& value) {
    return out << "LoaderVersion{version: " << in_quotes(value.version)
               << ", stable: " << value.stable << ", maven: " << in_quotes(value.maven)
               << ", separator: " << in_quotes(value.separator) << ", build: " << value.build
               << "}";
}

std::ostream& operator<<(std::ostream& out, const IntermediaryGenerations& value) {
    return out << "IntermediaryGenerations{latest_intermediary_generation: "
               << value.latest_intermediary_generation
               << ", stable_intermediary_generation: " << value.stable_intermediary_generation
               << "}";
}

std::ostream& operator<<(std::ostream& out, const ProfileJsonLibrary& value) {
    return out << "ProfileJsonLibrary{name: " << in_quotes(value.name)
               << ", url: " << in_quotes(value.url) << "}";
}

std::ostream& operator<<(std::ostream& out, const MavenVersion& value) {
    return out << "MavenVersion{is_snapshot: " << value.is_snapshot
               << ", version: " << in_quotes(value.version) << "}";
}

std::ostream& operator<<(std::ostream& out, const LatestVersions& value) {
    return out << "LatestVersions{old_alpha: " << in_quotes(value.old_alpha)
               << ", classic_server: " << in_quotes(value.classic_server)
               << ", alpha_server: " << in_quotes(value.alpha_server)
               << ", old_beta: " << in_quotes(value.old_beta)
               << ", snapshot: " << in_quotes(value.snapshot)
               << ", release: " << in_quotes(value.release)
               << ", pending: " << in_quotes(value.pending) << "}";
}

std::ostream& operator<<(std::ostream& out, const MinecraftVersion& value) {
    return out << "MinecraftVersion{id: " << in_quotes(value.id)
               << ", type: " << in_quotes(value.type) << ", url: " << in_quotes(value.url)
               << ", release_time: " << value.release_time
               << ", details: " << in_quotes(value.details) << "}";
}

std::ostream& operator<<(std::ostream& out, const VersionManifest& value) {
    out << "VersionManifest{latest: " << value.latest << ", versions: [";
    for (std::size_t i = 0; i < value.versions.size(); ++i) {
        out << (i == 0 ? "" : ", ") << value.versions[i];
    }
    return out << "]}";
}

std::ostream& operator<<(std::ostream& out, const VersionDownload& value) {
    return out << "VersionDownload{sha1: " << in_quotes(value.sha1) << ", size: " << value.size
               << ", url: " << in_quotes(value.url) << "}";
}

std::ostream& operator<<(std::ostream& out, const VersionDownloads& value) {
    out << "VersionDownloads{client: ";
    print_optional(out, value.client);
    out << ", server: ";
    print_optional(out, value.server);
    return out << "}";
}

std::ostream& operator<<(std::ostream& out, const VersionDetails& value) {
    out << "VersionDetails{libraries: ";
    if (value.libraries) {
        out << value.libraries->dump(-1, ' ', false,
                                     nlohmann::ordered_json::error_handler_t::replace);
    } else {
        out << "none";
    }
    return out << ", normalized_version: " << in_quotes(value.normalized_version)
               << ", downloads: " << value.downloads << "}";
}

} // namespace velmora::net
