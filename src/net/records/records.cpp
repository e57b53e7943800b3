/*
 * Reads metadata and manifest documents into the records of records.hpp. Each read_value overload
 * tells json::read_record which JSON keys fill which members, and parse_document hands a whole
 * body to json::read_document, which reaches these overloads by type. An environment is accepted
 * as a plain string or as a one-key object with a null value. A download digest is read through
 * the private Sha1Digest type, so a bad digest fails at its own position, and is then moved into
 * the public VersionDownload. to_json goes the other way for MavenLibrary.
 */
#include "net/records/records.hpp"

#include "platform/ascii_case.hpp"
#include "platform/plain_name.hpp"
#include "json/record_reader.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace velmora::net {

using json::field;
using json::Reader;
using json::ReadResult;
using json::ReadStatus;

namespace {

// Quoted in every unknown-variant failure, so it must list exactly the names environment_from
// accepts.
constexpr std::string_view k_variants = "one of `*`, `client`, `server`";
constexpr std::string_view k_sha1_digest = "a SHA-1 digest of 40 hexadecimal digits";
// The most of an outside text that a reading failure quotes.
constexpr std::size_t k_shown_text = 80;

// The match is exact and case-sensitive: "Client" or "any" gives nullopt.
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

// `at` is the offset where the variant's string begins, so the reported position points at the bad
// name rather than past it.
std::unexpected<json::ReadError> unknown_variant(const Reader& reader, std::size_t at,
                                                 std::string_view text) {
    return std::unexpected(
        reader.error_at(at, fmt::format("unknown variant `{}`, expected {}", text, k_variants)));
}

// A download's digest, read apart from other strings: an empty or malformed one must fail the
// document where it stands rather than leave the download unchecked.
struct Sha1Digest {
    std::string hex;
};

// Any value other than a string, null included, fails as an invalid type before anything is read;
// `start` is taken before read_string so a bad digest is reported where its string begins, quoting
// at most k_shown_text characters.
ReadStatus read_value(Reader& reader, Sha1Digest& out) {
    if (reader.peek() != '"') {
        return json::fail_invalid_type(reader, k_sha1_digest);
    }
    const std::size_t start = reader.offset();
    std::string text = VELMORA_TRY(reader.read_string());
    // A 39-digit text, a 40-character text that contains a 'g', or an empty string all fail here.
    if (!is_sha1_digest(text)) {
        return std::unexpected(reader.error_at(
            start, fmt::format("invalid value: string \"{}\", expected {}",
                               platform::shown_excerpt(text, k_shown_text), k_sha1_digest)));
    }
    out.hex = std::move(text);
    return {};
}

} // namespace

// Every byte must be a hex digit in either case: "0123456789abcdefABCD" written twice (40
// characters) passes, and any other length fails.
bool is_sha1_digest(std::string_view text) {
    constexpr std::size_t k_digits = 40;
    return text.size() == k_digits && std::all_of(text.begin(), text.end(), [](char c) {
               return platform::hex_digit_value(c) >= 0;
           });
}

// An environment is a variant name, either as a string or as an object holding the name as
// its only key with a null value.
ReadStatus read_value(Reader& reader, Environment& out) {
    // peek gives no value at end of input; `start` is taken before reading so the string and type
    // failures point at the value's start.
    const auto c = reader.peek();
    const std::size_t start = reader.offset();
    if (!c) {
        return std::unexpected(reader.error_at(start, "EOF while parsing a value"));
    }
    if (*c == '"') {
        const std::string text = VELMORA_TRY(reader.read_string());
        const auto value = environment_from(text);
        if (!value) {
            return unknown_variant(reader, start, text);
        }
        out = *value;
        return {};
    }
    // Any other value, such as a number or null, is not an environment.
    if (*c != '{') {
        return std::unexpected(reader.error_at(start, "expected value"));
    }
    VELMORA_TRY(reader.begin_object());
    // An object with no member fails here, at the current token.
    if (!VELMORA_TRY(reader.next_member(true))) {
        return std::unexpected(reader.error_at(reader.token_offset(), "expected value"));
    }
    const std::size_t key_start = reader.offset();
    // The key itself is the variant, e.g. {"server": null} gives Environment::Server.
    const std::string key = VELMORA_TRY(reader.read_string());
    const auto value = environment_from(key);
    if (!value) {
        return unknown_variant(reader, key_start, key);
    }
    VELMORA_TRY(reader.read_colon());
    // The member's value must be null; any other value fails as the wrong type, expecting unit.
    if (reader.peek() != 'n') {
        return json::fail_invalid_type(reader, "unit");
    }
    VELMORA_TRY(reader.read_null());
    // A second member fails here, so {"client": null, "server": null} is rejected instead of being
    // read as its first variant.
    VELMORA_TRY(reader.end_container('}', "expected value"));
    out = *value;
    return {};
}

