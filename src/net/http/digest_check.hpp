#pragma once

#include "net/http/download.hpp"

#include <cstdint>
#include <string_view>

namespace velmora::net {

// Compares a complete download of `size` bytes and digest `sha1` (hex) with `check`: the size
// first, then the digest (either case). A mismatch names the URL, the expected and the actual
// value.
Result<void> verify_download(const DownloadCheck& check, std::uint64_t size, std::string_view sha1);

} // namespace velmora::net
