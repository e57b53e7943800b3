#include "net/http/document_url.hpp"

#include "net/http/config.hpp"
#include "net/http/http_error.hpp"
#include "platform/ascii_case.hpp"

#include <fmt/format.h>

#include <optional>

namespace velmora::net {

namespace {

constexpr std::string_view k_https_only = "a URL from a document is fetched over https only";

bool is_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_scheme_char(char c) {
    return is_letter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// The scheme name before the first ':' (a letter, then letters, digits, '+', '-' or '.'); empty
// when the URL does not begin with one.
std::string_view scheme_of(std::string_view url) {
    const auto colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0 || !is_letter(url.front())) {
        return {};
    }
    for (const char c : url.substr(0, colon)) {
        if (!is_scheme_char(c)) {
            return {};
        }
    }
    return url.substr(0, colon);
}

// Where the host and the port of the authority lie in what follows "scheme:", as offsets
// into it.
struct Authority {
    std::size_t host_begin = 0;
    std::size_t host_end = 0;
    std::size_t end = 0;
};

std::optional<Authority> authority_of(std::string_view rest) {
    if (!rest.starts_with("//")) {
        return std::nullopt;
    }
    Authority found;
    found.end = std::min(rest.find_first_of("/?#", 2), rest.size());
    const std::string_view authority = rest.substr(0, found.end);
    const auto at = authority.rfind('@');
    found.host_begin = at == std::string_view::npos ? 2 : at + 1;
    if (authority.substr(found.host_begin).starts_with('[')) {
        const auto close = authority.find(']', found.host_begin);
        found.host_end = close == std::string_view::npos ? found.end : close + 1;
    } else {
        found.host_end = std::min(authority.find(':', found.host_begin), found.end);
    }
    return found;
}

// Base URLs have no trailing slash; a look-alike host ("base.evil") is not below one.
bool is_below(std::string_view url, const std::string& base) {
    return !base.empty() && url.starts_with(base) &&
           (url.size() == base.size() || url[base.size()] == '/');
}

Result<std::string> refused(std::string_view url, const std::string& cause) {
    return fail(
        HttpError{HttpError::Kind::Builder, std::string(url), std::nullopt, quote_debug(cause)}
            .describe());
}

} // namespace

Result<std::string> document_url(std::string_view url) {
    for (const std::string& base : {meta_base_url(), maven_base_url(), manifest_base_url()}) {
        if (is_below(url, base)) {
            return std::string(url);
        }
    }
    const std::string_view scheme = scheme_of(url);
    if (scheme.empty()) {
        return refused(url, fmt::format("the URL has no scheme ({})", k_https_only));
    }
    const bool secure = platform::equal_ignoring_case(scheme, "https");
    if (!secure && !platform::equal_ignoring_case(scheme, "http")) {
        return refused(url, fmt::format("the scheme {} is not https ({})", scheme, k_https_only));
    }
    const std::string_view rest = url.substr(scheme.size() + 1);
    const auto authority = authority_of(rest);
    if (!authority || authority->host_begin == authority->host_end) {
        return refused(url, "the URL has no host");
    }
    if (secure) {
        return std::string(url);
    }
    // What was published as plain http is asked for over TLS, where nobody on the way can
    // change it; http's own port would not answer TLS.
    const std::string_view port =
        rest.substr(authority->host_end, authority->end - authority->host_end);
    if (port == ":80") {
        return fmt::format("https:{}{}", rest.substr(0, authority->host_end),
                           rest.substr(authority->end));
    }
    return fmt::format("https:{}", rest);
}

} // namespace velmora::net
