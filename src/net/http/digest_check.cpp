#include "net/http/digest_check.hpp"

#include "platform/os_error.hpp"
#include "platform/sha1.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>
#include <utility>

namespace velmora::net {

namespace {

bool equal_ignoring_case(std::string_view left, std::string_view right) {
    return std::equal(left.begin(), left.end(), right.begin(), right.end(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) ==
               std::tolower(static_cast<unsigned char>(b));
    });
}

// The expected digest comes from a server document: quoted with control and non-ASCII bytes
// escaped and cut, so a hostile value cannot flood or drive the terminal.
std::string printable(std::string_view text) {
    constexpr std::size_t k_max_shown = 80;
    std::string out;
    for (const char c : text.substr(0, k_max_shown)) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte > 0x7E) {
            out += fmt::format("\\x{:02x}", byte);
        } else {
            out.push_back(c);
        }
    }
    if (text.size() > k_max_shown) {
        out += fmt::format("... ({} bytes)", text.size());
    }
    return out;
}

} // namespace

DownloadCheck digest_check(std::string url, std::optional<std::string> sha1,
                           std::optional<std::uint64_t> size) {
    return [url = std::move(url), sha1 = std::move(sha1),
            size](const std::filesystem::path& temp_file) -> Result<void> {
        if (size) {
            std::error_code error;
            const std::uintmax_t actual = std::filesystem::file_size(temp_file, error);
            if (error) {
                return fail(platform::os_error_message(error));
            }
            if (actual != *size) {
                return fail(fmt::format("Download of {} has the wrong size: expected {} bytes, "
                                        "got {} bytes",
                                        url, *size, actual));
            }
        }
        if (sha1) {
            const std::string actual = VELMORA_TRY(platform::sha1_file(temp_file));
            if (!equal_ignoring_case(actual, *sha1)) {
                return fail(
                    fmt::format("Download of {} has the wrong SHA-1 digest: expected {}, got {}",
                                url, printable(*sha1), actual));
            }
        }
        return {};
    };
}

} // namespace velmora::net
