#pragma once

// Helpers shared by the fuzz targets. A target's LLVMFuzzerTestOneInput must return normally for
// every input; a broken property is reported with fuzz_check, which aborts so that both libFuzzer
// and our own driver keep the input.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace velmora::fuzz {

// Prints "fuzz check failed: {what}" (and `detail` when given) to standard error and aborts when
// `condition` is false.
void fuzz_check(bool condition, std::string_view what, std::string_view detail = {});

// The input as text, byte for byte.
inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
    return size == 0 ? std::string_view{}
                     : std::string_view(reinterpret_cast<const char*>(data), size);
}

// A directory of this process below the system's temporary directory, made on first use and
// removed with its content at exit. Targets put their per-input files below it.
const std::filesystem::path& scratch_dir();

// Makes `dir` an empty directory (removing whatever is there first). Aborts when that fails:
// a broken test environment, not a finding.
void reset_dir(const std::filesystem::path& dir);

// Writes `bytes` to `path`, replacing any file there. Aborts when that fails.
void write_bytes(const std::filesystem::path& path, std::string_view bytes);

// The whole content of `path`. Aborts when it cannot be read.
std::string read_bytes(const std::filesystem::path& path);

// Whether `text` is well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_strict_utf8(std::string_view text);

// The number of Unicode scalar values in well-formed UTF-8 `text`.
std::size_t count_scalars(std::string_view text);

} // namespace velmora::fuzz
