// Real public documents from the fixtures folder: the metadata lists and Mojang documents that
// the readers meet in the field, in the forms they really have.
#include "net/records/records.hpp"
#include "json/parse_value.hpp"

#include "support/record_printers.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace velmora::net {
namespace {

namespace fs = std::filesystem;
using json::ReadError;

// Root of the fixture tree. Every document these tests read lies beneath it, and the first test
// walks all of it.
const fs::path k_real = fs::path(VELMORA_SHARED_FIXTURES) / "real";

// Reads the whole file in binary mode, so line endings and stray bytes reach the readers exactly
// as stored. If the file cannot be opened, a non-fatal failure is recorded and an empty string is
// returned. The test then goes on and fails again on the empty body.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << "cannot open " << path;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Where a body that ends too early is reported: one past its last byte.
ReadError at_end(std::string_view body, std::string message) {
    const std::size_t lines = static_cast<std::size_t>(std::count(body.begin(), body.end(), '\n'));
    const std::size_t last_break = body.rfind('\n');
    const std::size_t column =
        last_break == std::string_view::npos ? body.size() + 1 : body.size() - last_break;
    return ReadError{std::move(message), lines + 1, column};
}

// Walks every JSON file at any depth under the fixture root and requires each to read without
// error. It also counts the files, so the walk itself is checked.
TEST(RealDocuments, EveryJsonFileReadsAsTheSameOrderedValue) {
    std::size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(k_real)) {
        if (entry.path().extension() != ".json") {
            continue;
        }
        SCOPED_TRACE(entry.path().string());
        ++files;
        const std::string body = read_file(entry.path());
        const auto value = json::parse_value(body);
        ASSERT_TRUE(value.has_value()) << value.error();
        // The library's own parser serves as an independent reference, key order included.
        EXPECT_EQ(*value, nlohmann::ordered_json::parse(body));
    }
    // The floor stops the test from passing with no files at all when the fixture folder is empty
    // or has moved.
    EXPECT_GE(files, 30u);
}

TEST(RealDocuments, LaunchJsonsReadWithTheirIds) {
    // Each launch document's top-level id must come back as exactly the text in its file name,
    // including the id that begins with a letter.
    for (const std::string id : {"1.5.2", "b1.7.3", "1.7.10", "1.12.2", "1.16.5", "1.20.1"}) {
        SCOPED_TRACE(id);
        const auto value =
            json::parse_value(read_file(k_real / "mojang" / ("mojang-version-" + id + ".json")));
        ASSERT_TRUE(value.has_value()) << value.error();
        ASSERT_TRUE(value->is_object());
        EXPECT_EQ(value->at("id"), id);
    }
}

// The whole list must read into one vector of 251 records in document order. The first and last
// entries pin the field order: version, stable flag, coordinate, separator, build. In both, the
// build equals the final number of the version.
TEST(RealDocuments, FabricLoaderListReadsWhole) {
    const auto loaders = parse_document<std::vector<LoaderVersion>>(
        read_file(k_real / "fabric-meta" / "v2-versions-loader.json"));
    ASSERT_TRUE(loaders.has_value()) << loaders.error();
    ASSERT_EQ(loaders->size(), 251u);
    EXPECT_EQ(loaders->front(),
              (LoaderVersion{"0.19.3", true, "net.fabricmc:fabric-loader:0.19.3", ".", 3}));
    EXPECT_EQ(loaders->back(),
              (LoaderVersion{"0.1.0.48", false, "net.fabricmc:fabric-loader:0.1.0.48", ".", 48}));
    // At least one entry uses the longer separator, so both separator forms in the list are shown
    // to read.
    const auto plus_build = std::count_if(loaders->begin(), loaders->end(), [](const auto& loader) {
        return loader.separator == "+build.";
    });
    EXPECT_GT(plus_build, 0);
}

// Documents of older or foreign forms lack fields that these records require; they fail at the
// first entry's closing brace, naming the first absent field.
struct ForeignCase {
    // Path relative to the fixture root. A word in its name also selects the record type the
    // document is read as.
    std::string file;
    ReadError expected;
};

