#pragma once

// Rewriting an installed launch jar the way an earlier program version wrote it.

#include "platform/zip_archive.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace velmora::testing {

// Rewrites the jar at `jar` with the manifest line that begins with `prefix` (a line of its own,
// not folded) replaced by `replacement`, or left out when that is empty; every other entry copied
// as stored in its place.
inline void replace_manifest_line(const std::filesystem::path& jar, std::string_view prefix,
                                  std::string_view replacement) {
    auto archive = platform::ZipArchive::open_file(jar);
    ASSERT_TRUE(archive) << archive.error();
    auto writer = platform::ZipWriter::create_beside(jar);
    ASSERT_TRUE(writer) << writer.error();
    for (std::uint64_t index = 0; index < archive->size(); ++index) {
        const auto entry = archive->entry(index);
        ASSERT_TRUE(entry) << entry.error();
        if (entry->name != "META-INF/MANIFEST.MF") {
            ASSERT_TRUE(writer->copy_stored(*archive, index));
            continue;
        }
        std::string manifest = archive->read_text(index).value();
        const auto start = manifest.find("\r\n" + std::string(prefix));
        ASSERT_NE(start, std::string::npos) << manifest;
        const auto end = manifest.find("\r\n", start + 2);
        manifest.erase(start, end - start);
        if (!replacement.empty()) {
            manifest.insert(start, "\r\n" + std::string(replacement));
        }
        ASSERT_TRUE(writer->add_file(entry->name, manifest));
    }
    ASSERT_TRUE(writer->finish());
    ASSERT_TRUE(writer->publish());
}

// Rewrites the jar at `jar` without the manifest line that begins with `prefix`, as
// replace_manifest_line does.
inline void drop_manifest_line(const std::filesystem::path& jar, std::string_view prefix) {
    replace_manifest_line(jar, prefix, {});
}

} // namespace velmora::testing
