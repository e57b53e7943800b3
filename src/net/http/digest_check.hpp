#pragma once

#include "net/http/download.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace velmora::net {

// Compares a complete download of `size` bytes and digest `sha1` (hex) with `check`: the size
// first, then the digest (either case). A mismatch names the URL, the expected and the actual
// value.
Result<void> verify_download(const DownloadCheck& check, std::uint64_t size, std::string_view sha1);

// The failure of a download of `url` that came to `size` bytes where `expected` were published.
std::string wrong_size_message(std::string_view url, std::uint64_t expected, std::uint64_t size);

} // namespace velmora::net
