/*
 * Defines `operator<<` for each service record in the records' own namespace, `velmora::net`, so
 * that argument-dependent lookup finds them wherever gtest prints a record. Composite records
 * print their members through the printers above them, which is why the order of definitions
 * matters: `VersionManifest` uses the `LatestVersions` and `MinecraftVersion` printers, and
 * `VersionDetails` uses `VersionDownloads`, which uses `VersionDownload` through `print_optional`.
 * The helpers in `record_printing` quote texts and turn an empty optional into "none".
 */
#pragma once

// Printers of the service records, so that gtest shows a failed comparison of records as their
// fields (one line per record, texts quoted) rather than as bytes. Include this in every test
// that compares or prints records.

#include "net/records/records.hpp"
#include "support/json_printers.hpp"

#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace velmora::net {

// An enumerator outside the switch falls through to the numeric form, so a value cast from 7
// prints "Environment(7)" instead of nothing.
inline std::ostream& operator<<(std::ostream& out, Environment environment) {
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

namespace record_printing {

// Quotes are added without escaping, so a text that itself holds a quote prints unchanged between
// the outer quotes.
inline std::string in_quotes(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

// `T` needs an `operator<<` visible here; an empty optional prints the bare word none, with no
// quotes.
template <class T> void print_optional(std::ostream& out, const std::optional<T>& value) {
    if (value) {
        out << *value;
    } else {
        out << "none";
    }
}

} // namespace record_printing

// `stable` is printed as a plain bool, so it shows as 1 or 0 unless the stream has boolalpha set;
// `environment` goes through the Environment printer above.
inline std::ostream& operator<<(std::ostream& out, const GameVersion& value) {
    return out << "GameVersion{version: " << record_printing::in_quotes(value.version)
               << ", stable: " << value.stable << ", environment: " << value.environment << "}";
}

inline std::ostream& operator<<(std::ostream& out, const IntermediaryVersion& value) {
    return out << "IntermediaryVersion{version: " << record_printing::in_quotes(value.version)
               << ", stable: " << value.stable
               << ", maven: " << record_printing::in_quotes(value.maven)
               << ", environment: " << value.environment << "}";
}

inline std::ostream& operator<<(std::ostream& out, const LoaderVersion& value) {
    return out << "LoaderVersion{version: " << record_printing::in_quotes(value.version)
               << ", stable: " << value.stable
               << ", maven: " << record_printing::in_quotes(value.maven)
               << ", separator: " << record_printing::in_quotes(value.separator)
               << ", build: " << value.build << "}";
}

inline std::ostream& operator<<(std::ostream& out, const IntermediaryGenerations& value) {
    return out << "IntermediaryGenerations{latest_intermediary_generation: "
               << value.latest_intermediary_generation
               << ", stable_intermediary_generation: " << value.stable_intermediary_generation
               << "}";
}

inline std::ostream& operator<<(std::ostream& out, const MavenLibrary& value) {
    return out << "MavenLibrary{name: " << record_printing::in_quotes(value.name)
               << ", url: " << record_printing::in_quotes(value.url) << "}";
}

inline std::ostream& operator<<(std::ostream& out, const MavenVersion& value) {
    return out << "MavenVersion{is_snapshot: " << value.is_snapshot
               << ", version: " << record_printing::in_quotes(value.version) << "}";
}

// Every one of the seven fields is quoted, so an empty field shows as "" rather than vanishing.
inline std::ostream& operator<<(std::ostream& out, const LatestVersions& value) {
    return out << "LatestVersions{old_alpha: " << record_printing::in_quotes(value.old_alpha)
               << ", classic_server: " << record_printing::in_quotes(value.classic_server)
               << ", alpha_server: " << record_printing::in_quotes(value.alpha_server)
               << ", old_beta: " << record_printing::in_quotes(value.old_beta)
               << ", snapshot: " << record_printing::in_quotes(value.snapshot)
               << ", release: " << record_printing::in_quotes(value.release)
               << ", pending: " << record_printing::in_quotes(value.pending) << "}";
}

// `release_time` is written with its own `operator<<` and is not quoted, unlike the other fields.
inline std::ostream& operator<<(std::ostream& out, const MinecraftVersion& value) {
    return out << "MinecraftVersion{id: " << record_printing::in_quotes(value.id)
               << ", type: " << record_printing::in_quotes(value.type)
               << ", url: " << record_printing::in_quotes(value.url)
               << ", release_time: " << value.release_time
               << ", details: " << record_printing::in_quotes(value.details) << "}";
}

// The separator goes before every element except the first: two versions print as "[A, B]", and an
// empty list prints as "[]".
inline std::ostream& operator<<(std::ostream& out, const VersionManifest& value) {
    out << "VersionManifest{latest: " << value.latest << ", versions: [";
    for (std::size_t i = 0; i < value.versions.size(); ++i) {
        out << (i == 0 ? "" : ", ") << value.versions[i];
    }
    return out << "]}";
}

inline std::ostream& operator<<(std::ostream& out, const VersionDownload& value) {
    return out << "VersionDownload{sha1: " << record_printing::in_quotes(value.sha1)
               << ", size: " << value.size << ", url: " << record_printing::in_quotes(value.url)
               << "}";
}

// `client` and `server` are optional, and each one prints either as a full VersionDownload or as
// none.
inline std::ostream& operator<<(std::ostream& out, const VersionDownloads& value) {
    out << "VersionDownloads{client: ";
    record_printing::print_optional(out, value.client);
    out << ", server: ";
    record_printing::print_optional(out, value.server);
    return out << "}";
}

// When present, the libraries JSON is dumped on one line (indent -1), keeps non-ASCII text as it
// is, and replaces invalid UTF-8 instead of throwing, so printing a record never fails on its
// bytes.
inline std::ostream& operator<<(std::ostream& out, const VersionDetails& value) {
    out << "VersionDetails{libraries: ";
    if (value.libraries) {
        out << value.libraries->dump(-1, ' ', false,
                                     nlohmann::ordered_json::error_handler_t::replace);
    } else {
        out << "none";
    }
    return out << ", normalized_version: " << record_printing::in_quotes(value.normalized_version)
               << ", downloads: " << value.downloads << "}";
}

} // namespace velmora::net
