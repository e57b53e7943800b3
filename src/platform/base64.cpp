/*
 * Encodes bytes as unpadded standard Base64. The public functions size the output once with
 * base64_unpadded_length, and encode then writes straight into that space.
 */
#include "platform/base64.hpp"

#include <cstdint>

namespace velmora::platform {

namespace {

constexpr std::string_view k_alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Writes base64_unpadded_length(size) characters at `out`.
void encode(const unsigned char* data, std::size_t size, char* out) {
    std::size_t o = 0;
    std::size_t i = 0;
    // Each full group of three bytes gives four characters; e.g. 0xFF 0xFF 0xFF forms chunk
    // 0xFFFFFF, whose four 6-bit indexes are all 63, giving "////".
    for (; i + 3 <= size; i += 3) {
        const std::uint32_t chunk =
            (std::uint32_t{data[i]} << 16U) | (std::uint32_t{data[i + 1]} << 8U) | data[i + 2];
        out[o++] = k_alphabet[(chunk >> 18U) & 0x3FU];
        out[o++] = k_alphabet[(chunk >> 12U) & 0x3FU];
        out[o++] = k_alphabet[(chunk >> 6U) & 0x3FU];
        out[o++] = k_alphabet[chunk & 0x3FU];
    }
    // One leftover byte gives two characters and two leftover bytes give three, with no '=' added,
    // as base64_unpadded_length counts: 5 bytes → 4 + 3 = 7.
    const std::size_t rest = size - i;
    if (rest > 0) {
        std::uint32_t chunk = std::uint32_t{data[i]} << 16U;
        if (rest == 2) {
            chunk |= std::uint32_t{data[i + 1]} << 8U;
        }
        out[o++] = k_alphabet[(chunk >> 18U) & 0x3FU];
        out[o++] = k_alphabet[(chunk >> 12U) & 0x3FU];
        if (rest == 2) {
            out[o++] = k_alphabet[(chunk >> 6U) & 0x3FU];
        }
    }
}

const unsigned char* as_bytes(const void* data) {
    return static_cast<const unsigned char*>(data);
}

} // namespace

std::string base64_encode_unpadded(std::span<const std::byte> bytes) {
    std::string out;
    append_base64_unpadded(out, bytes);
    return out;
}

std::string base64_encode_unpadded(std::string_view bytes) {
    // The text's bytes are viewed as std::byte without copying.
    return base64_encode_unpadded(std::as_bytes(std::span(bytes.data(), bytes.size())));
}

void append_base64_unpadded(std::string& out, std::span<const std::byte> bytes) {
    const std::size_t start = out.size();
    // Resizing first lets encode write into the string's own buffer, after any text already in
    // `out`.
    out.resize(start + base64_unpadded_length(bytes.size()));
    encode(as_bytes(bytes.data()), bytes.size(), out.data() + start);
}

} // namespace velmora::platform
