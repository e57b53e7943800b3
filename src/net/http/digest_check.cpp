#include "net/http/digest_check.hpp"

#include "platform/ascii_case.hpp"
#include "platform/plain_name.hpp"

#include <fmt/format.h>

#include <cstddef>

namespace velmora::net {

namespace {

// The most of a published digest a message quotes: a real one is 40 characters.
constexpr std::size_t k_shown_digest = 80;

} // namespace

std::string wrong_size_message(std::string_view url, std::uint64_t expected, std::uint64_t size) {
    return fmt::format("Download of {} has the wrong size: expected {} bytes, got {} bytes", url,
                       expected, size);
}

Result<void> verify_download(const DownloadCheck& check, std::uint64_t size,
                             std::string_view sha1) {
    if (check.size && size != *check.size) {
        return fail(wrong_size_message(check.url, *check.size, size));
    }
    if (check.sha1 && !platform::equal_ignoring_case(sha1, *check.sha1)) {
        // The expected digest comes from a server: shown cut and escaped, as any outside text
        // in a message.
        return fail(fmt::format("Download of {} has the wrong SHA-1 digest: expected {}, got {}",
                                check.url, platform::shown_excerpt(*check.sha1, k_shown_digest),
                                sha1));
    }
    return {};
}

} // namespace velmora::net
