#include "platform/sha1.hpp"

#include "platform/os_error.hpp"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <vector>

namespace velmora::platform {

namespace {

constexpr std::size_t k_block_size = 64;

std::uint32_t rotate_left(std::uint32_t value, int bits) {
    return (value << bits) | (value >> (32 - bits));
}

} // namespace

Sha1::Sha1() : m_state{0x67452301U, 0xEFCDAB89U, 0x98BADCFEU, 0x10325476U, 0xC3D2E1F0U} {}

void Sha1::update(std::string_view bytes) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t size = bytes.size();
    m_length += size;
    if (m_buffered > 0) {
        const std::size_t take = std::min(size, k_block_size - m_buffered);
        std::copy_n(data, take, m_buffer.begin() + static_cast<std::ptrdiff_t>(m_buffered));
        m_buffered += take;
        data += take;
        size -= take;
        if (m_buffered < k_block_size) {
            return;
        }
        process_block(m_buffer.data());
        m_buffered = 0;
    }
    for (; size >= k_block_size; data += k_block_size, size -= k_block_size) {
        process_block(data);
    }
    std::copy_n(data, size, m_buffer.begin());
    m_buffered = size;
}

std::string Sha1::hex_digest() {
    const std::uint64_t bit_length = m_length * 8;
    // Padding: one 1 bit, zeros up to 56 bytes into a block, then the length in bits.
    std::string padding(1, '\x80');
    const std::size_t used = (m_buffered + 1) % k_block_size;
    padding.append(used <= 56 ? 56 - used : k_block_size + 56 - used, '\0');
    for (int shift = 56; shift >= 0; shift -= 8) {
        padding.push_back(static_cast<char>((bit_length >> shift) & 0xFFU));
    }
    update(padding);

    constexpr std::string_view k_hex = "0123456789abcdef";
    std::string hex;
    hex.reserve(40);
    for (const std::uint32_t word : m_state) {
        for (int shift = 28; shift >= 0; shift -= 4) {
            hex.push_back(k_hex[(word >> shift) & 0xFU]);
        }
    }
    return hex;
}

void Sha1::process_block(const unsigned char* block) {
    std::array<std::uint32_t, 80> w{};
    for (std::size_t i = 0; i < 16; ++i) {
        w[i] = (std::uint32_t{block[i * 4]} << 24) | (std::uint32_t{block[i * 4 + 1]} << 16) |
               (std::uint32_t{block[i * 4 + 2]} << 8) | std::uint32_t{block[i * 4 + 3]};
    }
    for (std::size_t i = 16; i < 80; ++i) {
        w[i] = rotate_left(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    }
    std::uint32_t a = m_state[0];
    std::uint32_t b = m_state[1];
    std::uint32_t c = m_state[2];
    std::uint32_t d = m_state[3];
    std::uint32_t e = m_state[4];
    for (std::size_t i = 0; i < 80; ++i) {
        std::uint32_t f = 0;
        std::uint32_t k = 0;
        if (i < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999U;
        } else if (i < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1U;
        } else if (i < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDCU;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6U;
        }
        const std::uint32_t next = rotate_left(a, 5) + f + e + k + w[i];
        e = d;
        d = c;
        c = rotate_left(b, 30);
        b = a;
        a = next;
    }
    m_state[0] += a;
    m_state[1] += b;
    m_state[2] += c;
    m_state[3] += d;
    m_state[4] += e;
}

Result<std::string> sha1_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return fail(os_error_message(errno != 0 ? errno : EIO));
    }
    Sha1 hasher;
    std::vector<char> chunk(64 * 1024);
    while (in) {
        in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        const std::streamsize got = in.gcount();
        if (got > 0) {
            hasher.update(std::string_view(chunk.data(), static_cast<std::size_t>(got)));
        }
    }
    if (in.bad()) {
        return fail(os_error_message(errno != 0 ? errno : EIO));
    }
    return hasher.hex_digest();
}

} // namespace velmora::platform
