// Reading a manifest attribute when the jar is sound and only the manifest text is arbitrary
// (damaged jars rarely get past their checksums, so the line search is fuzzed here). The value
// must be exactly what the manifest rules give: lines end at CR LF, LF or CR, a line beginning
// with a space continues the non-empty line before it (without the space), and the value is the
// rest of the first such joined line that begins with "Main-Class: ", without surrounding ASCII
// white space.

#include "fuzz_support.hpp"

#include "actions/server/jar_manifest.hpp"
#include "platform/zip_archive.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

std::optional<std::string> expected_value(std::string_view text, std::string_view key) {
    constexpr std::string_view k_white_space = " \t\n\f\r";
    // Every line end made a line feed, then the lines joined.
    std::string unified;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            unified += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
        } else {
            unified += text[i];
        }
    }
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (;;) {
        const auto end = unified.find('\n', start);
        std::string line = unified.substr(start, end == std::string::npos ? end : end - start);
        if (!lines.empty() && !lines.back().empty() && line.starts_with(' ')) {
            lines.back() += line.substr(1);
        } else {
            lines.push_back(std::move(line));
        }
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    for (std::string_view line : lines) {
        if (line.starts_with(key)) {
            line.remove_prefix(key.size());
            const auto first = line.find_first_not_of(k_white_space);
            if (first == std::string_view::npos) {
                return std::string();
            }
            return std::string(
                line.substr(first, line.find_last_not_of(k_white_space) - first + 1));
        }
    }
    return std::nullopt;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using velmora::fuzz::fuzz_check;
    const std::string_view text = velmora::fuzz::as_text(data, size);
    const auto jar = velmora::fuzz::scratch_dir() / "manifest.jar";
    auto writer = velmora::platform::ZipWriter::create_beside(jar);
    fuzz_check(writer.has_value(), "the jar can be started");
    fuzz_check(writer->add_file("META-INF/MANIFEST.MF", text).has_value() &&
                   writer->finish().has_value() && writer->publish().has_value(),
               "the jar can be written");

    const auto value = velmora::actions::server::read_manifest_attribute(jar, "Main-Class");
    if (text.size() > std::size_t{1} << 20) {
        fuzz_check(!value.has_value() &&
                       value.error() == "archive entry META-INF/MANIFEST.MF is larger than the "
                                        "limit of 1048576 bytes",
                   "a manifest over 1 MiB is refused", value ? *value : value.error());
        return 0;
    }
    if (!velmora::fuzz::is_strict_utf8(text)) {
        fuzz_check(!value.has_value() && value.error() == "stream did not contain valid UTF-8",
                   "a manifest that is not UTF-8 is refused");
        return 0;
    }
    const auto expected = expected_value(text, "Main-Class: ");
    if (!expected) {
        fuzz_check(!value.has_value() &&
                       value.error() == "Couldn't find 'Main-Class: ' attribute in jar manifest!",
                   "a manifest without the attribute gives the not-found message",
                   value ? *value : value.error());
        return 0;
    }
    fuzz_check(value.has_value() && *value == *expected, "the value is the first matching line's",
               value ? *value : value.error());
    return 0;
}
