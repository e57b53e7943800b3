/*
 * Turns an HttpError into the one-line diagnostic text that users see: kind_name gives the kind's
 * label, quote_debug quotes the URL, and describe joins these with the source.
 */
#include "net/http/http_error.hpp"

#include "platform/plain_name.hpp"

#include <fmt/format.h>

namespace velmora::net {

namespace {

std::string kind_name(const HttpError& error) {
    switch (error.kind) {
    case HttpError::Kind::Builder:
        return "Builder";
    case HttpError::Kind::Request:
        return "Request";
    case HttpError::Kind::Redirect:
        return "Redirect";
    case HttpError::Kind::Body:
        return "Body";
    case HttpError::Kind::Decode:
        return "Decode";
    case HttpError::Kind::Upgrade:
        return "Upgrade";
    case HttpError::Kind::Status:
        // Only Status carries a number in its label. For example, status 404 gives "Status(404)";
        // with no status the bare label stays.
        return error.status ? fmt::format("Status({})", *error.status) : "Status";
    }
    // Reached only for a kind value outside the listed enumerators.
    return "Request";
}

} // namespace

std::string quote_debug(std::string_view text) {
    std::string named;
    named.reserve(text.size());
    // Each listed character becomes a two-character printable escape, so a"b comes out as "a\"b"
    // once quoted.
    for (const char c : text) {
        switch (c) {
        case '"':
            named += "\\\"";
            break;
        case '\\':
            named += "\\\\";
            break;
        case '\n':
            named += "\\n";
            break;
        case '\r':
            named += "\\r";
            break;
        case '\t':
            named += "\\t";
            break;
        case '\0':
            named += "\\0";
            break;
        default:
            named += c;
        }
    }
    // The other control characters, C1 included, as every outside text is shown.
    return "\"" + platform::escape_controls(named) + "\"";
}

std::string quote_body(std::string_view body) {
    // At most this many bytes of the body are shown; "\n\t" names the control characters that are
    // left unescaped.
    constexpr std::size_t k_shown_bytes = 1024;
    return platform::shown_excerpt(body, k_shown_bytes, "\n\t");
}

std::string HttpError::describe() const {
    std::string text = "Error { kind: " + kind_name(*this);
    if (url) {
        text += ", url: " + quote_debug(*url);
    }
    if (source) {
        // The source is appended without quoting, since it already holds its diagnostic form.
        text += ", source: " + *source;
    }
    text += " }";
    return text;
}

} // namespace velmora::net
