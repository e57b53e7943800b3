#pragma once

// Reads an archive back with Python's zipfile module, a reader independent of libzip, so that
// tests see what other tools see: names in order, DOS dates, methods, Unix modes and CRC checks.

#include "platform/zip_archive.hpp"
#include "support/run_process.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace velmora::platform {

// Prints an entry for test failures.
inline std::ostream& operator<<(std::ostream& out, const ZipEntry& entry) {
    return out << fmt::format(
               "{{name: \"{}\", method: {}, crc: {:08x}, size: {}, compressed_size: {}, "
               "mtime: {}}}",
               entry.name, entry.method, entry.crc, entry.size, entry.compressed_size,
               static_cast<long long>(entry.mtime));
}

} // namespace velmora::platform

namespace velmora::testing {

struct InspectedEntry {
    std::string name;
    std::array<int, 6> date_time{};   // year, month, day, hour, minute, second
    int method = -1;                  // 0 stored, 8 DEFLATE
    int create_system = -1;           // 3 Unix
    std::uint32_t unix_mode = 0;      // external attributes >> 16
    std::uint32_t dos_attributes = 0; // external attributes & 0xff
    std::uint32_t crc = 0;
    std::uint64_t compressed_size = 0;
    std::uint64_t size = 0;

    friend bool operator==(const InspectedEntry&, const InspectedEntry&) = default;
};

inline std::ostream& operator<<(std::ostream& out, const InspectedEntry& entry) {
    return out << "{" << entry.name << " " << entry.date_time[0] << "-" << entry.date_time[1] << "-"
               << entry.date_time[2] << " " << entry.date_time[3] << ":" << entry.date_time[4]
               << ":" << entry.date_time[5] << " method " << entry.method << " system "
               << entry.create_system << " mode " << std::oct << entry.unix_mode << " attr "
               << entry.dos_attributes << std::dec << " crc " << entry.crc << " sizes "
               << entry.compressed_size << "/" << entry.size << "}";
}

struct Inspection {
    std::vector<InspectedEntry> entries;
    std::optional<std::string> first_bad_entry; // zipfile's testzip(): the first CRC failure
};

// Lists `archive` with python3's zipfile and verifies every entry's CRC. A failure to run or
// read is a fatal test failure (ADD_FAILURE plus an empty result).
inline Inspection inspect_archive(const std::filesystem::path& archive) {
    static constexpr const char* k_script = R"(
import json, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    out = {"entries": [], "bad": z.testzip()}
    for i in z.infolist():
        out["entries"].append({"name": i.filename, "date_time": list(i.date_time),
            "method": i.compress_type, "system": i.create_system, "external": i.external_attr,
            "crc": i.CRC, "compressed": i.compress_size, "size": i.file_size})
    print(json.dumps(out))
)";
    ProcessSpec spec;
    spec.program = "python3";
    spec.args = {"-c", k_script, archive.string()};
    const auto result = run_process(spec);
    Inspection inspection;
    if (result.exit_code != 0) {
        ADD_FAILURE() << "python3 zipfile could not read " << archive << ": " << describe(result);
        return inspection;
    }
    const auto document = nlohmann::json::parse(result.out);
    for (const auto& item : document["entries"]) {
        InspectedEntry entry;
        entry.name = item["name"].get<std::string>();
        for (std::size_t k = 0; k < 6; ++k) {
            entry.date_time[k] = item["date_time"][k].get<int>();
        }
        entry.method = item["method"].get<int>();
        entry.create_system = item["system"].get<int>();
        const auto external = item["external"].get<std::uint32_t>();
        entry.unix_mode = external >> 16;
        entry.dos_attributes = external & 0xffU;
        entry.crc = item["crc"].get<std::uint32_t>();
        entry.compressed_size = item["compressed"].get<std::uint64_t>();
        entry.size = item["size"].get<std::uint64_t>();
        inspection.entries.push_back(std::move(entry));
    }
    if (!document["bad"].is_null()) {
        inspection.first_bad_entry = document["bad"].get<std::string>();
    }
    return inspection;
}

inline std::vector<std::string> entry_names(const Inspection& inspection) {
    std::vector<std::string> names;
    for (const auto& entry : inspection.entries) {
        names.push_back(entry.name);
    }
    return names;
}

// The date every entry we write ourselves carries.
inline constexpr std::array<int, 6> k_written_date{1980, 1, 1, 0, 0, 0};

} // namespace velmora::testing