// The name given to read_record is the one that failures report, as with every record below.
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

ReadStatus read_value(Reader& reader, MavenLibrary& out) {
    // Error texts keep the record's first name, which users and logs already know.
    return json::read_record(reader, out, "ProfileJsonLibrary", field("name", &MavenLibrary::name),
                             field("url", &MavenLibrary::url));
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

// `releaseTime` is read as json::DateTimeUtc, so a time that type rejects fails the whole
// manifest.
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

namespace {

// VersionDownload with its digest in the type that checks it.
struct CheckedDownload {
    // A separate type so that read_record picks the checking read_value for this member.
    Sha1Digest sha1;
    std::uint32_t size = 0;
    std::string url;
};

} // namespace

ReadStatus read_value(Reader& reader, VersionDownload& out) {
    // Read into CheckedDownload so the sha1 key goes through the Sha1Digest overload instead of
    // the plain string one.
    CheckedDownload read;
    VELMORA_TRY(json::read_record(
        reader, read, "VersionDownload", field("sha1", &CheckedDownload::sha1),
        field("size", &CheckedDownload::size), field("url", &CheckedDownload::url)));
    // `out` is assigned only after the whole record has been read, so a failed read leaves it
    // unchanged.
    out = VersionDownload{std::move(read.sha1.hex), read.size, std::move(read.url)};
    return {};
}

ReadStatus read_value(Reader& reader, VersionDownloads& out) {
    return json::read_record(reader, out, "VersionDownloads",
                             field("client", &VersionDownloads::client),
                             field("server", &VersionDownloads::server));
}

// `libraries` is kept as raw JSON, while `downloads` goes through the checking VersionDownload
// reader.
ReadStatus read_value(Reader& reader, VersionDetails& out) {
    return json::read_record(reader, out, "VersionDetails",
                             field("libraries", &VersionDetails::libraries),
                             field("normalizedVersion", &VersionDetails::normalized_version),
                             field("downloads", &VersionDetails::downloads));
}

// The template is defined only in this file, so each document type used elsewhere needs one of the
// explicit instantiations below; an unlisted type fails at link time.
template <class Document> ReadResult<Document> parse_document(std::string_view body) {
    return json::read_document<Document>(body);
}

template ReadResult<std::vector<GameVersion>> parse_document(std::string_view);
template ReadResult<std::vector<IntermediaryVersion>> parse_document(std::string_view);
template ReadResult<std::vector<LoaderVersion>> parse_document(std::string_view);
template ReadResult<IntermediaryGenerations> parse_document(std::string_view);
template ReadResult<std::vector<MavenLibrary>> parse_document(std::string_view);
template ReadResult<MavenVersion> parse_document(std::string_view);
template ReadResult<VersionManifest> parse_document(std::string_view);
template ReadResult<VersionDetails> parse_document(std::string_view);

nlohmann::ordered_json to_json(const MavenLibrary& library) {
    // Starts as an empty object, and the ordered JSON type keeps "name" before "url" when written.
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["name"] = library.name;
    object["url"] = library.url;
    return object;
}

} // namespace velmora::net
