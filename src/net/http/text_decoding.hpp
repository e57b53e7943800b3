#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmora::net {

// The charset parameter of a Content-Type value made of visible ASCII that parses as a media
// type; nullopt otherwise or when the parameter is absent.
std::optional<std::string> charset_of(std::string_view content_type);

// The canonical encoding name for a label by the WHATWG label table ("latin1" ->
// "windows-1252"); nullopt for a label the table does not list. Case and surrounding ASCII
// white space are ignored.
std::optional<std::string_view> encoding_for_label(std::string_view label);

// Decodes `body` to UTF-8 by the WHATWG decode algorithm: a byte-order mark chooses UTF-8,
// UTF-16LE or UTF-16BE and is removed; else the Content-Type charset (UTF-8 when absent or
// unknown). Malformed input becomes U+FFFD; never fails.
std::string decode_text(std::string_view content_type, std::string_view body);

} // namespace velmora::net
