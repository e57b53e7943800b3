#include "net/http/digest_check.hpp"

#include "net/http/ascii_case.hpp"
#include "platform/os_error.hpp"
#include "platform/plain_name.hpp"
#include "platform/sha1.hpp"

#include <fmt/format.h>

#include <cstddef>
#include <filesystem>
#include <system_error>
#include <utility>

namespace velmora::net {

namespace {

// The most of a published digest a message quotes: a real one is 40 characters.
constexpr std::size_t k_shown_digest = 80;

} // namespace

DownloadCheck digest_check(std::string url, std::string sha1, std::uint64_t size) {
    return [url = std::move(url), sha1 = std::move(sha1),
            size](const std::filesystem::path& temp_file) -> Result<void> {
        if (size != 0) {
            std::error_code error;
            const std::uintmax_t actual = std::filesystem::file_size(temp_file, error);
            if (error) {
                return fail(platform::os_error_message(error));
            }
            if (actual != size) {
                return fail(fmt::format("Download of {} has the wrong size: expected {} bytes, "
                                        "got {} bytes",
                                        url, size, actual));
            }
        }
        if (!sha1.empty()) {
            const std::string actual = VELMORA_TRY(platform::sha1_file(temp_file));
            if (!equal_ignoring_case(actual, sha1)) {
                // The expected digest comes from a server: shown cut and escaped, as any
                // outside text in a message.
                return fail(
                    fmt::format("Download of {} has the wrong SHA-1 digest: expected {}, got {}",
                                url, platform::shown_excerpt(sha1, k_shown_digest), actual));
            }
        }
        return {};
    };
}

} // namespace velmora::net
