#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmora::net {

// A failed request: what failed (kind), the URL it concerns and the underlying cause.
// `source` holds the cause already in its diagnostic form: a quoted text such as
// "Couldn't connect to server: ..." (quotes included), or Error("<message>", line: L, column: C)
// for a body that did not read as the expected JSON.
struct HttpError {
    enum class Kind { Builder, Request, Redirect, Body, Decode, Upgrade, Status } kind;
    std::optional<std::string> url;
    std::optional<long> status;
    std::optional<std::string> source;

    // The diagnostic form shown to users, e.g.
    //   Error { kind: Status(404), url: "https://h/x" }
    //   Error { kind: Request, url: "https://h/x", source: "Couldn't connect to server: ..." }
    std::string describe() const;

    bool operator==(const HttpError&) const = default;
};

// `text` as a quoted, escaped literal: "a \"b\"\n" style, as the diagnostic form shows texts.
std::string quote_debug(std::string_view text);

// A response body as a message may show it: the first 1 KiB at most (never cut inside a UTF-8
// sequence; bytes that are not UTF-8 become U+FFFD), control characters other than line feed and
// tab escaped, and when cut, "… ({size} bytes in all)" after it.
std::string quote_body(std::string_view body);

} // namespace velmora::net
