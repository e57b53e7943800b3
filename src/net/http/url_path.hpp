#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmora::net {

// `segment` percent-encoded as one URL path segment made of data: C0 controls, space, '"', '#',
// '<', '>', '?', '`', '{', '}', DEL and every non-ASCII byte, plus '%', '/' and '\', become
// %XX (upper-case hex); every other byte stays as it is.
std::string encode_url_path_segment(std::string_view segment);

// `path` with each "/"-separated segment encoded as by encode_url_path_segment; the "/" between
// segments stay.
std::string encode_url_path(std::string_view path);

// `path` with every %XX (hex digits of either case) replaced by its byte: what encode_url_path
// encoded, back. Nothing when a '%' is not followed by two hex digits.
std::optional<std::string> decode_url_path(std::string_view path);

} // namespace velmora::net
