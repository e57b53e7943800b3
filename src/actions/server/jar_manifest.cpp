#include "actions/server/jar_manifest.hpp"

#include "platform/plain_name.hpp"
#include "platform/utf8.hpp"
#include "platform/zip_archive.hpp"
#include "translations/translate.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <string>

namespace velmora::actions::server {

namespace {

constexpr std::string_view k_manifest_entry = "META-INF/MANIFEST.MF";
constexpr std::string_view k_white_space = " \t\n\f\r";
constexpr std::size_t k_manifest_line_width = 72;
// A manifest is a few kilobytes; a larger one is a hostile archive that would inflate without end.
constexpr std::uint64_t k_manifest_max_size = std::uint64_t{1} << 20;

std::string_view trim(std::string_view text) {
    const auto first = text.find_first_not_of(k_white_space);
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(k_white_space);
    return text.substr(first, last - first + 1);
}

// Splits off the first physical line of `rest`; a line ends at CR LF, LF or a lone CR.
std::string_view next_physical_line(std::string_view& rest) {
    const auto end = rest.find_first_of("\r\n");
    const std::string_view line = rest.substr(0, end);
    if (end == std::string_view::npos) {
        rest = {};
    } else {
        rest.remove_prefix(rest.substr(end).starts_with("\r\n") ? end + 2 : end + 1);
    }
    return line;
}

} // namespace

Result<std::string> read_manifest_attribute(const std::filesystem::path& jar,
                                            std::string_view attribute) {
    const std::string key = fmt::format("{}: ", attribute);
    const auto archive = VELMORA_TRY(platform::ZipArchive::open_file(jar));
    const auto index = archive.find(k_manifest_entry);
    if (!index) {
        return fail("specified file not found in archive");
    }
    const auto text = VELMORA_TRY(archive.read_text(*index, k_manifest_max_size));

    // Writers fold lines longer than 72 bytes: a line that begins with a space continues the one
    // before it, without that space. A line that follows no text stands on its own.
    std::string_view rest = text;
    while (!rest.empty()) {
        std::string line(next_physical_line(rest));
        while (!line.empty() && rest.starts_with(' ')) {
            line += next_physical_line(rest).substr(1);
        }
        if (line.starts_with(key)) {
            return std::string(trim(std::string_view(line).substr(key.size())));
        }
    }
    return fail(translations::translate_message("server.error.failed_to_find_manifest_attribute",
                                                {{"attribute", key}}));
}

Result<void> check_manifest_value(std::string_view attribute, std::string_view value) {
    if (value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos) {
        return {};
    }
    constexpr std::size_t k_shown = 80;
    return fail(fmt::format("Refusing to write the {} \"{}\" into the launch jar: a manifest "
                            "value cannot hold a line break or NUL",
                            attribute, platform::shown_excerpt(value, k_shown)));
}

std::string fold_manifest_line(std::string_view line) {
    std::string folded;
    folded.reserve(line.size() + line.size() / 32 + 4);
    std::size_t count = 0;
    for (std::size_t i = 0; i < line.size();) {
        // An invalid byte counts as one character, so damaged text folds without a crash.
        const std::size_t length =
            std::max<std::size_t>(platform::utf8_sequence_length(line, i), 1);
        const std::string_view character = line.substr(i, length);
        i += length;
        folded += character;
        ++count;
        if (count == k_manifest_line_width) {
            folded += "\r\n ";
            count = 1;
            // A space just before the fold would be lost to readers that drop the line end; a
            // second space keeps it.
            if (character == " ") {
                folded += ' ';
                count = 2;
            }
        }
    }
    return folded;
}

Result<std::string> maven_coordinate_path(std::string_view coordinate) {
    const auto invalid = [&] {
        return fail(
            fmt::format("Invalid maven coordinate: {}", platform::escape_controls(coordinate)));
    };
    const auto first = coordinate.find(':');
    if (first == std::string_view::npos) {
        return invalid();
    }
    const auto second = coordinate.find(':', first + 1);
    if (second == std::string_view::npos) {
        return invalid();
    }
    std::string group(coordinate.substr(0, first));
    const std::string_view artifact = coordinate.substr(first + 1, second - first - 1);
    const std::string_view version = coordinate.substr(second + 1);
    // Every part names directories and the file: each must be a plain name on its own.
    for (std::string_view rest = coordinate;;) {
        const auto colon = rest.find(':');
        if (!platform::is_plain_name(rest.substr(0, colon))) {
            return invalid();
        }
        if (colon == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(colon + 1);
    }
    for (char& c : group) {
        if (c == '.') {
            c = '/';
        }
    }
    std::string path =
        fmt::format("{}/{}/{}/{}-{}.jar", group, artifact, version, artifact, version);

    // The path is joined onto the libraries directory: it must not leave it. With every part a
    // plain name, no component can be ".."; only a group that starts with a dot roots the path.
    if (path.starts_with('/')) {
        return invalid();
    }
    // The group's dots and the version's colons make names of their own, which the system may
    // read specially ("org.con.lib" names a device on Windows).
    for (std::string_view rest = path; !rest.empty();) {
        const auto slash = rest.find('/');
        if (platform::is_reserved_name(rest.substr(0, slash))) {
            return invalid();
        }
        rest.remove_prefix(slash == std::string_view::npos ? rest.size() : slash + 1);
    }
    return path;
}

std::string class_path_prefix() {
    return "Class-Path: ";
}

} // namespace velmora::actions::server
