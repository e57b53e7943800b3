#include "platform/sha1.hpp"

#include "platform/file_operations.hpp"
#include "platform/native_file.hpp"
#include "platform/os_error.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <vector>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace velmora::platform {

namespace {

constexpr std::size_t k_block_size = 64;

std::uint32_t rotate_left(std::uint32_t value, int bits) {
    return (value << bits) | (value >> (32 - bits));
}

std::uint32_t big_endian_word(const unsigned char* bytes) {
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
           (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
}

// The message schedule kept as a ring of 16 words: word t replaces word t - 16.
std::uint32_t schedule(std::array<std::uint32_t, 16>& w, std::size_t t) {
    if (t >= 16) {
        w[t % 16] =
            rotate_left(w[(t - 3) % 16] ^ w[(t - 8) % 16] ^ w[(t - 14) % 16] ^ w[t % 16], 1);
    }
    return w[t % 16];
}

void compress_portable(Sha1::State& state, const unsigned char* blocks, std::size_t count) {
    for (; count > 0; --count, blocks += k_block_size) {
        std::array<std::uint32_t, 16> w{};
        for (std::size_t i = 0; i < 16; ++i) {
            w[i] = big_endian_word(blocks + i * 4);
        }
        std::uint32_t a = state[0];
        std::uint32_t b = state[1];
        std::uint32_t c = state[2];
        std::uint32_t d = state[3];
        std::uint32_t e = state[4];
        const auto round = [&](std::uint32_t f, std::uint32_t k, std::size_t t) {
            const std::uint32_t next = rotate_left(a, 5) + f + e + k + schedule(w, t);
            e = d;
            d = c;
            c = rotate_left(b, 30);
            b = a;
            a = next;
        };
        // Four stretches of twenty rounds, each with its own function and constant.
        for (std::size_t t = 0; t < 20; ++t) {
            round((b & c) | (~b & d), 0x5A827999U, t);
        }
        for (std::size_t t = 20; t < 40; ++t) {
            round(b ^ c ^ d, 0x6ED9EBA1U, t);
        }
        for (std::size_t t = 40; t < 60; ++t) {
            round((b & c) | (b & d) | (c & d), 0x8F1BBCDCU, t);
        }
        for (std::size_t t = 60; t < 80; ++t) {
            round(b ^ c ^ d, 0xCA62C1D6U, t);
        }
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
    }
}

#if defined(__x86_64__)
#define VELMORA_SHA1_X86 1

#define VELMORA_SHA_TARGET __attribute__((target("sha,sse4.1")))

// Four rounds with function `F`: the next E comes from the A four rounds back (`previous`) plus
// the schedule words `w`.
template <int F>
VELMORA_SHA_TARGET inline void four_rounds(__m128i& abcd, __m128i& previous, __m128i w) {
    const __m128i e = _mm_sha1nexte_epu32(previous, w);
    previous = abcd;
    abcd = _mm_sha1rnds4_epu32(abcd, e, F);
}

// The schedule words of the last four groups of rounds, a ring indexed by group % 4. (A plain
// array: the vector type's alignment attribute does not survive as a template argument.)
struct Schedule {
    __m128i words[4];
};

// Schedule words 4g..4g+3 from the four groups before them.
VELMORA_SHA_TARGET inline __m128i next_words(Schedule& w, std::size_t g) {
    const __m128i mixed = _mm_xor_si128(
        _mm_sha1msg1_epu32(w.words[(g - 4) % 4], w.words[(g - 3) % 4]), w.words[(g - 2) % 4]);
    w.words[g % 4] = _mm_sha1msg2_epu32(mixed, w.words[(g - 1) % 4]);
    return w.words[g % 4];
}

// Groups `first` to `first + 4` (rounds 4 * first to 4 * first + 19), all with function `F`.
template <int F>
VELMORA_SHA_TARGET inline void twenty_rounds(__m128i& abcd, __m128i& previous, Schedule& w,
                                             std::size_t first) {
    for (std::size_t g = first; g < first + 5; ++g) {
        four_rounds<F>(abcd, previous, g < 4 ? w.words[g] : next_words(w, g));
    }
}

VELMORA_SHA_TARGET void compress_accelerated(Sha1::State& state, const unsigned char* blocks,
                                             std::size_t count) {
    // Words in the lanes the instructions expect: A in the top lane, E alone in the top lane.
    const __m128i byte_order = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
    __m128i abcd =
        _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[0])), 0x1B);
    __m128i e0 = _mm_set_epi32(static_cast<int>(state[4]), 0, 0, 0);
    for (; count > 0; --count, blocks += k_block_size) {
        const __m128i abcd_before = abcd;
        const __m128i e_before = e0;
        Schedule w{};
        for (std::size_t i = 0; i < 4; ++i) {
            w.words[i] = _mm_shuffle_epi8(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks + 16 * i)), byte_order);
        }
        // The first group adds E itself; every later one derives it from the A four rounds back.
        __m128i previous = abcd;
        abcd = _mm_sha1rnds4_epu32(abcd, _mm_add_epi32(e0, w.words[0]), 0);
        for (std::size_t g = 1; g < 5; ++g) {
            four_rounds<0>(abcd, previous, g < 4 ? w.words[g] : next_words(w, g));
        }
        twenty_rounds<1>(abcd, previous, w, 5);
        twenty_rounds<2>(abcd, previous, w, 10);
        twenty_rounds<3>(abcd, previous, w, 15);
        e0 = _mm_sha1nexte_epu32(previous, e_before);
        abcd = _mm_add_epi32(abcd, abcd_before);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[0]), _mm_shuffle_epi32(abcd, 0x1B));
    state[4] = static_cast<std::uint32_t>(_mm_extract_epi32(e0, 3));
}

