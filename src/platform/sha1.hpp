#pragma once

#include "result.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace velmora::platform {

// An incremental SHA-1 hasher: feed the bytes in any number of pieces, then read the digest.
// Our own, so that no build of the program needs a cryptography library.
class Sha1 {
  public:
    // How blocks are compressed. Fastest uses the processor's SHA instructions where it has them
    // (a large game jar is hashed several times faster) and the portable code elsewhere.
    enum class Engine { Fastest, Portable };

    explicit Sha1(Engine engine = Engine::Fastest);
    // Appends `bytes` to the message.
    void update(std::string_view bytes);
    // The digest of everything fed so far as 40 lower-case hex digits. Ends the message: call
    // update() no more afterwards.
    std::string hex_digest();

    using State = std::array<std::uint32_t, 5>;
    using Compress = void (*)(State& state, const unsigned char* blocks, std::size_t count);

  private:
    Compress m_compress;
    State m_state;
    std::array<unsigned char, 64> m_buffer{};
    std::size_t m_buffered = 0;
    std::uint64_t m_length = 0; // bytes fed so far
};

// The SHA-1 of the file at `path` as 40 lower-case hex digits, read in pieces. Failure: the NUL
// refusal or the I/O error's description (a missing file, a directory).
Result<std::string> file_sha1(const std::filesystem::path& path);

} // namespace velmora::platform
