/*
 * Gives the fuzz targets two ways to stop and shared file and text helpers. A property that does
 * not hold and a broken test setup both print to standard error and abort, so the input that
 * caused them is kept. The scratch directory is made with mkdtemp on the first call to scratch_dir
 * and held in a function-local static, whose destructor removes it at normal exit. reset_dir,
 * write_bytes and read_bytes work on paths below that directory and abort on any file system
 * failure. is_strict_utf8 decodes each sequence to check it, while count_scalars only counts lead
 * bytes, so its count is right only for text that check accepts.
 */
#include "fuzz_support.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

namespace velmora::fuzz {

namespace fs = std::filesystem;

namespace {

// Used for failures of the setup rather than of the code under test; the "fuzz environment:"
// prefix tells these apart from "fuzz check failed:" reports, though both abort the same way.
[[noreturn]] void environment_failure(const std::string& what) {
    std::fprintf(stderr, "fuzz environment: %s\n", what.c_str());
    std::abort();
}

fs::path make_scratch_dir() {
    std::error_code error;
    const fs::path base = fs::temp_directory_path(error);
    if (error) {
        environment_failure("no temporary directory: " + error.message());
    }
    // mkdtemp replaces the trailing six X characters in place, so the pattern must be a writable,
    // NUL-terminated buffer such as this string's data.
    std::string pattern = (base / "velmora-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        environment_failure("cannot create " + pattern);
    }
    return fs::path(pattern);
}

struct ScratchDir {
    // Initialised by the default member initialiser, so building a ScratchDir creates the
    // directory and aborts if it cannot.
    fs::path path = make_scratch_dir();
    // Left behind only when the process dies, which is when its content helps most.
    ~ScratchDir() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

} // namespace

void fuzz_check(bool condition, std::string_view what, std::string_view detail) {
    if (condition) {
        return;
    }
    std::fprintf(stderr, "fuzz check failed: %.*s\n", static_cast<int>(what.size()), what.data());
    if (!detail.empty()) {
        std::fprintf(stderr, "  %.*s\n", static_cast<int>(detail.size()), detail.data());
    }
    std::abort();
}

const fs::path& scratch_dir() {
    // A function-local static is built once, on the first call, and destroyed at normal exit;
    // abort runs no destructors.
    static const ScratchDir dir;
    return dir.path;
}

void reset_dir(const fs::path& dir) {
    std::error_code error;
    // remove_all on a path that does not exist reports no error, so the first use of a fresh
    // directory passes this step.
    fs::remove_all(dir, error);
    if (error) {
        environment_failure("cannot remove " + dir.string() + ": " + error.message());
    }
    fs::create_directories(dir, error);
    if (error) {
        environment_failure("cannot create " + dir.string() + ": " + error.message());
    }
}

void write_bytes(const fs::path& path, std::string_view bytes) {
    // If the open fails, the stream's failbit makes the write do nothing. The single check after
    // close, which also flushes, catches open, write and flush failures alike.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        environment_failure("cannot write " + path.string());
    }
}

std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        environment_failure("cannot read " + path.string());
    }
    // Reads to end of file byte for byte, so NUL bytes and line ends stay as written.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool is_strict_utf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        std::uint32_t value = 0;
        std::uint32_t minimum = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        }
        // 0xc0 and 0xc1 could only start overlong two-byte forms, and 0xf5 and above only values
        // past U+10FFFF, so the else branch rejects them along with stray continuation bytes.
        if (lead >= 0xc2 && lead <= 0xdf) {
            length = 2;
            value = lead & 0x1fu;
            minimum = 0x80;
        } else if (lead >= 0xe0 && lead <= 0xef) {
            length = 3;
            value = lead & 0x0fu;
            minimum = 0x800;
        } else if (lead >= 0xf0 && lead <= 0xf4) {
            length = 4;
            value = lead & 0x07u;
            minimum = 0x10000;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text is rejected; for example, a lone 0xe2 at the
        // end needs two more bytes.
        if (i + length > text.size()) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xc0u) != 0x80u) {
                return false;
            }
            value = (value << 6) | (next & 0x3fu);
        }
        // Worked cases: E0 80 80 decodes to 0, below 0x800, so it is overlong; ED A0 80 gives
        // 0xD800, a surrogate; F4 90 80 80 gives 0x110000, which is too large.
        if (value < minimum || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff)) {
            return false;
        }
        i += length;
    }
    return true;
}

std::size_t count_scalars(std::string_view text) {
    std::size_t count = 0;
    for (const char c : text) {
        // Only bytes of the form 10xxxxxx are skipped, so "é" (C3 A9) counts as 1.
        if ((static_cast<unsigned char>(c) & 0xc0u) != 0x80u) {
            ++count;
        }
    }
    return count;
}

} // namespace velmora::fuzz