bool has_sha_instructions() {
    unsigned int eax = 0;
    unsigned int ebx = 0;
    unsigned int ecx = 0;
    unsigned int edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0 || (ecx & bit_SSE4_1) == 0) {
        return false;
    }
    if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) {
        return false;
    }
    return (ebx & bit_SHA) != 0;
}
#endif

Sha1::Compress fastest_compress() {
#ifdef VELMORA_SHA1_X86
    static const Sha1::Compress chosen =
        has_sha_instructions() ? compress_accelerated : compress_portable;
    return chosen;
#else
    return compress_portable;
#endif
}

} // namespace

Sha1::Sha1(Engine engine)
    : m_compress(engine == Engine::Fastest ? fastest_compress() : compress_portable),
      m_state{0x67452301U, 0xEFCDAB89U, 0x98BADCFEU, 0x10325476U, 0xC3D2E1F0U} {}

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
        m_compress(m_state, m_buffer.data(), 1);
        m_buffered = 0;
    }
    const std::size_t whole = size / k_block_size;
    if (whole > 0) {
        m_compress(m_state, data, whole);
        data += whole * k_block_size;
        size -= whole * k_block_size;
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

Result<std::string> file_sha1(const std::filesystem::path& path) {
    VELMORA_TRY(check_no_nul(path));
    std::FILE* opened = nullptr;
    if (const int error = native::open_for_reading(path, opened); error != 0) {
        return fail(os_error_message(error));
    }
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(opened, std::fclose);
    // A directory opens on some systems but cannot be read.
    if (native::kind_of(file.get()) == native::FileKind::Directory) {
        return fail(os_error_message(EISDIR));
    }
    Sha1 digest;
    std::vector<char> buffer(std::size_t{1} << 16);
    for (;;) {
        const std::size_t count = std::fread(buffer.data(), 1, buffer.size(), file.get());
        digest.update(std::string_view(buffer.data(), count));
        if (count < buffer.size()) {
            break;
        }
    }
    if (std::ferror(file.get()) != 0) {
        return fail(os_error_message(errno != 0 ? errno : EIO));
    }
    return digest.hex_digest();
}

} // namespace velmora::platform
