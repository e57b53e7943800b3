#pragma once

#include "net/http/download.hpp"

#include <cstdint>
#include <string>

namespace velmora::net {

// A download check that compares the file with the size and SHA-1 a document published for
// `url`: the size first (cheap), then the digest (hex, either case). An empty digest or a size
// of 0 means the document gave none, and is not checked. A mismatch names the URL, the expected
// and the actual value.
DownloadCheck digest_check(std::string url, std::string sha1, std::uint64_t size);

} // namespace velmora::net
