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
        return error.status ? fmt::format("Status({})", *error.status) : "Status";
    }
    return "Request";
}

} // namespace

std::string quote_debug(std::string_view text) {
    std::string quoted = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '"':
            quoted += "\\\"";
            break;
        case '\\':
            quoted += "\\\\";
            break;
        case '\n':
            quoted += "\\n";
            break;
        case '\r':
            quoted += "\\r";
            break;
        case '\t':
            quoted += "\\t";
            break;
        case '\0':
            quoted += "\\0";
            break;
        default:
            if (byte < 0x20 || byte == 0x7f) {
                quoted += fmt::format("\\u{{{:x}}}", byte);
            } else {
                quoted += c;
            }
        }
    }
    quoted += '"';
    return quoted;
}

std::string quote_body(std::string_view body) {
    constexpr std::size_t k_shown_bytes = 1024;
    return platform::shown_excerpt(body, k_shown_bytes, "\n\t");
}

std::string HttpError::describe() const {
    std::string text = "Error { kind: " + kind_name(*this);
    if (url) {
        text += ", url: " + quote_debug(*url);
    }
    if (source) {
        text += ", source: " + *source;
    }
    text += " }";
    return text;
}

} // namespace velmora::net
