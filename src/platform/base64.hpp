#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace velmora::platform {

// The length of the unpadded standard Base64 text of `byte_count` bytes: ceil(4n/3).
constexpr std::size_t base64_unpadded_length(std::size_t byte_count) {
    return byte_count / 3 * 4 + (byte_count % 3 == 0 ? 0 : byte_count % 3 + 1);
}

// Encodes `bytes` with the standard alphabet (A-Z, a-z, 0-9, '+', '/') and no '=' padding. The
// result is allocated once at its final size.
std::string base64_encode_unpadded(std::span<const std::byte> bytes);

// The same for the bytes of a text.
std::string base64_encode_unpadded(std::string_view bytes);

// Appends the unpadded standard Base64 text of `bytes` to `out`, growing it once.
void append_base64_unpadded(std::string& out, std::span<const std::byte> bytes);

} // namespace velmora::platform