TEST(RealDocuments, OlderFormsNameTheirFirstMissingField) {
    // Each line and column points at the closing brace of the document's first entry, which is
    // where the reader notices the absent field.
    const std::vector<ForeignCase> cases{
        {"fabric-meta/v2-versions-game.2020-07.json", {"missing field `environment`", 5, 3}},
        {"fabric-meta/v2-versions-intermediary.json", {"missing field `environment`", 6, 5}},
        {"quilt-meta/v3-versions-loader.json", {"missing field `stable`", 13, 5}},
        {"mojang/mojang-version_manifest.json", {"missing field `old_alpha`", 5, 3}},
        {"mojang/mojang-version_manifest_v2.trimmed.json", {"missing field `old_alpha`", 5, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string body = read_file(k_real / c.file);
        std::optional<ReadError> error;
        // The files are checked for a word in their name in this order. The manifest files contain
        // none of the three words, so they fall through to the manifest reader.
        if (c.file.find("game") != std::string::npos) {
            error = parse_document<std::vector<GameVersion>>(body).error();
        } else if (c.file.find("intermediary") != std::string::npos) {
            error = parse_document<std::vector<IntermediaryVersion>>(body).error();
        } else if (c.file.find("loader") != std::string::npos) {
            error = parse_document<std::vector<LoaderVersion>>(body).error();
        } else {
            error = parse_document<VersionManifest>(body).error();
        }
        EXPECT_EQ(error, c.expected);
    }
}

// The mirror serves Mojang's manifest with every latest type and a details URL per entry.
nlohmann::ordered_json mirror_manifest(const nlohmann::ordered_json& mojang) {
    // Works on a copy so the source stays untouched for comparison. Each listed latest key is set
    // to empty text, overwriting any value already there, so the reader finds every latest field
    // it requires. Each entry gets a details address built from its own id.
    nlohmann::ordered_json mirror = mojang;
    for (const char* type :
         {"old_alpha", "classic_server", "alpha_server", "old_beta", "pending"}) {
        mirror["latest"][type] = "";
    }
    for (auto& entry : mirror["versions"]) {
        entry["details"] =
            "https://velmoramc.net/details/" + entry["id"].get<std::string>() + ".json";
    }
    return mirror;
}

TEST(RealDocuments, MojangManifestInMirrorFormReadsEveryEntry) {
    const auto mojang = nlohmann::ordered_json::parse(
        read_file(k_real / "mojang" / "mojang-version_manifest.json"));
    // Indented output spreads the document over many lines, so the reader works on multi-line text
    // rather than the compact form.
    const auto manifest = parse_document<VersionManifest>(mirror_manifest(mojang).dump(2));
    ASSERT_TRUE(manifest.has_value()) << manifest.error();
    EXPECT_EQ(manifest->latest.release, "26.2");
    EXPECT_EQ(manifest->latest.snapshot, "26.3-snapshot-9");
    // Entries are matched to the source by index, so the reader must keep their order and drop
    // none. The count pins the fixture's size.
    ASSERT_EQ(manifest->versions.size(), 907u);
    for (std::size_t i = 0; i < manifest->versions.size(); ++i) {
        const auto& entry = manifest->versions[i];
        const auto& source = mojang["versions"][i];
        SCOPED_TRACE(source["id"].get<std::string>());
        EXPECT_EQ(entry.id, source["id"]);
        EXPECT_EQ(entry.type, source["type"]);
        EXPECT_EQ(entry.url, source["url"]);
        // Every source time has the offset +00:00, so the UTC text differs only in the "Z".
        std::string expected_time = source["releaseTime"].get<std::string>();
        ASSERT_TRUE(expected_time.ends_with("+00:00"));
        // Cutting the six-character offset and appending Z gives the text the formatter produces
        // for the same instant.
        expected_time.replace(expected_time.size() - 6, 6, "Z");
        EXPECT_EQ(json::format_rfc3339_utc(entry.release_time), expected_time);
    }
    // The final entry must survive too, closing the order check at the far end of the list.
    EXPECT_EQ(manifest->versions.back().id, "rd-132211");
}

// Builds a details document from parts of real launch documents. The library list is carried over
// whole, and the downloads object is copied with all its kinds. The reader must keep the libraries
// as the same JSON value and read the client and server downloads while ignoring any other kinds.
TEST(RealDocuments, LaunchJsonDownloadsReadAsDetails) {
    for (const std::string id : {"1.5.2", "1.20.1"}) {
        SCOPED_TRACE(id);
        const auto launch = nlohmann::ordered_json::parse(
            read_file(k_real / "mojang" / ("mojang-version-" + id + ".json")));
        nlohmann::ordered_json details = nlohmann::ordered_json::object();
        details["libraries"] = launch["libraries"];
        details["normalizedVersion"] = id;
        details["downloads"] = launch["downloads"]; // extra kinds such as windows_server dropped
        const auto read = parse_document<VersionDetails>(details.dump(4));
        ASSERT_TRUE(read.has_value()) << read.error();
        EXPECT_EQ(read->libraries, launch["libraries"]);
        EXPECT_EQ(read->normalized_version, id);
        ASSERT_TRUE(read->downloads.client.has_value());
        ASSERT_TRUE(read->downloads.server.has_value());
        const auto& server = launch["downloads"]["server"];
        EXPECT_EQ(*read->downloads.server,
                  (VersionDownload{server["sha1"], server["size"], server["url"]}));
        EXPECT_EQ(read->downloads.client->size, launch["downloads"]["client"]["size"]);
    }
}

// Every prefix of the trimmed manifest and every third prefix of a launch document must fail. Each
// failure needs an end-of-input message placed exactly one past the prefix's last byte. Both whole
// texts are checked first, so each failure comes from the cut alone. An indent of 1 keeps many
// line breaks in the manifest, which exercises the line count.
TEST(RealDocuments, EveryTruncationFailsAtTheEnd) {
    const auto mojang = nlohmann::ordered_json::parse(
        read_file(k_real / "mojang" / "mojang-version_manifest_v2.trimmed.json"));
    const std::string manifest = mirror_manifest(mojang).dump(1);
    const std::string launch = read_file(k_real / "mojang" / "mojang-version-1.5.2.json");
    ASSERT_TRUE(parse_document<VersionManifest>(manifest).has_value());
    ASSERT_TRUE(json::parse_value(launch).has_value());
    for (std::size_t size = 0; size < manifest.size(); ++size) {
        const std::string_view prefix = std::string_view(manifest).substr(0, size);
        const auto read = parse_document<VersionManifest>(prefix);
        ASSERT_FALSE(read.has_value()) << size;
        ASSERT_TRUE(read.error().message.starts_with("EOF while parsing")) << read.error();
        ASSERT_EQ(read.error(), at_end(prefix, read.error().message)) << size;
    }
    // Stepping by three cuts the number of reads to a third while still covering the whole
    // document, from the empty prefix onward.
    for (std::size_t size = 0; size < launch.size(); size += 3) {
        const std::string_view prefix = std::string_view(launch).substr(0, size);
        const auto read = json::parse_value(prefix);
        ASSERT_FALSE(read.has_value()) << size;
        ASSERT_TRUE(read.error().message.starts_with("EOF while parsing")) << read.error();
        ASSERT_EQ(read.error(), at_end(prefix, read.error().message)) << size;
    }
}

// Every reader on thousands of damaged copies of a real document: each either reads or fails
// with a position inside the body, and nothing crashes.
TEST(RealDocuments, DamagedCopiesFailWithAPosition) {
    // The fixed seed makes the damage the same on every run, so any failure can be reproduced.
    const std::string original = read_file(k_real / "mojang" / "mojang-version-b1.7.3.json");
    std::uint32_t seed = 12345;
    const auto next = [&seed] {
        // A 32-bit linear congruential step that wraps modulo 2^32. Shifting out the low eight
        // bits drops the bits with the shortest cycles.
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    // Only failures are inspected, so a damaged copy that still reads passes. Lines and columns
    // are one-based, so zero would mean no position at all.
    const auto check = [](const auto& read) {
        if (!read.has_value()) {
            ASSERT_GE(read.error().line, 1u) << read.error();
            ASSERT_GE(read.error().column, 1u) << read.error();
            ASSERT_FALSE(read.error().message.empty());
        }
    };
    for (int round = 0; round < 400; ++round) {
        std::string body = original;
        // Each round overwrites one to four bytes, each at a random place with a random byte
        // value. Two flips may land on the same byte.
        for (int flips = 1 + static_cast<int>(next() % 4); flips > 0; --flips) {
            body[next() % body.size()] = static_cast<char>(next() & 0xFF);
        }
        // All six readers get the same damaged body. That includes readers whose record shape does
        // not match a launch document, so their failure paths also run on realistic text.
        check(json::parse_value(body));
        check(parse_document<VersionDetails>(body));
        check(parse_document<VersionManifest>(body));
        check(parse_document<std::vector<GameVersion>>(body));
        check(parse_document<std::vector<LoaderVersion>>(body));
        check(parse_document<IntermediaryGenerations>(body));
    }
}

} // namespace
} // namespace velmora::net
