#pragma once

#include "result.hpp"
#include "support/fixture_server.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace velmora::bench {

inline constexpr std::size_t k_kib = 1024;
inline constexpr std::size_t k_mib = 1024 * 1024;

// `size` bytes of deterministic noise for `seed`: incompressible, so neither side can save
// transfer work, and the same on every run.
std::string noise(std::size_t size, std::uint64_t seed);

// Serves `count` files of `size` bytes under /bench/files/ and returns their URLs.
std::vector<std::string> add_download_files(testing::FixtureServer& server, std::size_t count,
                                            std::size_t size);

// What add_server_world() serves: the game and loader version to ask for, and the sizes that an
// installation downloads.
struct ServerWorld {
    std::string game_version;
    std::string loader_version;
    std::size_t library_count = 0;
    std::size_t library_bytes = 0;
    std::size_t server_jar_bytes = 0;
};

// Puts `library_count` generated libraries (sizes spread geometrically from 50 KiB to 3 MiB) into
// the Fabric server launch JSON of game 1.20.1 and loader 0.16.14, beside the world's own
// libraries, and makes the game's server download a `server_jar_size` jar. Fails when the
// world documents it starts from cannot be read.
Result<ServerWorld> add_server_world(testing::FixtureServer& server, std::size_t library_count,
                                     std::size_t server_jar_size);

} // namespace velmora::bench
