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

} // namespace velmora::net
