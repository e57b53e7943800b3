#pragma once

#include "result.hpp"

#include <filesystem>
#include <string>
#include <string_view>

namespace velmora::actions::server {

// The value of the first line of the jar's "META-INF/MANIFEST.MF" that begins with `attribute`
// followed by ": ", with surrounding ASCII white space removed. Lines end at CR LF, LF or CR; a
// line beginning with a space continues the previous non-empty line, without that space.
// Failure: the I/O or archive reader's text (a manifest over 1 MiB inflated is refused), or the
// translated server.error.failed_to_find_manifest_attribute when no line matches.
Result<std::string> read_manifest_attribute(const std::filesystem::path& jar,
                                            std::string_view attribute);

// `line` with "\r\n " inserted after every 72nd character (Unicode scalar value; an invalid
// UTF-8 byte counts as one character), and one more space when that character was a space.
// Appends no line end of its own.
std::string fold_manifest_line(std::string_view line);

// Fails unless `value` can stand as the value of the manifest attribute `attribute`: a manifest
// value has no escape, so a CR, LF or NUL in it would end its line early (and start an attribute
// of its own). The failure names the attribute and shows the value with controls escaped.
Result<void> check_manifest_value(std::string_view attribute, std::string_view value);

// The repository path of the jar of a maven coordinate group:artifact:version:
// "group/with/slashes/artifact/version/artifact-version.jar". Fails with "Invalid maven
// coordinate: {coordinate}" (control characters escaped) for fewer than two colons, a
// ":"-separated part that is not a plain name (platform::is_plain_name), or a path that is
// absolute or holds a ".." component.
Result<std::string> maven_coordinate_path(std::string_view coordinate);

// "Class-Path: ", the start of the launch jar's class-path line.
std::string class_path_prefix();

} // namespace velmora::actions::server
